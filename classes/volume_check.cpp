// Consistency check of the mounted volume: both trees node by node, the
// catalog's records against each other, and the allocation of every block.
// Everything is read (nodes through the virtual read_sectors); nothing is
// written, and every offset taken from the volume is checked before use.
#include "classes/volume_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "classes/btree_io.h"
#include "classes/macvol.h"

namespace {

using namespace hfs;
using btree::tree_kind;

// A leaf record copied out of its node.
struct leaf_record {
    std::vector<unsigned char> bytes; // key, then data
    unsigned long node;
};

std::string key_text(tree_kind kind, const unsigned char* key)
{
    std::ostringstream out;
    if (kind == tree_kind::extents) {
        out << "(file " << get_be32(key, extkey::xkrFNum)
            << (key[extkey::xkrFkType] == extkey::resource_fork ? ", resource fork" : ", data fork") << ", block "
            << get_be16(key, extkey::xkrFABN) << ")";
        return out.str();
    }
    out << "(folder " << get_be32(key, catkey::ckrParID) << ", \"";
    unsigned length = std::min<unsigned>(key[catkey::name_length], max_name_length);
    for (unsigned i = 0; i < length; ++i) {
        unsigned char c = key[catkey::ckrCName + i];
        if (c >= 0x20 && c < 0x7F && c != '"')
            out << char(c);
        else
            out << '?';
    }
    out << "\")";
    return out.str();
}

class checker {
public:
    explicit checker(mac_volume& volume) : volume(volume) {}

    std::vector<std::string> run();
    std::vector<std::string> run_tree(tree_kind kind);

private:
    mac_volume& volume;
    const unsigned char* mdb = nullptr;
    std::vector<std::string> problems;
    std::size_t dropped = 0;

    uint32_t block_count = 0;
    uint32_t block_size = 0;
    // Per allocation block: who uses it (index into owner_names + 1, 0 none).
    std::vector<uint32_t> owner;
    std::vector<std::string> owner_names;
    bool bitmap_usable = false;

    std::vector<leaf_record> catalog_records;
    std::vector<leaf_record> extents_records;
    bool catalog_usable = false;
    bool extents_usable = false;

    template <typename... Parts> void report(const Parts&... parts)
    {
        if (problems.size() >= volume_check_max_problems) {
            ++dropped;
            return;
        }
        std::ostringstream out;
        (out << ... << parts);
        problems.push_back(out.str());
    }

