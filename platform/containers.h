// Disk images inside containers: the disk a file holds, whatever the file
// wraps it in. A MacBinary II file whose data fork holds a disk gives that
// data fork (read-only); a DiskCopy 4.2 image gives its sectors through the
// DiskCopy back end; a DiskCopy image inside MacBinary gives both in turn.
// Anything else is the disk itself (a raw image or a host device).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/block_device.h"

namespace pc {

struct container_options {
    // Check a DiskCopy image's checksums (one read of the image); a damaged
    // image is served read-only unless `accept_damaged`. Looking at an
    // image to classify it needs neither.
    bool check_checksums = true;
    bool accept_damaged = false;
};

// The disk `file` holds. nullptr and `error` set when a container is found
// but can't be read.
std::unique_ptr<block_device> open_containers(std::unique_ptr<block_device> file, const container_options& options,
                                              std::string& error);

// What holds the disk of the image at `path`, looked at read-only (the
// checksums are not checked). false with `error` when it can't be opened.
bool inspect_image(const std::string& path, image_container& container, uint64_t& disk_bytes, std::string& error);

// The DiskCopy 4.2 disk format of a diskette of `data_size_bytes` (400K,
// 800K, 720K, 1440K); false for any other size.
bool diskcopy_format_for(uint64_t data_size_bytes, uint8_t& disk_format);

// Creates the DiskCopy 4.2 image `path` of `data_size_bytes` zero bytes of
// sectors (a size diskcopy_format_for takes), without tags, named
// `disk_name` (MacRoman, cut to 63 characters). Refuses a path that exists.
// false with `error` set (nothing left behind).
bool create_diskcopy_image(const std::string& path, const std::string& disk_name, uint64_t data_size_bytes,
                           std::string& error);

// Writes `disk_name` into the header of the DiskCopy 4.2 image `path` (the
// name is not covered by the checksums). false with `error` set.
bool rename_diskcopy_image(const std::string& path, const std::string& disk_name, std::string& error);

// Writes the data fork of the MacBinary II file at `path`, the disk image
// it wraps, to a new file `out_path`, byte for byte. Refuses a file that
// is not a MacBinary-wrapped disk image and an `out_path` that exists.
// false with `error` set on failure (a partly written file is removed).
bool unwrap_macbinary_image(const std::string& path, const std::string& out_path, std::string& error);

} // namespace pc
