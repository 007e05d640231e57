// AppleSingle and AppleDouble version 2 ("AppleSingle/AppleDouble Formats
// for Foreign Files", Apple, 1990): a 26-byte header (magic, version, 16
// filler bytes, entry count), then one 12-byte descriptor per entry (ID,
// offset, length), then the entries. All numbers are big-endian.
//
// AppleSingle holds the whole file; AppleDouble leaves the data fork in a
// plain file NAME and keeps everything else in "._NAME" beside it, as macOS
// writes on disks that have no room for forks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/mac_metadata.h"

namespace apple_double {

constexpr uint32_t single_magic = 0x00051600;
constexpr uint32_t double_magic = 0x00051607;
constexpr uint32_t version_2 = 0x00020000;

// The header and a descriptor.
constexpr unsigned magic_at = 0;
constexpr unsigned version_at = 4;
constexpr unsigned filler_at = 8;      // 16 bytes, zero
constexpr unsigned count_at = 24;
constexpr unsigned header_size = 26;
constexpr unsigned entry_id_at = 0;
constexpr unsigned entry_offset_at = 4;
constexpr unsigned entry_length_at = 8;
constexpr unsigned descriptor_size = 12;

namespace entry_id {
constexpr uint32_t data_fork = 1;
constexpr uint32_t resource_fork = 2;
constexpr uint32_t real_name = 3;
constexpr uint32_t file_dates = 8;     // create, modify, backup, access
constexpr uint32_t finder_info = 9;    // FInfo then FXInfo
constexpr uint32_t mac_file_info = 10; // attribute bits
} // namespace entry_id

constexpr unsigned dates_size = 16;
constexpr unsigned finder_info_size = 32;
constexpr unsigned mac_file_info_size = 4;
// Macintosh file info: bit 0 locked, bit 1 protected.
constexpr uint32_t mac_info_locked = 0x01;

// The prefix on the name of an AppleDouble header file.
constexpr const char* header_prefix = "._";

struct entry {
    uint32_t id = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Everything of a file's AppleSingle (`single`) or AppleDouble header file
// but the forks' bytes: header, descriptors, real name, dates, Finder info
// and file info. The resource fork's entry (and for AppleSingle first the
// data fork's) follows at the end, with the lengths given.
std::vector<uint8_t> build_header(bool single, const std::string& mac_name, const mac_file_metadata& m,
                                  uint32_t data_length, uint32_t resource_length);

// A parsed header: its kind and entries.
struct header {
    bool single = false;
    std::vector<entry> entries;
    const entry* find(uint32_t id) const;
};

// Reads the header from `bytes` (the first `available` bytes of a file of
// `file_size` bytes). false unless it is a version 2 AppleSingle or
// AppleDouble header whose descriptors lie in `bytes` and whose entries lie
// inside the file.
bool parse_header(const uint8_t* bytes, std::size_t available, unsigned long long file_size, header& out);

// The metadata held by the small entries, each given as its bytes (empty
// when the file has no such entry).
void read_dates(const std::vector<uint8_t>& bytes, mac_file_metadata& m);
void read_finder_info(const std::vector<uint8_t>& bytes, mac_file_metadata& m);
void read_mac_file_info(const std::vector<uint8_t>& bytes, mac_file_metadata& m);

} // namespace apple_double
