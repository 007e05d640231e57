// The DiskCopy 4.2 back end: a DiskCopy image presented as the disk it
// holds (its sector data from byte 0). Writes go to the sectors inside the
// image; the header's checksums are brought up to date when the back end is
// flushed or closed, so an image we wrote to always carries checksums that
// match its bytes once we let go of it.
#pragma once

#include <memory>
#include <string>

#include "platform/block_device.h"
#include "platform/diskcopy.h"

namespace pc {

// The header at the start of `file`, when it is that of a DiskCopy 4.2
// image that fits in the file (diskcopy::plausible). Reads 84 bytes.
bool find_diskcopy_header(block_device& file, diskcopy::header_fields& fields);

struct diskcopy_options {
    // Compare the stored checksums with the bytes (one read of the whole
    // image). An image whose checksums are wrong is damaged: it is served
    // read-only unless `accept_damaged`.
    bool check_checksums = true;
    bool accept_damaged = false;
};

// The back end over `file`, which holds a DiskCopy image with `fields` as
// its header. nullptr and `error` set when the image can't be read through
// to check its checksums.
std::unique_ptr<block_device> open_diskcopy_image(std::unique_ptr<block_device> file,
                                                  const diskcopy::header_fields& fields,
                                                  const diskcopy_options& options, std::string& error);

} // namespace pc
