// Catalog and extents search, leaf steps and in-place updates.
//
// A search leaves its position behind: the leaf in node_buf, cur_node and
// cur_record, and the index nodes it passed in path_node / path_record.
// Steps and updates start from there, and insertion and deletion start from
// the position of the search that preceded them.
//
// Every node is checked whole when it is read (btree::check_node), every
// descent is bounded by the path arrays, and every walk along the leaf chain
// stops at a node it has already entered (Brent's cycle detection) or after
// bthNNodes leaves: a damaged tree gives the failure results, never a hang.
#include <cstring>

#include "classes/btree_io.h"
#include "classes/macvol.h"

namespace {

// A catalog name handed to a search: zero-terminated, up to 31 characters.
// Longer strings are compared whole and so match no record.
constexpr unsigned max_search_name = 255;

unsigned name_length(const unsigned char* name)
{
    if (name == nullptr)
        return 0;
    unsigned length = 0;
    while (length < max_search_name && name[length] != 0)
        ++length;
    return length;
}

} // namespace

struct mac_volume::search_key {
    btree::tree_kind kind;
    // Catalog.
    uint32_t parent;
    const unsigned char* name;
    unsigned name_length;
    // Extents.
    uint8_t fork;
    uint32_t file;
    uint16_t start;
};

// The volume and a saved position name their fields alike: one copy serves
// both ways.
template <typename From, typename To> void mac_volume::position_guard::copy_fields(const From& from, To& to)
{
    to.cur_node = from.cur_node;
    to.cur_record = from.cur_record;
    std::memcpy(to.path_record, from.path_record, sizeof to.path_record);
    std::memcpy(to.path_node, from.path_node, sizeof to.path_node);
    to.path_depth = from.path_depth;
    to.chain_mark = from.chain_mark;
    to.chain_power = from.chain_power;
    to.chain_length = from.chain_length;
    to.chain_moves = from.chain_moves;
}

mac_volume::position_guard::position_guard(mac_volume& v) : volume(v)
{
    copy_fields(v, saved);
    std::memcpy(saved.node, v.node_buf, hfs::node_size);
}

mac_volume::position_guard::~position_guard()
{
    copy_fields(saved, volume);
    std::memcpy(volume.node_buf, saved.node, hfs::node_size);
}

int mac_volume::compare_at(const unsigned char* node, unsigned record, const search_key& sought) const
{
    const unsigned char* key = btree::record_key(node, record);
    if (sought.kind == btree::tree_kind::catalog)
        return btree::compare_catalog_key(key, sought.parent, sought.name, sought.name_length);
    return btree::compare_extent_key(key, sought.fork, sought.file, sought.start);
}

// Descends from the root to the leaf where the key is or would be; a
// search_results value.
int mac_volume::descend(const search_key& sought)
{
    if (!mounted || node_buf == nullptr)
        return search_results::unreadable;
    const uint32_t root = get_be32(tree_header(sought.kind), hfs::header::bthRoot);
    if (root == 0)
        return search_results::unreadable;
    path_depth = 0;
    cur_record = 0;
    cur_node = root;
    if (!read_tree_node(sought.kind, cur_node, node_buf)) {
        cur_node = 0;
        return search_results::unreadable;
    }
    while (btree::node_type(node_buf) == hfs::node::type_index) {
        // The leaf needs the last entry of the path arrays.
        if (path_depth >= int(btree::max_levels) - 1) {
            cur_node = 0;
            return search_results::unreadable;
        }
        // Record 0 is never compared: it is taken when no later one qualifies.
        const unsigned count = btree::record_count(node_buf);
        unsigned record = 1;
        while (record < count && compare_at(node_buf, record, sought) <= 0)
            ++record;
        path_record[path_depth] = record;
        path_node[path_depth] = cur_node;
        ++path_depth;
        cur_node = btree::child_node(node_buf, record - 1);
        if (!read_tree_node(sought.kind, cur_node, node_buf)) {
            cur_node = 0;
            return search_results::unreadable;
        }
    }
    const unsigned count = btree::record_count(node_buf);
    unsigned record = 0;
    int order = 1;
    while (record < count && (order = compare_at(node_buf, record, sought)) < 0)
        ++record;
    cur_record = record;
    path_record[path_depth] = record;
    path_node[path_depth] = cur_node;
    start_chain();
    return record < count && order == 0 ? search_results::found : search_results::not_found;
}

btree::tree_path mac_volume::search_path() const
{
    btree::tree_path path;
    path.depth = path_depth;
    for (int i = 0; i <= path_depth && i < int(btree::max_levels); ++i) {
        path.node[i] = path_node[i];
        path.record[i] = path_record[i];
    }
    return path;
}

void mac_volume::start_chain()
{
    chain_mark = cur_node;
    chain_power = 1;
    chain_length = 0;
    chain_moves = 0;
}

// Moves to the next leaf that holds records, following ndFLink. false (and
// cur_node 0) at the end of the chain, on a node that can't be read or is
// not a leaf, and when the chain comes back to a leaf it already passed.
bool mac_volume::next_leaf(btree::tree_kind kind)
{
    const uint32_t limit = get_be32(tree_header(kind), hfs::header::bthNNodes);
    while (true) {
        const uint32_t next = btree::forward_link(node_buf);
        if (next == 0 || next == chain_mark || next == cur_node || chain_moves >= limit) {
            cur_node = 0;
            return false;
        }
        ++chain_moves;
        if (++chain_length == chain_power) {
            chain_mark = next;
            chain_power *= 2;
            chain_length = 0;
        }
        if (!read_tree_node(kind, next, node_buf) || btree::node_type(node_buf) != hfs::node::type_leaf) {
            cur_node = 0;
            return false;
        }
        cur_node = next;
        cur_record = 0;
        if (btree::record_count(node_buf) > 0)
            return true;
    }
}

