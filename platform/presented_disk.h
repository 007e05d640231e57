// A raw HFS volume image (no partition map, as Macintosh emulators keep
// them) presented as a whole disk: a synthesized Driver Descriptor Map and a
// one-entry Apple partition map in front of the volume, so a scan of the
// disk finds the volume by its own name.
#pragma once

#include <memory>

#include "platform/block_device.h"

namespace pc {

// Sectors in front of the volume: the map (sector 0) and the partition map
// (sector 1), the rest of the map area zero. Read-only; the volume's own
// sectors behind it stay as writable as the image.
constexpr unsigned presented_prefix_sectors = 64;

std::unique_ptr<block_device> present_with_partition_map(std::unique_ptr<block_device> volume);

} // namespace pc
