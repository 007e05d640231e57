// The DiskCopy 4.2 image format (Apple's Disk Copy 4.2, the form most
// Macintosh diskette images are kept in): an 84-byte header, then the
// disk's sectors in logical order, then the tag bytes (12 a sector on GCR
// diskettes, often none). Header numbers are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pc::diskcopy {

// Offsets of the header fields (Apple's names).
namespace header {
constexpr unsigned diskName = 0;      // Str63: a length byte and up to 63 characters
constexpr unsigned dataSize = 64;     // bytes of sector data
constexpr unsigned tagSize = 68;      // bytes of tag data
constexpr unsigned dataChecksum = 72;
constexpr unsigned tagChecksum = 76;
constexpr unsigned diskFormat = 80;   // disk_formats below
constexpr unsigned formatByte = 81;   // format_bytes below
constexpr unsigned private_ = 82;     // always private_word
constexpr unsigned size = 84;         // the sector data starts here
} // namespace header

constexpr unsigned max_name_length = 63;
constexpr uint16_t private_word = 0x0100;
constexpr unsigned sector_bytes = 512;
constexpr unsigned tag_bytes_per_sector = 12;
// Disk Copy leaves the first sector's 12 tag bytes out of the tag checksum;
// readers that check it do the same.
constexpr unsigned tag_checksum_skip = 12;

namespace disk_formats {
constexpr uint8_t gcr_400k = 0;
constexpr uint8_t gcr_800k = 1;
constexpr uint8_t mfm_720k = 2;
constexpr uint8_t mfm_1440k = 3;
constexpr uint8_t last = mfm_1440k;
} // namespace disk_formats

namespace format_bytes {
constexpr uint8_t mac_400k = 0x12;
constexpr uint8_t mac_larger = 0x22; // 800K and the MFM diskettes
} // namespace format_bytes

// The sector bytes a disk of each format holds.
uint32_t nominal_data_bytes(uint8_t disk_format);

// The header as numbers.
struct header_fields {
    std::array<uint8_t, 64> disk_name{}; // the Str63 as stored
    uint32_t data_size_bytes = 0;
    uint32_t tag_size_bytes = 0;
    uint32_t data_checksum = 0;
    uint32_t tag_checksum = 0;
    uint8_t disk_format = 0;
    uint8_t format_byte = 0;
    uint16_t private_field = 0;

    std::string name() const; // the name's characters (MacRoman)
    uint64_t image_bytes() const { return uint64_t(header::size) + data_size_bytes + tag_size_bytes; }
};

header_fields read_header(std::span<const uint8_t, header::size> bytes);
std::array<uint8_t, header::size> write_header(const header_fields& fields);

// True when `fields` describe a DiskCopy 4.2 image that fits in
// `available_bytes`: a name of at most 63 characters, sector data of a
// whole number of 512-byte sectors (at least one), tags either absent or 12
// bytes a sector, the private word 0x0100, a disk format of 0 to 3, and
// header, data and tags within the bytes there are. Bytes after the tags
// (padding added by a transfer program) are left alone.
bool plausible(const header_fields& fields, uint64_t available_bytes);

// The header of a new image of `data_size_bytes` of zeros without tags, its
// checksums those of zeros (0).
header_fields new_image_header(const std::string& disk_name, uint32_t data_size_bytes, uint8_t disk_format);

// The Disk Copy checksum: each big-endian 16-bit word is added to a 32-bit
// sum, which is then rotated right by one bit. Bytes may come in pieces of
// any length; an odd byte waits for the next piece.
class checksum {
public:
    void add(std::span<const uint8_t> bytes);
    uint32_t value() const { return sum_; }

private:
    void add_word(uint16_t word);
    uint32_t sum_ = 0;
    bool has_odd_byte_ = false;
    uint8_t odd_byte_ = 0;
};

} // namespace pc::diskcopy
