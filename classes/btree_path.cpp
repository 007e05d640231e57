// What the insertion and deletion walks share: the tree being changed, the
// path a search left and its nodes, the nodes reserved for a change, the neighbours whose
// links change, and index keys.
#include <cstring>

#include "classes/btree_edit_internal.h"
#include "classes/macvol.h"

namespace btree {

using namespace hfs;

// Chooses the catalog or the extent-overflow node allocator by the tree's kind; release below
// frees through the matching call, so a node always goes back to the allocator it came from.
unsigned long tree_edit::allocate()
{
    return kind() == tree_kind::catalog ? volume().alloc_catalog_node() : volume().alloc_extent_node();
}

void tree_edit::release(unsigned long node)
{
    if (kind() == tree_kind::catalog)
        volume().free_catalog_node(node);
    else
        volume().free_extent_node(node);
}

// Unless the change claimed the nodes, every node taken is given back, newest first, so an edit
// that stops early leaves the allocators as they were.
reservation::~reservation()
{
    if (!claimed)
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            tree.release(*it);
}

// The node is recorded only when the allocation succeeds, so a failed take leaves `nodes` as it
// was and the destructor frees only real nodes.
bool reservation::take()
{
    const unsigned long node = tree.allocate();
    if (node == no_node)
        return false;
    nodes.push_back(node);
    return true;
}

// Only tests for room: the local reservation is never claimed, so its destructor frees every node
// it took on both the true and the false return. A count of 0 is always true.
bool tree_has_room(tree_edit& tree, unsigned count)
{
    reservation nodes(tree);
    for (unsigned i = 0; i < count; ++i)
        if (!nodes.take())
            return false;
    return true;
}

namespace {

// Only the first `levels` entries are compared, so a node is checked against the levels above it,
// which refuses a path that visits a node twice.
bool on_path(const tree_path& path, unsigned long node, int levels)
{
    for (int m = 0; m < levels; ++m)
        if (path.node[m] == node)
            return true;
    return false;
}

// Index record r - 1 of index node `n` is the one the path took to `child`.
bool index_step_sound(tree_kind kind, const unsigned char* n, unsigned r, unsigned long child)
{
    // `r` is one past the record taken, so r = 3 checks record 2; r = 0, or r above the record
    // count, names no record.
    if (r < 1 || r > record_count(n))
        return false;
    const unsigned q = r - 1;
    const unsigned size = index_record_size(kind);
    const unsigned char* record = record_key(n, q);
    // The step holds only when the record has exactly the index record size, its key is well
    // formed, and its child pointer is the next node on the path.
    return record_size(n, q) == size && key_well_formed(kind, record, size) &&
           get_be32(record, index_child_offset(kind)) == child;
}

} // namespace

// Checks each level from the root down and appends its buffer to `nodes`. On a false return the
// buffers already read stay in `nodes`.
bool load_path(tree_edit& tree, const tree_path& path, std::vector<node_buffer>& nodes, leaf_index leaf)
{
    if (path.depth < 0 || path.depth >= int(max_levels))
        return false;
    const uint32_t node_count = get_be32(tree.header, header::bthNNodes);
    for (int l = 0; l <= path.depth; ++l) {
        const unsigned long number = path.node[l];
        // Node 0 and numbers at or past the header's node count are refused, as is a node already
        // on the path above.
        if (number == 0 || number >= node_count || on_path(path, number, l))
            return false;
        nodes.emplace_back(tree.volume());
        unsigned char* n = nodes.back().get();
        if (!n || tree.nodes.read(number, n, layout::packed) != node_state::sound)
            return false;
        const bool at_leaf = l == path.depth;
        if (node_type(n) != (at_leaf ? node::type_leaf : node::type_index))
            return false;
        // Heights count down to 1 at the leaf: with depth 2 the root must have height 3, level 1
        // height 2 and the leaf height 1.
        if (node_height(n) != unsigned(path.depth - l + 1))
            return false;
        const unsigned r = path.record[l];
        if (at_leaf)
            return leaf == leaf_index::record ? r < record_count(n) : r <= record_count(n);
        if (!index_step_sound(tree.kind(), n, r, path.node[l + 1]))
            return false;
    }
    return true;
}

bool load_neighbour(tree_edit& tree, const tree_path& path, unsigned long node, unsigned height, pending_node& out)
{
    // A node already on the path is refused, so a neighbour never stands for a node whose buffer
    // was loaded from the path.
    if (on_path(path, node, path.depth + 1))
        return false;
    out = pending_node{node, node_buffer(tree.volume())};
    return out.buffer && tree.nodes.read(node, out.buffer.get()) == node_state::sound &&
           node_height(out.buffer.get()) == height;
}

bool first_key_usable(tree_kind kind, const unsigned char* n)
{
    // An empty node has no first key and is never usable.
    return record_count(n) > 0 && key_well_formed(kind, record_key(n, 0), record_size(n, 0));
}

void rewrite_parent_key(tree_kind kind, unsigned char* parent, unsigned q, const unsigned char* child)
{
    // Writes the child's first key over the key of the parent's record q, so that record's key
    // follows the child's first key.
    rewrite_index_key(kind, parent + record_offset(parent, q), record_key(child, 0));
}

} // namespace btree
