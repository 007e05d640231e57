// Putting one leaf record into a tree: the record goes into its leaf, full
// nodes split from the leaf upward, the root splits under a new root, and
// the index keys above a node whose first key changed follow it.
#include "classes/btree_edit_internal.h"
#include "classes/macvol.h"

namespace btree {

using namespace hfs;

namespace {

// Nodes needed: one per full level from the leaf up, and a new root when
// the old root splits. Index records are all the same size, so this is
// exact.
unsigned count_needed(const std::vector<node_buffer>& nodes, int depth, unsigned size, unsigned index_size)
{
    unsigned needed = 0;
    unsigned need = size;
    int l = depth;
    for (; l >= 0 && !has_room(nodes[l].get(), need); --l) {
        ++needed;
        need = index_size;
    }
    return l < 0 ? needed + 1 : needed;
}

// One insertion. prepare reads the path and reserves the nodes;
// change_levels makes every change in memory, level by level from the leaf
// up; write puts the new nodes on disk first, then the old ones.
class insertion {
public:
    insertion(tree_edit& tree, const tree_path& path)
        : tree(tree), path(path), fresh(tree), up(index_record_size(tree.kind()))
    {
    }

    bool prepare(const unsigned char* piece, unsigned size);
    bool change_levels();
    bool write();
    void update_header();

private:
    enum class step { done, go_up, failed };
    step change_level(int level);
    bool split_level(int level, unsigned p);
    bool link_after(int level, pending_node& added);
    bool add_root();
    bool take_fresh(pending_node& out);
    bool write_old(unsigned long node, unsigned char* bytes);

