// Host device back ends: which back end serves a path (an image file, a
// host block device, on Linux the floppy driver or a SCSI-generic device),
// and which host drives exist.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/block_device.h"
#include "platform/machine.h"

namespace pc {

// Opens `path` for a unit of `kind`. Image files and host block devices use
// open_image(); on Linux a floppy device gets the floppy driver's back end
// (track format) and a SCSI-generic device (/dev/sgN) the SG_IO back end.
std::unique_ptr<block_device> open_device(const std::string& path, device_kind kind, bool read_only,
                                          std::string& error);

// The host's own drives worth trying, in attach order (Linux: /dev/fd0,
// /dev/fd1 as diskettes, /dev/sr0 as CD-ROM); empty elsewhere.
std::vector<std::pair<std::string, device_kind>> host_drive_candidates();

} // namespace pc
