// Test helpers for DiskCopy 4.2 images: wrapping a raw diskette image
// (made by hformat) in a DiskCopy header, with or without tag bytes, and
// reading an image's header and checksums back, all written here apart from
// the platform's code so that each checks the other.
#pragma once

#include <cstdint>
#include <string>

namespace diskcopy_fixture {

// The Disk Copy checksum of `bytes` (big-endian 16-bit words, each added to
// a 32-bit sum that is then rotated right by one bit).
uint32_t reference_checksum(const std::string& bytes);

// A DiskCopy 4.2 image of the raw sectors `data`, named `name`, with disk
// format `disk_format` (0 400K, 1 800K, 2 720K, 3 1440K). With tags: 12 tag
// bytes a sector, filled with a pattern (so that the first 12, which the tag
// checksum leaves out, differ from zero). Both checksums are computed with
// reference_checksum.
std::string wrap(const std::string& data, const std::string& name, uint8_t disk_format, bool with_tags);

// The header of an image as numbers.
struct header {
    std::string name;
    uint32_t data_size = 0;
    uint32_t tag_size = 0;
    uint32_t data_checksum = 0;
    uint32_t tag_checksum = 0;
    uint8_t disk_format = 0;
    uint8_t format_byte = 0;
    uint16_t private_word = 0;
};
header read_header(const std::string& image);

// The sector data and the tag bytes of an image.
std::string data_of(const std::string& image);
std::string tags_of(const std::string& image);

// True when both stored checksums match the image's bytes (the tag checksum
// leaves the first 12 tag bytes out).
bool checksums_match(const std::string& image);

} // namespace diskcopy_fixture
