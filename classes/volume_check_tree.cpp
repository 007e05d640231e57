// The volume check of one B*-tree: its header, every node level by level
// from the root, the links along each level, and the map.
#include "classes/bit_map.h"
#include "classes/btree_io.h"
#include "classes/macvol.h"
#include "classes/volume_check_internal.h"

namespace volume_check_detail {

namespace {

using namespace hfs;
using btree::tree_kind;

// One tree: walks it level by level from the root, so that each level's
// nodes are known in key order and their links can be compared with it;
// then its map.
class tree_walk {
public:
    tree_walk(mac_volume& volume, problem_list& problems, tree_kind kind, const unsigned char* header,
              std::vector<leaf_record>& leaves)
        : problems(problems), kind(kind), header(header), leaves(leaves), nodes(volume, kind), buffer(volume)
    {
    }

    // False when the tree could not be read whole.
    bool run(const unsigned char* mdb);

private:
    // A node to visit on a level, and the key its parent holds for it (none
    // for the root).
    struct level_entry {
        uint32_t node;
        std::vector<unsigned char> parent_key;
        uint32_t parent;
    };
    // The nodes read on one level, in key order, with their links.
    struct level_chain {
        std::vector<uint32_t> order;
        std::vector<uint32_t> forward, backward;
        std::vector<unsigned char> previous_key; // last key of the level so far
    };

    bool header_usable(const unsigned char* mdb);
    bool check_empty_tree();
    std::vector<level_entry> walk_level(const std::vector<level_entry>& level, unsigned height);
    const unsigned char* read_entry(const level_entry& entry, unsigned height);
    void take_records(const level_entry& entry, const unsigned char* n, unsigned height, level_chain& chain,
                      std::vector<level_entry>& below);
    void check_links(const level_chain& chain, unsigned height);
    void check_leaf_ends(const level_chain& chain);
    std::vector<bool> read_map();
    void check_map();
    void report(volume_problem problem)
    {
        problem.tree = kind;
        problems.add(std::move(problem));
    }
    void fail(volume_problem problem)
    {
        report(std::move(problem));
        sound = false;
    }

