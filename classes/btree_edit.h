// Changing a B*-tree: one leaf record put in or taken out, with the node
// splits, new roots, emptied nodes and index keys that follow. Shared by
// the catalog and extents trees; mac_volume's insertion and deletion
// (macvol_insert.cpp, macvol_delete.cpp) find the place with a search and
// hand the path over. The node work is in btree_insert.cpp,
// btree_delete.cpp and btree_split.cpp.
//
// Both walks first read every node they will change, check it, and reserve
// the nodes they will need; only then do they change anything. New nodes are
// written before the nodes that point at them, so a failure before the first
// old node is rewritten leaves the tree as it was.
#pragma once

#include "classes/btree.h"
#include "classes/btree_io.h"

class mac_volume;

namespace btree {

// A tree being changed: its node I/O, its header node in memory (bthRoot,
// bthDepth, bthNRecs, bthFNode and bthLNode change there; the caller writes
// it back with write_vol_info), and node allocation, which is
// mac_volume's (alloc_catalog_node, free_catalog_node and their extents
// twins; btree_alloc.cpp).
class tree_edit {
public:
    tree_edit(mac_volume& volume, tree_kind kind, unsigned char* header)
        : nodes(volume, kind), header(header)
    {
    }

    mac_volume& volume() const { return nodes.volume; }
    tree_kind kind() const { return nodes.kind; }
    unsigned long allocate();
    void release(unsigned long node);

    node_io nodes;
    unsigned char* const header;
};

// Puts a leaf record (key padded to even, then the data padded to even) at
// the place the path gives, splitting nodes from the leaf up and adding a
// root when the old one splits. The nodes it needs are reserved first and
// every node is read and checked before the first write, so a refusal or a
// read failure changes nothing. Adds 1 to bthNRecs on success.
bool insert_leaf_record(tree_edit& tree, const tree_path& path, const unsigned char* piece, unsigned size);

// Nodes that inserting a record of `size` bytes at the path's place would
// take (one per full level from the leaf up, one more for a new root); -1
// when a node of the path can't be read or is damaged.
long insert_node_need(tree_edit& tree, const tree_path& path, unsigned size);

// Whether `count` more nodes can be had now: they are taken (growing the
// tree file if need be; the growth stays) and given back at once.
bool tree_has_room(tree_edit& tree, unsigned count);

// Takes out the leaf record at the path's place, releasing emptied nodes
// (unlinked from their level's chain), rewriting the index keys above a
// node whose first record changed, and dropping a root index node that is
// left with a single child. Subtracts 1 from bthNRecs on success.
bool delete_leaf_record(tree_edit& tree, const tree_path& path);

} // namespace btree