int mac_volume::find_catalog_node(unsigned long parent, unsigned char* name, cat_key*& key, unsigned char*& data)
{
    search_key sought{};
    sought.kind = btree::tree_kind::catalog;
    sought.parent = uint32_t(parent);
    sought.name = name;
    sought.name_length = name_length(name);
    const int result = descend(sought);
    if (result != search_results::found)
        return result;
    copy_catalog_record(key, data);
    return search_results::found;
}

// Hands out the key and data of the record at the position. The node passed
// check_node, so key and data lie inside it. Plain new, as macvol.h says.
void mac_volume::copy_catalog_record(cat_key*& key, unsigned char*& data)
{
    const unsigned char* record = btree::record_key(node_buf, cur_record);
    key = new cat_key{};
    const unsigned key_bytes = btree::key_span(record[hfs::catkey::ckrKeyLen]);
    std::memcpy(key->bytes, record, key_bytes < hfs::catkey::size ? key_bytes : hfs::catkey::size);
    const unsigned char* source = node_buf + btree::data_offset(node_buf, cur_record);
    const unsigned length = btree::catalog_data_length(source);
    data = nullptr;
    if (length != 0) {
        data = new unsigned char[length];
        std::memcpy(data, source, length);
    }
}

void mac_volume::copy_extent_record(ext_key*& key, ext_rec*& rec)
{
    key = new ext_key{};
    rec = new ext_rec{};
    std::memcpy(key->bytes, btree::record_key(node_buf, cur_record), hfs::extkey::size);
    std::memcpy(rec->bytes, node_buf + btree::data_offset(node_buf, cur_record), hfs::ext::record_size);
}

int mac_volume::find_next_catalog_node(cat_key*& key, unsigned char*& data)
{
    if (cur_node == 0 || node_buf == nullptr)
        return step_results::end;
    ++cur_record;
    if (cur_record >= btree::record_count(node_buf) && !next_leaf(btree::tree_kind::catalog))
        return step_results::end;
    copy_catalog_record(key, data);
    return step_results::next;
}

// Writes the node at the position back in place.
int mac_volume::write_current_node(btree::tree_kind kind)
{
    return btree::node_io(*this, kind).write(cur_node, node_buf) ? volume_results::ok : volume_results::failed;
}

int mac_volume::update_catalog_node(unsigned char* data)
{
    if (!mounted || cur_node == 0 || data == nullptr || cur_record >= btree::record_count(node_buf))
        return volume_results::failed;
    // The record's place is not changed, so the new data must fit where the
    // old data is; a longer record would overwrite its neighbour.
    const unsigned length = btree::catalog_data_length(data);
    const unsigned start = btree::data_offset(node_buf, cur_record);
    const unsigned end = btree::record_offset(node_buf, cur_record + 1);
    if (length == 0 || start + length > end)
        return volume_results::failed;
    std::memcpy(node_buf + start, data, length);
    return write_current_node(btree::tree_kind::catalog);
}

int mac_volume::find_extent_node(unsigned char fork, unsigned long file, unsigned start, ext_key*& key,
                                 ext_rec*& rec)
{
    search_key sought{};
    sought.kind = btree::tree_kind::extents;
    sought.fork = fork;
    sought.file = uint32_t(file);
    sought.start = uint16_t(start);
    const int result = descend(sought);
    if (result == search_results::unreadable)
        return result;
    if (cur_record < btree::record_count(node_buf)) {
        copy_extent_record(key, rec);
        return result;
    }
    // After the last record of the leaf: hand back the first record of the
    // next leaf that has one, and keep the position where it is.
    {
        position_guard keep(*this);
        if (next_leaf(btree::tree_kind::extents)) {
            copy_extent_record(key, rec);
            return result;
        }
    }
    // No record follows: a key beyond every file, and an empty record.
    key = new ext_key{};
    rec = new ext_rec{};
    key->bytes[hfs::extkey::xkrKeyLen] = btree::extent_key_length;
    key->bytes[hfs::extkey::xkrFkType] = hfs::extkey::resource_fork;
    put_be32(key->bytes, hfs::extkey::xkrFNum, 0xFFFFFFFFu);
    put_be16(key->bytes, hfs::extkey::xkrFABN, 0);
    return result;
}

int mac_volume::find_next_extent_node(ext_key*& key, ext_rec*& rec)
{
    if (cur_node == 0 || node_buf == nullptr)
        return step_results::end;
    // A search that ended after the last record of its leaf handed back the
    // first record of the next leaf: step over to it first.
    if (cur_record >= btree::record_count(node_buf) && !next_leaf(btree::tree_kind::extents))
        return step_results::end;
    ++cur_record;
    if (cur_record >= btree::record_count(node_buf) && !next_leaf(btree::tree_kind::extents))
        return step_results::end;
    copy_extent_record(key, rec);
    return step_results::next;
}

int mac_volume::update_extent_node(ext_rec* rec)
{
    if (!mounted || cur_node == 0 || rec == nullptr || cur_record >= btree::record_count(node_buf))
        return volume_results::failed;
    std::memcpy(node_buf + btree::data_offset(node_buf, cur_record), rec->bytes, hfs::ext::record_size);
    return write_current_node(btree::tree_kind::extents);
}
