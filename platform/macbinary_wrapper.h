// A disk image kept as the data fork of a MacBinary II file (`.image.bin`,
// `.img.bin`: the image file had a type and creator of its own, so archives
// wrapped it). The disk is served from the data fork, read-only: writing it
// in place would leave a file no Macintosh tool made, so the user unwraps it
// first.
#pragma once

#include <memory>
#include <string>

#include "platform/block_device.h"
#include "platform/image_container.h"

namespace pc {

// The MacBinary II header at the start of `file`, when there is one whose
// CRC is right and whose data fork lies within the file: its name, type,
// creator and where the data fork is.
bool find_macbinary_header(block_device& file, macbinary_facts& facts);

// The data fork of the MacBinary II file `file` as a device of its own,
// read-only. The first form owns the file; the second only looks through
// `file`, which must outlive it.
std::unique_ptr<block_device> macbinary_data_fork(std::unique_ptr<block_device> file, const macbinary_facts& facts);
std::unique_ptr<block_device> macbinary_data_fork_view(block_device& file, const macbinary_facts& facts);

} // namespace pc