    problem_list& problems;
    const tree_kind kind;
    const unsigned char* header;
    std::vector<leaf_record>& leaves;
    btree::node_io nodes;
    btree::node_buffer buffer;
    uint32_t node_count = 0;
    std::vector<bool> in_use;
    uint32_t leaf_records = 0;
    bool sound = true;
};

bool tree_walk::header_usable(const unsigned char* mdb)
{
    const unsigned node_size_field = get_be16(header, header::bthNodeSize);
    if (node_size_field != node_size) {
        report({.kind = problem_kind::node_size_wrong, .value = node_size_field});
        return false;
    }
    node_count = get_be32(header, header::bthNNodes);
    const uint32_t file_size = get_be32(mdb, btree::fields_of(kind).file_size);
    if (uint64_t(node_count) * node_size > file_size)
        report({.kind = problem_kind::nodes_beyond_file, .value = node_count, .expected = file_size});
    if (node_count == 0 || node_count > btree::max_checked_nodes) {
        report({.kind = problem_kind::node_count_unusable, .value = node_count});
        return false;
    }
    return true;
}

// A tree without a root has nothing else in its header; a catalog can't be
// without one.
bool tree_walk::check_empty_tree()
{
    const unsigned depth = get_be16(header, header::bthDepth);
    const uint32_t records = get_be32(header, header::bthNRecs);
    const uint32_t first_leaf = get_be32(header, header::bthFNode);
    const uint32_t last_leaf = get_be32(header, header::bthLNode);
    if (depth != 0 || records != 0 || first_leaf != 0 || last_leaf != 0)
        report({.kind = problem_kind::empty_tree_header,
                .node = first_leaf,
                .other_node = last_leaf,
                .value = depth,
                .count = records});
    if (kind == tree_kind::catalog)
        fail({.kind = problem_kind::catalog_empty});
    check_map();
    return sound;
}

bool tree_walk::run(const unsigned char* mdb)
{
    if (!header_usable(mdb))
        return false;
    in_use.assign(node_count, false);
    in_use[0] = true;
    const unsigned depth = get_be16(header, header::bthDepth);
    const uint32_t root = get_be32(header, header::bthRoot);
    if (root == 0)
        return check_empty_tree();
    if (depth == 0 || depth > btree::max_levels) {
        report({.kind = problem_kind::depth_unusable, .node = root, .value = depth});
        return false;
    }
    std::vector<level_entry> level{{root, {}, 0}};
    for (unsigned height = depth; height >= 1 && !level.empty(); --height) {
        std::vector<level_entry> below = walk_level(level, height);
        if (height != 1 && below.empty())
            break;
        level = std::move(below);
    }
    const uint32_t record_total = get_be32(header, header::bthNRecs);
    if (leaf_records != record_total)
        report({.kind = problem_kind::leaf_records_wrong, .value = record_total, .expected = leaf_records});
    check_map();
    return sound;
}

// Visits the nodes of one level in key order; the entries for the level
// below.
std::vector<tree_walk::level_entry> tree_walk::walk_level(const std::vector<level_entry>& level, unsigned height)
{
    std::vector<level_entry> below;
    level_chain chain;
    for (const level_entry& entry : level)
        if (const unsigned char* n = read_entry(entry, height))
            take_records(entry, n, height, chain, below);
    check_links(chain, height);
    if (height == 1)
        check_leaf_ends(chain);
    return below;
}

// Reads the entry's node and checks it is one the level can hold; null (and
// the problem reported) when its records can't be used.
const unsigned char* tree_walk::read_entry(const level_entry& entry, unsigned height)
{
    const uint32_t node = entry.node;
    if (node == 0 || node >= node_count) {
        fail({.kind = problem_kind::child_outside_tree, .node = entry.parent, .other_node = node});
        return nullptr;
    }
    if (in_use[node]) {
        fail({.kind = problem_kind::node_reached_twice, .node = node});
        return nullptr;
    }
    in_use[node] = true;
    unsigned char* n = buffer.get();
    const btree::node_state state = n ? nodes.read(node, n, btree::layout::packed) : btree::node_state::unreadable;
    if (state == btree::node_state::unreadable) {
        fail({.kind = problem_kind::node_unreadable, .node = node});
        return nullptr;
    }
    const unsigned expected_type = height == 1 ? node::type_leaf : node::type_index;
    if (btree::node_type(n) != expected_type) {
        fail({.kind = problem_kind::node_kind_wrong, .node = node, .value = btree::node_type(n), .expected = expected_type});
        return nullptr;
    }
    if (btree::node_height(n) != height)
        report({.kind = problem_kind::node_height_wrong, .node = node, .value = btree::node_height(n), .expected = height});
    if (state == btree::node_state::damaged) {
        fail({.kind = problem_kind::node_malformed, .node = node});
        return nullptr;
    }
    if (btree::record_count(n) == 0)
        fail({.kind = problem_kind::node_empty, .node = node});
    return n;
}

// The node's records: in order after the level's keys so far, the first
// one equal to the key its parent holds for the node; leaf records are
// kept, index records give the level below.
void tree_walk::take_records(const level_entry& entry, const unsigned char* n, unsigned height, level_chain& chain,
                             std::vector<level_entry>& below)
{
    const uint32_t node = entry.node;
    chain.order.push_back(node);
    chain.forward.push_back(btree::forward_link(n));
    chain.backward.push_back(btree::backward_link(n));
    const unsigned count = btree::record_count(n);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* record = btree::record_key(n, i);
        const unsigned size = btree::record_size(n, i);
        if (!chain.previous_key.empty() && btree::compare_keys(kind, chain.previous_key.data(), record) >= 0)
            fail({.kind = problem_kind::key_out_of_order,
                  .node = node,
                  .record = i,
                  .key = key_of(record, size),
                  .other_key = chain.previous_key});
        if (i == 0 && !entry.parent_key.empty() && !btree::keys_identical(kind, entry.parent_key.data(), record))
            fail({.kind = problem_kind::index_key_wrong,
                  .node = entry.parent,
                  .other_node = node,
                  .key = entry.parent_key,
                  .other_key = key_of(record, size)});
        chain.previous_key = key_of(record, size);
        if (height == 1) {
            leaves.push_back({std::vector<unsigned char>(record, record + size), node});
            ++leaf_records;
        } else {
            const unsigned key_bytes = btree::key_span(record[0]);
            below.push_back({get_be32(record, key_bytes), std::vector<unsigned char>(record, record + key_bytes), node});
        }
    }
}

// The level's chain: each node linked to its neighbours in key order.
void tree_walk::check_links(const level_chain& chain, unsigned height)
{
    const std::vector<uint32_t>& order = chain.order;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const uint32_t want_back = i > 0 ? order[i - 1] : 0;
        const uint32_t want_forward = i + 1 < order.size() ? order[i + 1] : 0;
        if (chain.backward[i] != want_back)
            fail({.kind = problem_kind::back_link_wrong,
                  .node = order[i],
                  .level = height,
                  .value = chain.backward[i],
                  .expected = want_back});
        if (chain.forward[i] != want_forward)
            fail({.kind = problem_kind::forward_link_wrong,
                  .node = order[i],
                  .level = height,
                  .value = chain.forward[i],
                  .expected = want_forward});
    }
}

