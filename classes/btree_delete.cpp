// Taking one leaf record out of a tree: nodes left empty are unlinked from
// their level's chain and released, the index keys above a node whose first
// record changed follow it, and a root index node left with a single child
// gives way to that child.
#include <cstring>

#include "classes/btree_edit_internal.h"
#include "classes/macvol.h"

namespace btree {

using namespace hfs;

namespace {

// One deletion. prepare reads the path and finds the levels the deletion
// empties; unlink_emptied and remove_record_from_kept make every change in
// memory; write puts the changed nodes on disk; finish releases the emptied
// nodes and updates the header.
class deletion {
public:
    deletion(tree_edit& tree, const tree_path& path)
        : tree(tree), path(path), first_leaf(get_be32(tree.header, header::bthFNode)),
          last_leaf(get_be32(tree.header, header::bthLNode))
    {
    }

    bool prepare();
    bool unlink_emptied();
    bool remove_record_from_kept();
    bool write();
    void finish();
    // A level is kept (the record goes out of it, the node stays).
    bool keeps_a_level() const { return kept >= 0; }

private:
    bool unlink(int level);

    tree_edit& tree;
    const tree_path& path;
    std::vector<node_buffer> nodes; // the path's nodes, root first
    std::vector<pending_node> neighbours;
    std::vector<bool> dirty;
    // The lowest level whose node keeps a record: the levels below it hold
    // only the record (or index record) that goes. -1 when the tree empties.
    int kept = 0;
    unsigned long first_leaf, last_leaf;
};

bool deletion::prepare()
{
    if (!load_path(tree, path, nodes, leaf_index::record))
        return false;
    dirty.assign(path.depth + 1, false);
    kept = path.depth;
    while (kept >= 0 && record_count(nodes[kept].get()) == 1)
        --kept;
    return true;
}

bool deletion::unlink_emptied()
{
    for (int level = path.depth; level > kept; --level)
        if (!unlink(level))
            return false;
    return true;
}

// Links the emptied node's neighbours on its level to each other.
bool deletion::unlink(int level)
{
    const unsigned char* n = nodes[level].get();
    const unsigned long next = forward_link(n), previous = backward_link(n);
    if (next != 0 && next == previous)
        return false;
    for (unsigned long side : {previous, next}) {
        if (side == 0)
            continue;
        pending_node neighbour;
        if (!load_neighbour(tree, path, side, node_height(n), neighbour))
            return false;
        if (side == previous)
            put_be32(neighbour.buffer.get(), node::ndFLink, uint32_t(next));
        else
            put_be32(neighbour.buffer.get(), node::ndBLink, uint32_t(previous));
        neighbours.push_back(std::move(neighbour));
    }
    if (level == path.depth) {
        if (previous == 0)
            first_leaf = next;
        if (next == 0)
            last_leaf = previous;
    }
    return true;
}

bool deletion::remove_record_from_kept()
{
    if (kept < 0)
        return true;
    unsigned char* a = nodes[kept].get();
    const unsigned p = kept == path.depth ? path.record[kept] : path.record[kept] - 1;
    remove_record(a, p);
    dirty[kept] = true;
    if (p != 0)
        return true;
    if (!first_key_usable(tree.kind(), a))
        return false;
    // The node's first key changed: so does the key its parent holds for it,
    // and upward while that key is the parent's first.
    for (int level = kept; level > 0; --level) {
        const unsigned q = path.record[level - 1] - 1;
        rewrite_parent_key(tree.kind(), nodes[level - 1].get(), q, nodes[level].get());
        dirty[level - 1] = true;
        if (q != 0)
            break;
    }
    return true;
}

bool deletion::write()
{
    for (pending_node& c : neighbours)
        if (!tree.nodes.write(c.node, c.buffer.get()))
            return false;
    for (int level = path.depth; level >= 0; --level)
        if (dirty[level] && !tree.nodes.write(path.node[level], nodes[level].get()))
            return false;
    return true;
}

void deletion::finish()
{
    unsigned char* h = tree.header;
    if (kept < 0) {
        put_be32(h, header::bthRoot, 0);
        put_be16(h, header::bthDepth, 0);
        first_leaf = last_leaf = 0;
    }
    put_be32(h, header::bthFNode, uint32_t(first_leaf));
    put_be32(h, header::bthLNode, uint32_t(last_leaf));
    for (int level = kept + 1; level <= path.depth; ++level) {
        std::memset(nodes[level].get(), 0, node_size);
        // A failed write is left: a free node's bytes are never read again.
        tree.nodes.write(path.node[level], nodes[level].get());
        tree.release(path.node[level]);
    }
    const uint32_t records = get_be32(h, header::bthNRecs);
    put_be32(h, header::bthNRecs, records > 0 ? records - 1 : 0);
}

// While the root is an index node with one record, its only child becomes
// the root (Mac OS and hfsutils keep no such level either).
void collapse_root(tree_edit& tree)
{
    unsigned char* h = tree.header;
    node_buffer root_buffer(tree.volume()), child_buffer(tree.volume());
    if (!root_buffer || !child_buffer)
        return;
    unsigned char* r = root_buffer.get();
    unsigned char* c = child_buffer.get();
    for (unsigned guard = 0; guard < max_levels; ++guard) {
        const unsigned depth = get_be16(h, header::bthDepth);
        const unsigned long root = get_be32(h, header::bthRoot);
        if (depth <= 1 || root == 0)
            return;
        if (tree.nodes.read(root, r, layout::packed) != node_state::sound || node_type(r) != node::type_index ||
            record_count(r) != 1 || record_size(r, 0) < index_record_size(tree.kind()))
            return;
        const unsigned long child = get_be32(record_key(r, 0), index_child_offset(tree.kind()));
        if (child == root || tree.nodes.read(child, c, layout::packed) != node_state::sound ||
            node_height(c) + 1 != node_height(r) || forward_link(c) != 0 || backward_link(c) != 0)
            return;
        put_be32(h, header::bthRoot, uint32_t(child));
        put_be16(h, header::bthDepth, uint16_t(depth - 1));
        std::memset(r, 0, node_size);
        // A failed write is left: a free node's bytes are never read again.
        tree.nodes.write(root, r);
        tree.release(root);
    }
}

} // namespace

bool delete_leaf_record(tree_edit& tree, const tree_path& path)
{
    deletion change(tree, path);
    if (!change.prepare() || !change.unlink_emptied() || !change.remove_record_from_kept() || !change.write())
        return false;
    change.finish();
    if (change.keeps_a_level())
        collapse_root(tree);
    return true;
}

} // namespace btree
