// Test helper: an HFS volume held in a byte vector, served to the engine by
// overriding mac_volume's sector operations (so the stand-in PC's devices are
// not involved), and small builders for the on-disk records, to lay out
// catalogs and extents trees by hand - damaged ones included.
//
// Default layout (hfs_layout): 512-byte allocation blocks starting at
// sector 4, the bitmap in sector 3, the extents file at block 0 and the
// catalog file after it, each given as MDB extents.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classes/macvol.h"

namespace hfs_build {

using bytes = std::string;

void put16(bytes& b, std::size_t offset, uint16_t value);
void put32(bytes& b, std::size_t offset, uint32_t value);
uint16_t get16(const bytes& b, std::size_t offset);
uint32_t get32(const bytes& b, std::size_t offset);

// Catalog key: leaf form (ckrKeyLen 6 + name length) or index form (37,
// name padded with zeros to 31).
bytes catalog_key(uint32_t parent, const bytes& name, bool index_form = false);
bytes extent_key(uint8_t fork, uint32_t file, uint16_t start);
// Catalog data records.
bytes folder_record(uint32_t id, uint16_t valence);
bytes file_record(uint32_t id, uint32_t data_length = 0, const std::vector<std::pair<uint16_t, uint16_t>>& data_extents = {});
bytes thread_record(uint32_t parent, const bytes& name);
// ext_rec of up to three (start, count) descriptors.
bytes extent_record(const std::vector<std::pair<uint16_t, uint16_t>>& extents);

// A record as it lies in a node: the key padded to even, then the data (a
// leaf's data record, padded to even, or an index record's 4-byte child
// number).
bytes leaf_record(const bytes& key, const bytes& data);
bytes index_record(const bytes& key, uint32_t child);

// A 512-byte node of the given type and height with the records packed from
// offset 14 and the offsets table filled.
bytes make_node(uint8_t type, uint8_t height, uint32_t forward, uint32_t backward, const std::vector<bytes>& records);
// A header node: depth, root, leaf records, first and last leaf, node count,
// free count, key length, and the map bits of nodes 0 to used_nodes - 1 set.
bytes header_node(uint16_t depth, uint32_t root, uint32_t leaf_records, uint32_t first_leaf, uint32_t last_leaf,
                  uint32_t node_count, uint32_t free_nodes, uint16_t key_length, uint32_t used_nodes);

struct layout {
    uint32_t block_size = 512;
    uint16_t block_count = 1000;
    uint16_t bitmap_sector = 3;
    uint16_t first_block_sector = 4;
    std::vector<std::pair<uint16_t, uint16_t>> extents_extents{{0, 8}};
    std::vector<std::pair<uint16_t, uint16_t>> catalog_extents{{8, 16}};
    uint32_t clump_size = 4 * 512;
    uint32_t next_id = 100;
    bytes name = "Memory";
};

// A volume image: sectors 0 .. first_block_sector + block_count *
// sectors_per_block - 1; MDB at sector 2, the bitmap with the tree files'
// blocks marked used, both header nodes (empty trees, every node but the
// header free).
bytes empty_volume(const layout& l);

} // namespace hfs_build

// The engine over an image in memory. Sector numbers are volume-relative (the
// engine's partition_start is not added). Protected state is made public for
// the tests to look at.
class memory_volume : public mac_volume {
public:
    explicit memory_volume(hfs_build::bytes image = {});

    hfs_build::bytes image;
    // Every sector read, in order (the first sector of each request).
    std::vector<unsigned long> reads;
    // Requests touching this sector fail with status 4 (when >= 0); every
    // write fails with status 3 while fail_writes is set.
    long failing_sector = -1;
    bool fail_writes = false;

    int read_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override;
    int write_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override;

    void put_sector(unsigned long sector, const hfs_build::bytes& bytes);
    hfs_build::bytes sector(unsigned long sector) const;

    using mac_volume::bitmap;
    using mac_volume::block_size;
    using mac_volume::cat_header;
    using mac_volume::cur_node;
    using mac_volume::cur_record;
    using mac_volume::ext_header;
    using mac_volume::first_block_sector;
    using mac_volume::mdb;
    using mac_volume::mounted;
    using mac_volume::node_buf;
    using mac_volume::path_depth;
    using mac_volume::path_node;
    using mac_volume::path_record;
    using mac_volume::sectors_per_block;
};
