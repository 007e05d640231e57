// How Apple disks lay out their partitions (Inside Macintosh: Devices, "The
// Structure of Block Devices"): a Driver Descriptor Map in sector 0, then
// partition map entries, one a sector from sector 1 ("PM"), or on older
// disks one sector of 12-byte entries ("TS"). Offsets of each record live
// here; the disk layer's volume scan and the stand-in PC's synthesized map
// both read them from here.
#pragma once

#include <cstdint>

namespace apple_disk {

constexpr uint16_t signature_ddm = 0x4552; // "ER"
constexpr uint16_t signature_pm = 0x504D;  // "PM"
constexpr uint16_t signature_ts = 0x5453;  // "TS"

// What an Apple_HFS partition (or a bare HFS disk) starts with: the volume's
// Master Directory Block in its sector 2, whose first field is "BD".
constexpr uint16_t signature_hfs = 0x4244; // "BD"
constexpr unsigned mdb_sector = 2;

// Driver Descriptor Map (sector 0).
namespace ddm {
constexpr unsigned sbSig = 0;
constexpr unsigned sbBlkSize = 2;
constexpr unsigned sbBlkCount = 4;
} // namespace ddm

// New-style partition map entry (sectors 1 on).
namespace pm {
constexpr unsigned pmSig = 0;
constexpr unsigned pmMapBlkCnt = 4;
constexpr unsigned pmPyPartStart = 8;
constexpr unsigned pmPartBlkCnt = 12;
constexpr unsigned pmPartName = 16;   // 32 bytes
constexpr unsigned pmParType = 48;    // 32 bytes
constexpr unsigned pmLgDataStart = 80;
constexpr unsigned pmDataCnt = 84;
constexpr unsigned pmPartStatus = 88;
} // namespace pm

// Old-style partition map (sector 1): entries from offset 2 until one with
// a pdSize of 0.
namespace ts {
constexpr unsigned pdSig = 0;
constexpr unsigned first_entry = 2;
constexpr unsigned entry_size = 12;
constexpr unsigned pdStart = 0;
constexpr unsigned pdSize = 4;
constexpr unsigned pdFSID = 8;
constexpr unsigned max_entries = 42; // offsets 2 to 505
} // namespace ts

} // namespace apple_disk
