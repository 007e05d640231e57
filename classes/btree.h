// The two B*-trees of a volume, the catalog and the extents tree: which is
// which, where each keeps its tree file in the Master Directory Block, and
// the limits every tree operation works within. Inside Macintosh: Files,
// "B*-Trees".
#pragma once

#include <cstdint>

#include "classes/hfs.h"

namespace btree {

enum class tree_kind { catalog, extents };

// Where each tree keeps its file in the Master Directory Block.
struct tree_fields {
    uint32_t file_id;
    unsigned ext_rec;     // drCTExtRec / drXTExtRec
    unsigned file_size;   // drCTFlSize / drXTFlSize
    unsigned clump_size;  // drCTClpSiz / drXTClpSiz
};
constexpr tree_fields catalog_fields{hfs::catalog_file_id, hfs::mdb::drCTExtRec, hfs::mdb::drCTFlSize,
                                     hfs::mdb::drCTClpSiz};
constexpr tree_fields extents_fields{hfs::extents_file_id, hfs::mdb::drXTExtRec, hfs::mdb::drXTFlSize,
                                     hfs::mdb::drXTClpSiz};
constexpr const tree_fields& fields_of(tree_kind kind)
{
    return kind == tree_kind::catalog ? catalog_fields : extents_fields;
}

// What node lookups and node allocation give when there is no node, and
// sector lookups when a node lies in no known extent: every bit of a 32-bit
// node number set (mac_volume's "none").
constexpr unsigned long no_node = 0xFFFFFFFFul;
constexpr unsigned long no_sector = 0xFFFFFFFFul;

// Levels a tree may have: a search keeps its path from the root in arrays
// of this many entries (path_node, path_record), the leaf in the last one
// used, so a deeper tree can't be searched or changed.
constexpr unsigned max_levels = 10;

// What a search leaves for an insertion or deletion: the index nodes passed
// from the root, the record index one past the one whose child was taken,
// and the leaf with the record's place.
struct tree_path {
    int depth = 0; // index levels above the leaf
    unsigned long node[max_levels] = {};
    unsigned record[max_levels] = {};
};

// The most nodes a tree file can have: the file lies on the volume, which
// has at most 65,535 allocation blocks of at most 32 KiB (just under 2 GiB,
// 4,194,304 nodes). The volume check takes a header counting more as
// damage.
constexpr uint32_t max_tree_nodes = 0x400000;
constexpr uint32_t max_checked_nodes = max_tree_nodes;

// Whether nodes may be allocated and released in a tree with this header
// node: a header laid out as one (type 1, three records at their fixed
// places), 512-byte nodes, and a node count within max_tree_nodes. The map
// nodes chained to it are checked when they are read (btree_map.h).
// Allocating in any other tree could hand out a node in use.
// (btree_alloc.cpp)
bool tree_may_allocate(const unsigned char* header);

// Whether a tree file can grow now, for a front end to say why a change
// that needed new nodes was refused (mac_volume::tree_room).
enum class tree_room {
    can_grow,    // the next clump can be had: the refusal had another cause
    volume_full, // no free allocation block is left on the volume
    file_full,   // blocks are free, but the tree file can take no further
                 // extent (the extents file's three, or an extents tree
                 // that can't take the catalog's next record)
    damaged,     // the header, the map or the file's extents don't agree
};

} // namespace btree