    bool check_tree(tree_kind kind, const unsigned char* header, std::vector<leaf_record>& leaves);
    void check_map(tree_kind kind, const unsigned char* header, const std::vector<bool>& in_use);
    bool bitmap_bit(uint32_t block) const;
    void claim(const std::string& what, uint32_t start, uint32_t count);
    uint32_t claim_record(const std::string& what, const unsigned char* record);
    uint32_t claim_overflow(uint32_t file, uint8_t fork, uint32_t first_block, const std::string& what);
    void check_catalog();
    void check_allocation();
};

const char* tree_name(tree_kind kind) { return kind == tree_kind::catalog ? "catalog" : "extents tree"; }

// One tree: walks it level by level from the root, so that each level's
// nodes are known in key order and their links can be compared with it.
bool checker::check_tree(tree_kind kind, const unsigned char* header, std::vector<leaf_record>& leaves)
{
    const char* name = tree_name(kind);
    const unsigned node_size_field = get_be16(header, header::bthNodeSize);
    if (node_size_field != node_size) {
        report(name, ": the node size is ", node_size_field, ", not 512; the tree was not checked");
        return false;
    }
    const uint32_t node_count = get_be32(header, header::bthNNodes);
    const btree::tree_fields& fields = btree::fields_of(kind);
    const uint32_t file_size = get_be32(mdb, fields.file_size);
    if (uint64_t(node_count) * node_size > file_size)
        report(name, ": the header counts ", node_count, " nodes, more than the tree file's ", file_size,
               " bytes hold");
    if (node_count == 0 || node_count > 0x10000) {
        report(name, ": the header counts ", node_count, " nodes; the tree was not checked");
        return false;
    }
    std::vector<bool> in_use(node_count, false);
    in_use[0] = true;

    const unsigned depth = get_be16(header, header::bthDepth);
    const uint32_t root = get_be32(header, header::bthRoot);
    const uint32_t first_leaf = get_be32(header, header::bthFNode);
    const uint32_t last_leaf = get_be32(header, header::bthLNode);
    const uint32_t record_total = get_be32(header, header::bthNRecs);
    bool sound = true;

    if (root == 0) {
        if (depth != 0 || record_total != 0 || first_leaf != 0 || last_leaf != 0)
            report(name, ": the tree is empty (no root) but the header gives depth ", depth, ", ", record_total,
                   " records, first leaf ", first_leaf, " and last leaf ", last_leaf);
        if (kind == tree_kind::catalog) {
            report("catalog: the tree is empty");
            sound = false;
        }
        check_map(kind, header, in_use);
        return sound;
    }
    if (depth == 0 || depth > btree::max_levels) {
        report(name, ": the header gives depth ", depth, " for a tree with root node ", root,
               "; the tree was not checked");
        return false;
    }

    // Each level: the nodes in key order, and the key their parent holds for
    // each (none for the root).
    struct level_entry {
        uint32_t node;
        std::vector<unsigned char> parent_key;
        uint32_t parent;
    };
    std::vector<level_entry> level{{root, {}, 0}};
    btree::node_io nodes(volume, kind);
    btree::node_buffer buffer(volume);
    unsigned char* n = buffer.get();
    if (!n) {
        report(name, ": no memory to read the tree");
        return false;
    }
    uint32_t leaf_records = 0;

    for (unsigned height = depth; height >= 1 && !level.empty(); --height) {
        std::vector<level_entry> below;
        std::vector<uint32_t> order;           // nodes read on this level
        std::vector<uint32_t> forward, backward;
        std::vector<unsigned char> previous_key; // last key of the level so far
        const bool leaf_level = height == 1;
        for (const level_entry& entry : level) {
            const uint32_t node = entry.node;
            if (node == 0 || node >= node_count) {
                report(name, ": node ", entry.parent, " points to node ", node, ", outside the tree file");
                sound = false;
                continue;
            }
            if (in_use[node]) {
                report(name, ": node ", node, " is reached more than once");
                sound = false;
                continue;
            }
            in_use[node] = true;
            const btree::node_state state = nodes.read(node, n, btree::layout::packed);
            if (state == btree::node_state::unreadable) {
                report(name, ": node ", node, " can't be read");
                sound = false;
                continue;
            }
            const unsigned type = btree::node_type(n);
            const unsigned expected_type = leaf_level ? node::type_leaf : node::type_index;
            if (type != expected_type) {
                report(name, ": node ", node, " has kind ", type, " where ",
                       leaf_level ? "a leaf node (255)" : "an index node (0)", " belongs");
                sound = false;
                continue;
            }
            if (btree::node_height(n) != height)
                report(name, ": node ", node, " has height ", unsigned(btree::node_height(n)), " at level ", height);
            if (state == btree::node_state::damaged) {
                report(name, ": node ", node, " has records that are malformed or lie outside the node");
                sound = false;
                continue;
            }
            const unsigned count = btree::record_count(n);
            if (count == 0) {
                report(name, ": node ", node, " holds no records");
                sound = false;
            }
            order.push_back(node);
            forward.push_back(btree::forward_link(n));
            backward.push_back(btree::backward_link(n));

            for (unsigned i = 0; i < count; ++i) {
                const unsigned char* record = n + btree::record_offset(n, i);
                const unsigned size = btree::record_size(n, i);
                if (!previous_key.empty() && btree::compare_keys(kind, previous_key.data(), record) >= 0) {
                    report(name, ": key ", key_text(kind, record), " in node ", node, " does not sort after ",
                           key_text(kind, previous_key.data()));
                    sound = false;
                }
                if (i == 0 && !entry.parent_key.empty() &&
                    !btree::keys_identical(kind, entry.parent_key.data(), record)) {
                    report(name, ": index node ", entry.parent, " holds key ", key_text(kind, entry.parent_key.data()),
                           " for node ", node, ", whose first key is ", key_text(kind, record));
                    sound = false;
                }
                previous_key.assign(record, record + std::min<unsigned>(size, catkey::size));
                if (leaf_level) {
                    leaves.push_back({std::vector<unsigned char>(record, record + size), node});
                    ++leaf_records;
                } else {
                    const uint32_t child = get_be32(record, btree::key_span(record[0]));
                    below.push_back({child, std::vector<unsigned char>(record, record + btree::key_span(record[0])),
                                     node});
                }
            }
        }
        // The level's chain: each node linked to its neighbours in key order.
        for (std::size_t i = 0; i < order.size(); ++i) {
            const uint32_t want_back = i > 0 ? order[i - 1] : 0;
            const uint32_t want_forward = i + 1 < order.size() ? order[i + 1] : 0;
            if (backward[i] != want_back) {
                report(name, ": node ", order[i], " is linked back to node ", backward[i], ", but the node before it at level ",
                       height, " is ", want_back);
                sound = false;
            }
            if (forward[i] != want_forward) {
                report(name, ": node ", order[i], " is linked forward to node ", forward[i], ", but the node after it at level ",
                       height, " is ", want_forward);
                sound = false;
            }
        }
        if (leaf_level && !order.empty()) {
            if (first_leaf != order.front())
                report(name, ": the header gives node ", first_leaf, " as the first leaf, but it is node ", order.front());
            if (last_leaf != order.back())
                report(name, ": the header gives node ", last_leaf, " as the last leaf, but it is node ", order.back());
        }
        if (!leaf_level && below.empty())
            break;
        level = std::move(below);
    }
    if (leaf_records != record_total)
        report(name, ": the header counts ", record_total, " leaf records, the leaves hold ", leaf_records);
    check_map(kind, header, in_use);
    return sound;
}

// The header's map record (and map nodes beyond it) against the nodes the
// walk reached, and bthFree against the map.
void checker::check_map(tree_kind kind, const unsigned char* header, const std::vector<bool>& in_use)
{
    const char* name = tree_name(kind);
    const uint32_t node_count = uint32_t(in_use.size());
    std::vector<bool> marked(node_count, false);
    for (uint32_t node = 0; node < node_count && node < header::map_nodes; ++node)
        marked[node] = (header[header::map_record + node / 8] & (0x80u >> (node % 8))) != 0;
    std::vector<bool> used = in_use;
    if (node_count > header::map_nodes) {
        // The map goes on in map nodes, chained from the header node.
        uint32_t first = header::map_nodes;
        uint32_t map_node = btree::forward_link(header);
        btree::node_io nodes(volume, kind);
        btree::node_buffer buffer(volume);
        unsigned guard = 0;
        while (map_node != 0 && first < node_count && guard++ < node_count) {
            if (map_node >= node_count || !buffer ||
                nodes.read_map(map_node, buffer.get()) != btree::node_state::sound) {
                report(name, ": map node ", map_node, " can't be read or is not a map node");
                return;
            }
            used[map_node] = true;
            const unsigned char* bits = btree::record_key(buffer.get(), 0);
            const unsigned bit_count = btree::record_size(buffer.get(), 0) * 8;
            for (unsigned i = 0; i < bit_count && first + i < node_count; ++i)
                marked[first + i] = (bits[i / 8] & (0x80u >> (i % 8))) != 0;
            first += bit_count;
            map_node = btree::forward_link(buffer.get());
        }
        if (first < node_count) {
            report(name, ": the map records cover ", first, " of its ", node_count, " nodes");
            return;
        }
    }
    uint32_t marked_count = 0;
    std::vector<uint32_t> unmarked, stray;
    for (uint32_t node = 0; node < node_count; ++node) {
        if (marked[node])
            ++marked_count;
        if (used[node] && !marked[node])
            unmarked.push_back(node);
        if (!used[node] && marked[node])
            stray.push_back(node);
    }
    for (uint32_t node : unmarked)
        report(name, ": node ", node, " is in use but free in the map");
    for (uint32_t node : stray)
        report(name, ": node ", node, " is marked in use in the map but belongs to no part of the tree");
    const uint32_t free_nodes = get_be32(header, header::bthFree);
    if (free_nodes != node_count - marked_count)
        report(name, ": the header counts ", free_nodes, " free nodes, the map has ", node_count - marked_count);
}

bool checker::bitmap_bit(uint32_t block) const
{
    return (volume.bitmap_bytes()[block / 8] & (0x80u >> (block % 8))) != 0;
}

void checker::claim(const std::string& what, uint32_t start, uint32_t count)
{
    if (count == 0)
        return;
    if (uint64_t(start) + count > block_count) {
        report(what, ": the extent of ", count, " blocks at block ", start, " lies outside the volume's ",
               block_count, " blocks");
        return;
    }
    owner_names.push_back(what);
    const uint32_t id = uint32_t(owner_names.size());
    bool shared_reported = false, unmarked_reported = false;
    for (uint32_t block = start; block < start + count; ++block) {
        if (owner[block] != 0 && !shared_reported) {
            report("block ", block, " belongs to both ", owner_names[owner[block] - 1], " and ", what);
            shared_reported = true;
        }
        if (owner[block] == 0)
            owner[block] = id;
        if (bitmap_usable && !bitmap_bit(block) && !unmarked_reported) {
            report(what, ": block ", block, " is in use but free in the bitmap");
            unmarked_reported = true;
        }
    }
}

// The three descriptors of an ext_rec; returns the blocks they cover.
uint32_t checker::claim_record(const std::string& what, const unsigned char* record)
{
    uint32_t blocks = 0;
    bool ended = false;
    for (unsigned i = 0; i < ext::descriptors; ++i) {
        const unsigned char* descriptor = record + i * ext::descriptor_size;
        const uint32_t count = get_be16(descriptor, ext::xdrNumABlks);
        // The descriptors are used in order: the fork's blocks are counted
        // from the first one on, so a used one after an unused one is lost.
        if (count != 0 && ended)
            report(what, ": extent ", i + 1, " of an extent record is used after an unused one");
        if (count == 0)
            ended = true;
        claim(what, get_be16(descriptor, ext::xdrStABN), count);
        blocks += count;
    }
    return blocks;
}

// The extents-tree records of one fork, which must follow on from the
// blocks already counted without a gap; returns the fork's total blocks.
uint32_t checker::claim_overflow(uint32_t file, uint8_t fork, uint32_t first_block, const std::string& what)
{
    uint32_t blocks = first_block;
    for (const leaf_record& record : extents_records) {
        const unsigned char* key = record.bytes.data();
        if (get_be32(key, extkey::xkrFNum) != file || key[extkey::xkrFkType] != fork)
            continue;
        const uint32_t start = get_be16(key, extkey::xkrFABN);
        if (get_be16(key + extkey::size, ext::xdrNumABlks) == 0)
            report(what, ": the extents record for block ", start, " is empty");
        if (start != blocks)
            report(what, ": the extents record for block ", start, " follows ", blocks, " blocks");
        blocks = std::max(blocks, start) + claim_record(what, key + extkey::size);
    }
    return blocks;
}

void checker::check_catalog()
{
    struct folder_info {
        uint32_t parent;
        std::vector<unsigned char> key;
        unsigned valence;
        unsigned children = 0;
        bool has_thread = false;
    };
    std::map<uint32_t, folder_info> folders;
    std::set<uint32_t> ids;
    std::map<uint32_t, std::vector<uint32_t>> subfolders;
    std::vector<std::pair<uint32_t, std::vector<unsigned char>>> threads; // folder ID, record
    uint32_t file_count = 0, root_files = 0, root_folders = 0;
    const uint32_t next_id = get_be32(mdb, mdb::drNxtCNID);

    auto take_id = [&](uint32_t id, const unsigned char* key) {
        if (!ids.insert(id).second)
            report("catalog: ID ", id, " of ", key_text(tree_kind::catalog, key), " is used more than once");
        if (id >= next_id)
            report("catalog: ID ", id, " of ", key_text(tree_kind::catalog, key), " is not below the next free ID ",
                   next_id);
    };

    for (const leaf_record& record : catalog_records) {
        const unsigned char* key = record.bytes.data();
        const unsigned data_at = btree::key_span(key[catkey::ckrKeyLen]);
        const unsigned char* data = key + data_at;
        const uint32_t parent = get_be32(key, catkey::ckrParID);
        switch (data[cdr::cdrType]) {
        case cdr::folder_type: {
            const uint32_t id = get_be32(data, dir::dirDirID);
            take_id(id, key);
            folders[id] = {parent, std::vector<unsigned char>(key, key + data_at), get_be16(data, dir::dirVal)};
            subfolders[parent].push_back(id);
            if (parent == root_folder_id)
                ++root_folders;
            break;
        }
        case cdr::file_type: {
            take_id(get_be32(data, fil::filFlNum), key);
            ++file_count;
            if (parent == root_folder_id)
                ++root_files;
            break;
        }
        case cdr::folder_thread_type:
            if (key[catkey::name_length] != 0)
                report("catalog: the thread record ", key_text(tree_kind::catalog, key), " has a name in its key");
            threads.push_back({parent, std::vector<unsigned char>(data, data + record.bytes.size() - data_at)});
            break;
        case cdr::file_thread_type:
            break;
        default:
            report("catalog: record ", key_text(tree_kind::catalog, key), " has unknown type ",
                   unsigned(data[cdr::cdrType]));
        }
    }

    auto root = folders.find(root_folder_id);
    if (root == folders.end() || root->second.parent != root_parent_id)
        report("catalog: there is no root folder (ID 2 inside ID 1)");

    // Every item lies in an existing folder, which counts it.
    for (const leaf_record& record : catalog_records) {
        const unsigned char* key = record.bytes.data();
        const unsigned char* data = key + btree::key_span(key[catkey::ckrKeyLen]);
        const unsigned type = data[cdr::cdrType];
        if (type != cdr::folder_type && type != cdr::file_type)
            continue;
        const uint32_t parent = get_be32(key, catkey::ckrParID);
        if (type == cdr::folder_type && get_be32(data, dir::dirDirID) == root_folder_id)
            continue;
        auto folder = folders.find(parent);
        if (folder == folders.end())
            report("catalog: ", key_text(tree_kind::catalog, key), " lies in folder ", parent, ", which does not exist");
        else
            ++folder->second.children;
    }
    for (const auto& [id, folder] : folders)
        if (folder.children != folder.valence)
            report("catalog: folder ", id, " ", key_text(tree_kind::catalog, folder.key.data()), " has valence ",
                   folder.valence, " but holds ", folder.children, " items");

    // Threads and folders name each other.
    for (const auto& [id, data] : threads) {
        const unsigned length = data[thd::name_length];
        auto folder = folders.find(id);
        if (folder == folders.end()) {
            report("catalog: there is a thread record for folder ", id, ", which does not exist");
            continue;
        }
        if (folder->second.has_thread)
            report("catalog: folder ", id, " has more than one thread record");
        folder->second.has_thread = true;
        const unsigned char* key = folder->second.key.data();
        if (get_be32(data.data(), thd::thdParID) != folder->second.parent || length != key[catkey::name_length] ||
            std::memcmp(data.data() + thd::thdCName, key + catkey::ckrCName, length) != 0)
            report("catalog: the thread record of folder ", id, " names another parent or name than ",
                   key_text(tree_kind::catalog, key));
    }
    for (const auto& [id, folder] : folders)
        if (!folder.has_thread)
            report("catalog: folder ", id, " ", key_text(tree_kind::catalog, folder.key.data()), " has no thread record");

    // Every folder hangs from the root.
    std::set<uint32_t> reached;
    std::vector<uint32_t> pending{root_folder_id};
    while (!pending.empty()) {
        const uint32_t id = pending.back();
        pending.pop_back();
        if (!reached.insert(id).second)
            continue;
        for (uint32_t child : subfolders[id])
            pending.push_back(child);
    }
    for (const auto& [id, folder] : folders)
        if (!reached.count(id))
            report("catalog: folder ", id, " ", key_text(tree_kind::catalog, folder.key.data()),
                   " can't be reached from the root folder");

    const uint32_t folder_count = uint32_t(folders.size()) - (root != folders.end() ? 1 : 0);
    if (get_be32(mdb, mdb::drFilCnt) != file_count)
        report("volume: drFilCnt is ", get_be32(mdb, mdb::drFilCnt), ", the catalog holds ", file_count, " files");
    if (get_be32(mdb, mdb::drDirCnt) != folder_count)
        report("volume: drDirCnt is ", get_be32(mdb, mdb::drDirCnt), ", the catalog holds ", folder_count,
               " folders besides the root");
    if (get_be16(mdb, mdb::drNmRtDirs) != root_folders)
        report("volume: drNmRtDirs is ", get_be16(mdb, mdb::drNmRtDirs), ", the root folder holds ", root_folders,
               " folders");
    if (get_be16(mdb, mdb::drNmFls) != root_files)
        report("volume: drNmFls is ", get_be16(mdb, mdb::drNmFls), ", the root folder holds ", root_files, " files");
}

void checker::check_allocation()
{
    // The extents file describes itself only through the MDB.
    const uint32_t extents_blocks = claim_record("the extents file", mdb + mdb::drXTExtRec);
    if (uint64_t(extents_blocks) * block_size != get_be32(mdb, mdb::drXTFlSize))
        report("volume: drXTFlSize is ", get_be32(mdb, mdb::drXTFlSize), " bytes, the extents file has ",
               extents_blocks, " blocks");
    uint32_t catalog_blocks = claim_record("the catalog file", mdb + mdb::drCTExtRec);
    catalog_blocks = claim_overflow(catalog_file_id, extkey::data_fork, catalog_blocks, "the catalog file");
    if (uint64_t(catalog_blocks) * block_size != get_be32(mdb, mdb::drCTFlSize))
        report("volume: drCTFlSize is ", get_be32(mdb, mdb::drCTFlSize), " bytes, the catalog file has ",
               catalog_blocks, " blocks");

    std::set<std::pair<uint32_t, uint8_t>> known_forks{{catalog_file_id, extkey::data_fork}};
    for (const leaf_record& record : catalog_records) {
        const unsigned char* key = record.bytes.data();
        const unsigned char* data = key + btree::key_span(key[catkey::ckrKeyLen]);
        if (data[cdr::cdrType] != cdr::file_type)
            continue;
        const uint32_t id = get_be32(data, fil::filFlNum);
        struct fork_fields {
            uint8_t fork;
            unsigned extents, logical, physical;
            const char* name;
        };
        for (const fork_fields& f : {fork_fields{extkey::data_fork, fil::filExtRec, fil::filLgLen, fil::filPyLen, "data"},
                                     fork_fields{extkey::resource_fork, fil::filRExtRec, fil::filRLgLen, fil::filRPyLen,
                                                 "resource"}}) {
            const std::string what = std::string("the ") + f.name + " fork of " + key_text(tree_kind::catalog, key);
            known_forks.insert({id, f.fork});
            uint32_t blocks = claim_record(what, data + f.extents);
            blocks = claim_overflow(id, f.fork, blocks, what);
            const uint64_t physical = get_be32(data, f.physical), logical = get_be32(data, f.logical);
            if (physical != uint64_t(blocks) * block_size)
                report(what, ": the physical length is ", physical, " bytes, its extents hold ", blocks, " blocks");
            if (logical > physical)
                report(what, ": the logical length ", logical, " is beyond the physical length ", physical);
        }
    }
    for (const leaf_record& record : extents_records) {
        const unsigned char* key = record.bytes.data();
        if (!known_forks.count({get_be32(key, extkey::xkrFNum), key[extkey::xkrFkType]}))
            report("extents tree: record ", key_text(tree_kind::extents, key), " belongs to no file");
    }

    if (!bitmap_usable)
        return;
    // A locked volume (a CD) may mark blocks that no fork owns: a hybrid
    // CD's other file system lies there. Nothing can allocate on it.
    const bool locked = (get_be16(mdb, mdb::drAtrb) & (mdb::attr_hardware_lock | mdb::attr_software_lock)) != 0;
    uint32_t clear = 0;
    for (uint32_t block = 0; block < block_count; ++block) {
        const bool marked = bitmap_bit(block);
        if (!marked) {
            ++clear;
            continue;
        }
        if (owner[block] != 0 || locked)
            continue;
        uint32_t end = block;
        while (end + 1 < block_count && bitmap_bit(end + 1) && owner[end + 1] == 0)
            ++end;
        if (end == block)
            report("volume: block ", block, " is marked in the bitmap but belongs to nothing");
        else
            report("volume: blocks ", block, " to ", end, " are marked in the bitmap but belong to nothing");
        block = end;
    }
    if (get_be16(mdb, mdb::drFreeBks) != clear)
        report("volume: drFreeBks is ", get_be16(mdb, mdb::drFreeBks), ", the bitmap has ", clear, " free blocks");
}

std::vector<std::string> checker::run()
{
    if (!volume.is_mounted() || volume.mdb_bytes() == nullptr) {
        report("no volume is mounted");
        return problems;
    }
    mdb = volume.mdb_bytes();
    block_count = get_be16(mdb, mdb::drNmAlBlks);
    block_size = uint32_t(volume.allocation_block_size());
    owner.assign(block_count, 0);
    const unsigned bitmap_start = get_be16(mdb, mdb::drVBMSt);
    const unsigned first_block = get_be16(mdb, mdb::drAlBlSt);
    bitmap_usable = volume.bitmap_bytes() != nullptr && first_block > bitmap_start &&
                    uint64_t(block_count + 7) / 8 <= uint64_t(first_block - bitmap_start) * sector_size;
    if (!bitmap_usable)
        report("volume: the bitmap (sectors ", bitmap_start, " to ", first_block, ") can't hold ", block_count,
               " blocks; it was not checked");
    if (block_size == 0 || block_size % sector_size != 0) {
        report("volume: the allocation block size ", block_size, " is not a multiple of 512");
        return problems;
    }

    extents_usable = check_tree(tree_kind::extents, volume.extents_header_bytes(), extents_records);
    catalog_usable = check_tree(tree_kind::catalog, volume.catalog_header_bytes(), catalog_records);
    if (catalog_usable)
        check_catalog();
    if (catalog_usable && extents_usable)
        check_allocation();
    else
        report("volume: the allocation was not checked, since a tree could not be read whole");
    if (dropped != 0)
        problems.push_back("... and " + std::to_string(dropped) + " more problems");
    return problems;
}

std::vector<std::string> checker::run_tree(tree_kind kind)
{
    if (!volume.is_mounted() || volume.mdb_bytes() == nullptr) {
        report("no volume is mounted");
        return problems;
    }
    mdb = volume.mdb_bytes();
    if (kind == tree_kind::catalog)
        check_tree(kind, volume.catalog_header_bytes(), catalog_records);
    else
        check_tree(kind, volume.extents_header_bytes(), extents_records);
    return problems;
}

} // namespace

std::vector<std::string> run_tree_check(mac_volume& volume, bool catalog)
{
    checker check(volume);
    return check.run_tree(catalog ? tree_kind::catalog : tree_kind::extents);
}

std::vector<std::string> run_volume_check(mac_volume& volume)
{
    checker check(volume);
    return check.run();
}
