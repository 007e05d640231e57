// Writing an empty HFS volume, and an Apple partition map for it.
//
// The volume is laid out the way a Macintosh initializes a disk of the size
// (Inside Macintosh: Files, "Data Organization on Volumes"): boot blocks in
// sectors 0 and 1, the Master Directory Block in sector 2, the volume bitmap
// from sector 3, the extents file and the catalog file at the start of the
// allocation blocks, and a copy of the Master Directory Block in the
// second-to-last sector. The extents tree is empty (header node only); the
// catalog holds the root folder record and its thread. Each tree file takes
// one allocation block in 128 of the volume, as hformat and a Mac size them;
// a tree of more than 2048 nodes has its map go on in map nodes right after
// its first nodes (catalog nodes 2 on, extents nodes 1 on).
//
// Both operations move sectors with the `disk` layer's own read_sectors and
// write_sectors (never the partition-relative versions of `mac_volume`), so
// sector numbers here are absolute on the selected unit, and they work on
// every kind of unit that can be written.
//
// Results: 0 done, negative codes below.
#pragma once

#include <cstdint>

#include "classes/btree.h"
#include "classes/disk.h"

namespace new_volume_results {
constexpr int ok = 0;
constexpr int bad_name = -1;       // empty, longer than 27 characters, or holds ':'
constexpr int too_small = -2;      // fewer than 800 sectors
constexpr int too_large = -3;      // 2 GiB or more
constexpr int write_failed = -4;   // a sector write failed (the device's status is lost)
constexpr int no_memory = -5;
} // namespace new_volume_results

namespace new_volume_limits {
constexpr unsigned long min_sectors = 800;              // an 400K diskette
constexpr unsigned long max_sectors = 0x400000;         // 2 GiB, exclusive
constexpr unsigned long max_blocks = 65535;             // drNmAlBlks is 16 bits
constexpr unsigned bitmap_start = 3;                    // drVBMSt
// Apple partition map written by write_partition_map: the Driver Descriptor
// Map in sector 0, the map in sectors 1 to 63 (two entries used), the HFS
// partition from sector 64 to the end of the disk.
constexpr unsigned long map_sectors = 63;
constexpr unsigned long partition_start = 64;
} // namespace new_volume_limits

// Where everything goes in a new volume of `volume_sectors` sectors.
struct new_volume_layout {
    unsigned long volume_sectors;
    unsigned long block_size;         // drAlBlkSiz, bytes
    unsigned sectors_per_block;
    unsigned bitmap_start_sector;     // drVBMSt
    unsigned bitmap_sectors;
    unsigned first_block_sector;      // drAlBlSt
    unsigned count_blocks;            // drNmAlBlks
    unsigned long clump_size;         // drClpSiz, bytes
    unsigned tree_blocks;             // each tree file, allocation blocks
    unsigned long tree_bytes;         // drXTFlSize = drCTFlSize
    unsigned long tree_nodes;         // 512-byte nodes in each tree file
    unsigned map_nodes;               // map nodes of each tree beyond its header's map record
    unsigned extents_start_block;     // first descriptor of drXTExtRec
    unsigned catalog_start_block;     // first descriptor of drCTExtRec
    unsigned free_blocks;             // drFreeBks
};

// Computes the layout; new_volume_results::ok, too_small or too_large.
int plan_new_volume(unsigned long volume_sectors, new_volume_layout& layout);

// True when `name` (MacRoman bytes) can name a volume: 1 to 27 characters,
// no ':'.
bool valid_volume_name(const unsigned char* name, unsigned name_length);

// Writes an empty HFS volume of `volume_sectors` sectors from absolute sector
// `start_sector` of the selected unit, named `name` (MacRoman, `name_length`
// bytes), with creation and modification date `mac_date` (seconds since
// 1904, host byte order). The Master Directory Block is written last, so a
// failed write never leaves a volume signature over a half-written volume.
int write_new_volume(disk& unit, unsigned long start_sector, unsigned long volume_sectors,
                     const unsigned char* name, unsigned name_length, uint32_t mac_date);

// Writes a Driver Descriptor Map (sector 0) and an Apple partition map with
// its own entry and one Apple_HFS partition covering sectors 64 to the end of
// a disk of `disk_sectors` sectors, and clears the rest of the map's sectors.
// `volume_start` and `volume_sectors` receive the HFS partition's place.
int write_partition_map(disk& unit, unsigned long disk_sectors, unsigned long& volume_start,
                        unsigned long& volume_sectors);