void tree_walk::check_leaf_ends(const level_chain& chain)
{
    if (chain.order.empty())
        return;
    const uint32_t first_leaf = get_be32(header, header::bthFNode);
    const uint32_t last_leaf = get_be32(header, header::bthLNode);
    if (first_leaf != chain.order.front())
        report({.kind = problem_kind::first_leaf_wrong, .value = first_leaf, .expected = chain.order.front()});
    if (last_leaf != chain.order.back())
        report({.kind = problem_kind::last_leaf_wrong, .value = last_leaf, .expected = chain.order.back()});
}

// The map bits of every node: the header node's map record, then the map
// nodes chained from the header node. Empty when the map can't be read
// whole (the problem reported); map nodes read are counted as in use.
std::vector<bool> tree_walk::read_map()
{
    std::vector<bool> marked(node_count, false);
    const unsigned char* header_bits = header + header::map_record;
    for (uint32_t node = 0; node < header::map_nodes; ++node) {
        const bool bit = bit_map::in_use(header_bits, node);
        if (node < node_count)
            marked[node] = bit;
        else if (bit) {
            report({.kind = problem_kind::map_bit_beyond_nodes, .node = node, .value = node_count});
            break;
        }
    }
    uint32_t first = header::map_nodes;
    uint32_t map_node = btree::forward_link(header);
    bool beyond_reported = false;
    while (map_node != 0) {
        if (map_node >= node_count || !buffer || nodes.read_map(map_node, buffer.get()) != btree::node_state::sound) {
            report({.kind = problem_kind::map_node_unusable, .node = map_node});
            return {};
        }
        // A map node is no other node of the tree, and the chain meets it
        // once (a chain that comes back would go on for ever).
        if (in_use[map_node]) {
            report({.kind = problem_kind::node_reached_twice, .node = map_node});
            return {};
        }
        in_use[map_node] = true;
        const unsigned char* bits = btree::record_key(buffer.get(), 0);
        const unsigned bit_count = btree::record_size(buffer.get(), 0) * 8;
        for (unsigned i = 0; i < bit_count; ++i) {
            const bool bit = bit_map::in_use(bits, i);
            if (first + i < node_count)
                marked[first + i] = bit;
            else if (bit && !beyond_reported) {
                report({.kind = problem_kind::map_bit_beyond_nodes, .node = first + i, .value = node_count});
                beyond_reported = true;
            }
        }
        first += bit_count;
        map_node = btree::forward_link(buffer.get());
    }
    if (first < node_count) {
        report({.kind = problem_kind::map_too_short, .value = first, .expected = node_count});
        return {};
    }
    return marked;
}

// The map against the nodes the walk reached, and bthFree against the map.
void tree_walk::check_map()
{
    const std::vector<bool> marked = read_map();
    if (marked.empty())
        return;
    uint32_t marked_count = 0;
    std::vector<uint32_t> unmarked, stray;
    for (uint32_t node = 0; node < node_count; ++node) {
        if (marked[node])
            ++marked_count;
        if (in_use[node] && !marked[node])
            unmarked.push_back(node);
        if (!in_use[node] && marked[node])
            stray.push_back(node);
    }
    for (uint32_t node : unmarked)
        report({.kind = problem_kind::node_free_in_map, .node = node});
    for (uint32_t node : stray)
        report({.kind = problem_kind::node_marked_unused, .node = node});
    const uint32_t free_nodes = get_be32(header, header::bthFree);
    if (free_nodes != node_count - marked_count)
        report({.kind = problem_kind::free_nodes_wrong, .value = free_nodes, .expected = node_count - marked_count});
}

} // namespace

bool check_tree(mac_volume& volume, problem_list& problems, tree_kind kind, const unsigned char* header,
                const unsigned char* mdb, std::vector<leaf_record>& leaves)
{
    tree_walk walk(volume, problems, kind, header, leaves);
    return walk.run(mdb);
}

} // namespace volume_check_detail
