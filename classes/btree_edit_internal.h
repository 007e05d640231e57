// Pieces the insertion and the deletion walks share (btree_path.cpp,
// btree_split.cpp): loading and checking the path, reserving nodes, the
// neighbours whose links change, and index keys kept equal to their child's
// first key. Not part of the engine's interface.
#pragma once

#include <cstddef>
#include <vector>

#include "classes/btree_edit.h"

namespace btree {

// Nodes taken for a change; given back, last first, unless the change
// claims them.
class reservation {
public:
    explicit reservation(tree_edit& tree) : tree(tree) {}
    ~reservation();
    reservation(const reservation&) = delete;
    reservation& operator=(const reservation&) = delete;

    // Takes one more node; false when none can be had.
    bool take();
    void claim() { claimed = true; }
    std::size_t size() const { return nodes.size(); }
    unsigned long operator[](std::size_t i) const { return nodes[i]; }

private:
    tree_edit& tree;
    std::vector<unsigned long> nodes;
    bool claimed = false;
};

// A node read (or built) for a change, not yet written.
struct pending_node {
    unsigned long node = 0;
    node_buffer buffer;
};

// What the leaf index of a path must be: a place for a record (0 to
// ndNRecs) or a record (below ndNRecs).
enum class leaf_index { place, record };

// Reads and checks the nodes of the path, root first: node numbers inside
// the tree and none twice, packed nodes of the kind and height their level
// calls for, each index record taken pointing at the next node of the path,
// and the leaf index in range.
bool load_path(tree_edit& tree, const tree_path& path, std::vector<node_buffer>& nodes, leaf_index leaf);

// Reads and checks the node `node` beside one of the path's nodes at height
// `height`, whose link is to change: it must not be a node of the path.
bool load_neighbour(tree_edit& tree, const tree_path& path, unsigned long node, unsigned height, pending_node& out);

// The node has a first record with a key that can go into an index record.
bool first_key_usable(tree_kind kind, const unsigned char* node);

// Makes index record q of `parent` carry the first key of `child`.
void rewrite_parent_key(tree_kind kind, unsigned char* parent, unsigned q, const unsigned char* child);

// Splits node `a` into `a` and `b` (a zeroed buffer) with `piece` going in
// at index p; false when no split point lets both halves hold their
// records.
bool split_node(unsigned char* a, unsigned p, const std::vector<unsigned char>& piece, unsigned char* b);

} // namespace btree
