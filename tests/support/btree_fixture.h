// Test helper: a volume in memory whose catalog and extents trees are laid
// out node by node, for the insertion and deletion tests (hfs_build makes the
// records and nodes; memory_volume serves the sectors).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_volume.h"

namespace btree_test {

using hfs_build::bytes;

// A leaf record of exactly `size` bytes (even, 24 at least) with the key
// (parent, name): a folder thread record padded with zeros, which any
// check reads as a thread record with room to spare.
bytes filler(uint32_t parent, const std::string& name, unsigned size);
// A 24-byte leaf record (parent 100 unless given).
bytes small(const std::string& name, uint32_t parent = 100);
// Index record in catalog form for (parent, name).
bytes index_entry(const std::string& name, uint32_t child, uint32_t parent = 100);

class tree_volume {
public:
    tree_volume();

    hfs_build::layout layout;
    // Nodes by number (node 0 is the header; built from the fields below
    // unless set by hand).
    std::map<unsigned, bytes> catalog, extents;
    // Header fields of the catalog (the extents tree starts empty unless
    // `extents` holds nodes, then extents_header must be set).
    uint16_t depth = 0;
    uint32_t root = 0, first_leaf = 0, last_leaf = 0, leaf_records = 0;
    bytes extents_header;

    // Builds the image and mounts it; false when mounting fails.
    bool build();
    memory_volume& vol() { return *volume; }

    bytes catalog_node(unsigned long node);
    bytes extents_node(unsigned long node);
    // Names of a catalog node's records in order.
    std::vector<std::string> names(const bytes& node);
    uint32_t child(const bytes& node, unsigned record, bool catalog = true);
    uint32_t header32(unsigned offset, bool catalog = true);
    uint16_t header16(unsigned offset, bool catalog = true);
    bool map_bit(unsigned node, bool catalog = true);

    // Inserts a record through the engine: a thread-type record with an
    // empty thread name for the catalog (no counters change).
    int insert(const std::string& name, uint32_t parent = 100);
    // Inserts (parent, name) with the given data record.
    int insert_record(const std::string& name, bytes data, uint32_t parent = 100);
    int remove(const std::string& name, uint32_t parent = 100);
    bool find(const std::string& name, uint32_t parent = 100);
    // Tree problems in one string ("" when clean).
    std::string problems(bool catalog = true);

private:
    std::unique_ptr<memory_volume> volume;
};

} // namespace btree_test