    tree_edit& tree;
    const tree_path& path;
    std::vector<node_buffer> nodes; // the path's nodes, root first
    reservation fresh;
    std::size_t next_fresh = 0;
    std::vector<pending_node> created;    // new nodes: nothing points at them yet
    std::vector<pending_node> neighbours; // right neighbours whose ndBLink changes
    std::vector<bool> dirty;              // per level: the path's node changed
    unsigned long new_last_leaf = 0;
    unsigned long new_root = 0;
    std::vector<unsigned char> carried;   // the record that goes into the current level
    std::vector<unsigned char> up;        // index record for the node a split added
    bool split_below = false;             // the level below split: `up` goes in here
    bool first_changed = false;           // the level below has a new first key
};

bool insertion::prepare(const unsigned char* piece, unsigned size)
{
    // A record must leave room for at least one more in its node, or a
    // split could not place it.
    if (size == 0 || packed_size({{piece, size}}, 0, 1) > record_area / 2)
        return false;
    if (!load_path(tree, path, nodes, leaf_index::place))
        return false;
    dirty.assign(path.depth + 1, false);
    carried.assign(piece, piece + size);
    const unsigned needed = count_needed(nodes, path.depth, size, index_record_size(tree.kind()));
    // A new root would make the tree one level deeper than a search can go.
    if (needed > unsigned(path.depth) + 1 && path.depth + 1 >= int(max_levels))
        return false;
    for (unsigned i = 0; i < needed; ++i)
        if (!fresh.take())
            return false;
    return true;
}

bool insertion::change_levels()
{
    for (int level = path.depth; level >= 0; --level) {
        const step next = change_level(level);
        if (next == step::failed)
            return false;
        if (next == step::done)
            break;
    }
    return true;
}

insertion::step insertion::change_level(int level)
{
    unsigned char* a = nodes[level].get();
    const bool at_leaf = level == path.depth;
    unsigned p = path.record[level];
    if (!at_leaf) {
        const unsigned q = p - 1; // the record that leads to the level below
        if (first_changed) {
            // Index keys copy their child's first key.
            rewrite_parent_key(tree.kind(), a, q, nodes[level + 1].get());
            dirty[level] = true;
            first_changed = q == 0;
        }
        if (!split_below)
            return first_changed ? step::go_up : step::done;
        // The new node's index record goes right after its left half's.
        p = q + 1;
        carried = up;
    }
    if (has_room(a, unsigned(carried.size()))) {
        insert_record(a, p, carried.data(), unsigned(carried.size()));
        dirty[level] = true;
        if (at_leaf)
            first_changed = p == 0;
        split_below = false;
        return first_changed ? step::go_up : step::done;
    }
    return split_level(level, p) ? step::go_up : step::failed;
}

bool insertion::split_level(int level, unsigned p)
{
    unsigned char* a = nodes[level].get();
    pending_node added;
    if (!take_fresh(added) || !split_node(a, p, carried, added.buffer.get()))
        return false;
    dirty[level] = true;
    if (level == path.depth)
        first_changed = p == 0;
    if (!link_after(level, added))
        return false;
    if (!first_key_usable(tree.kind(), a) || !first_key_usable(tree.kind(), added.buffer.get()))
        return false;
    build_index_record(tree.kind(), record_key(added.buffer.get(), 0), added.node, up.data());
    split_below = true;
    created.push_back(std::move(added));
    return level > 0 || add_root();
}

// The new node goes into its level's chain right after the node it split
// from.
bool insertion::link_after(int level, pending_node& added)
{
    unsigned char* a = nodes[level].get();
    const unsigned long right = forward_link(a);
    put_be32(added.buffer.get(), node::ndFLink, uint32_t(right));
    put_be32(added.buffer.get(), node::ndBLink, uint32_t(path.node[level]));
    put_be32(a, node::ndFLink, uint32_t(added.node));
    if (right == 0) {
        if (level == path.depth)
            new_last_leaf = added.node;
        return true;
    }
    pending_node neighbour;
    if (!load_neighbour(tree, path, right, node_height(a), neighbour))
        return false;
    put_be32(neighbour.buffer.get(), node::ndBLink, uint32_t(added.node));
    neighbours.push_back(std::move(neighbour));
    return true;
}

// The root split: a new root above the two halves.
bool insertion::add_root()
{
    pending_node root;
    if (!take_fresh(root))
        return false;
    const tree_kind kind = tree.kind();
    const unsigned index_size = index_record_size(kind);
    const unsigned char* old_root = nodes[0].get();
    unsigned char* r = root.buffer.get();
    r[node::ndType] = node::type_index;
    r[node::ndNHeight] = uint8_t(node_height(old_root) + 1);
    std::vector<unsigned char> left(index_size);
    build_index_record(kind, record_key(old_root, 0), path.node[0], left.data());
    pack_records(r, {{left.data(), index_size}, {up.data(), index_size}});
    new_root = root.node;
    created.push_back(std::move(root));
    return true;
}

bool insertion::take_fresh(pending_node& out)
{
    if (next_fresh >= fresh.size())
        return false;
    out = pending_node{fresh[next_fresh++], node_buffer(tree.volume())};
    return bool(out.buffer);
}

// From the first old node written on, the new nodes are part of the tree:
// the reservation no longer gives them back.
bool insertion::write_old(unsigned long node, unsigned char* bytes)
{
    if (!tree.nodes.write(node, bytes))
        return false;
    fresh.claim();
    return true;
}

bool insertion::write()
{
    for (pending_node& c : created)
        if (!tree.nodes.write(c.node, c.buffer.get()))
            return false; // nothing points at them: the reservation gives them back
    for (int level = path.depth; level >= 0; --level)
        if (dirty[level] && !write_old(path.node[level], nodes[level].get()))
            return false;
    for (pending_node& c : neighbours)
        if (!write_old(c.node, c.buffer.get()))
            return false;
    fresh.claim();
    return true;
}

void insertion::update_header()
{
    unsigned char* h = tree.header;
    if (new_last_leaf != 0)
        put_be32(h, header::bthLNode, uint32_t(new_last_leaf));
    if (new_root != 0) {
        put_be32(h, header::bthRoot, uint32_t(new_root));
        put_be16(h, header::bthDepth, uint16_t(get_be16(h, header::bthDepth) + 1));
    }
    put_be32(h, header::bthNRecs, get_be32(h, header::bthNRecs) + 1);
}

} // namespace

long insert_node_need(tree_edit& tree, const tree_path& path, unsigned size)
{
    std::vector<node_buffer> nodes;
    if (!load_path(tree, path, nodes, leaf_index::place))
        return -1;
    return long(count_needed(nodes, path.depth, size, index_record_size(tree.kind())));
}

bool insert_leaf_record(tree_edit& tree, const tree_path& path, const unsigned char* piece, unsigned size)
{
    insertion change(tree, path);
    if (!change.prepare(piece, size) || !change.change_levels() || !change.write())
        return false;
    change.update_header();
    return true;
}

} // namespace btree
