// What a file carries beside its forks: dates, Finder information and the
// locked bit of its catalog record, and the conversions of its dates.
//
// HFS dates are seconds since 1 January 1904 in the local time of the Mac
// that wrote them (we read and write them in the host's local time, as
// hfsutils does). AppleSingle/AppleDouble dates are signed seconds since
// 1 January 2000 GMT; host file times are the host clock's.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

// fdFlags, the Finder flags of FInfo (Inside Macintosh: Macintosh Toolbox
// Essentials, "Finder Interface").
namespace finder_flag {
constexpr uint16_t on_desk = 0x0001;
constexpr uint16_t color = 0x000E;
constexpr uint16_t shared = 0x0040;
constexpr uint16_t no_inits = 0x0080;
constexpr uint16_t inited = 0x0100;
constexpr uint16_t custom_icon = 0x0400;
constexpr uint16_t stationery = 0x0800;
constexpr uint16_t name_locked = 0x1000;
constexpr uint16_t bundle = 0x2000;
constexpr uint16_t invisible = 0x4000;
constexpr uint16_t alias = 0x8000;
// What the Finder sets for its own bookkeeping on one Mac; a receiver
// clears them so that the Finder on the next places the icon afresh (as
// MacBinary II receivers and hfsutils do).
constexpr uint16_t placement = on_desk | inited;
} // namespace finder_flag

// filFlags of a catalog file record: bit 0, the file is locked.
namespace file_flag {
constexpr uint8_t locked = 0x01;
} // namespace file_flag

// FInfo within the 16 bytes of filUsrWds: type, creator, flags, location
// (vertical, horizontal), folder.
namespace finfo {
constexpr unsigned size = 16;
constexpr unsigned fdType = 0;
constexpr unsigned fdCreator = 4;
constexpr unsigned fdFlags = 8;
constexpr unsigned fdLocation = 10;
constexpr unsigned fdFldr = 14;
} // namespace finfo

struct mac_file_metadata {
    bool has_dates = false;
    uint32_t created = 0;  // HFS dates
    uint32_t modified = 0;
    uint32_t backed_up = 0;
    bool has_finder_info = false;
    std::array<uint8_t, finfo::size> finder_info{};          // FInfo
    bool has_extended_finder_info = false;
    std::array<uint8_t, finfo::size> extended_finder_info{}; // FXInfo
    bool has_locked = false;
    bool locked = false;
};

// From a catalog file record (disk order).
mac_file_metadata metadata_of_record(const unsigned char* rec);
// Into a catalog file record: only what `m` has.
void apply_metadata(unsigned char* rec, const mac_file_metadata& m);

// HFS date <-> host time (seconds since 1970 UTC), through the host's local
// time. An HFS date of 0 means "never" and maps to 0.
std::time_t host_time_from_hfs(uint32_t hfs_date);
uint32_t hfs_date_from_host(std::time_t t);

// HFS date <-> AppleSingle/AppleDouble date. The unknown date of that
// format (0x80000000) and HFS 0 map to each other.
int32_t apple_double_date_from_hfs(uint32_t hfs_date);
uint32_t hfs_date_from_apple_double(int32_t date);
constexpr int32_t apple_double_unknown_date = INT32_MIN;
