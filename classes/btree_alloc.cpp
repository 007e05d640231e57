// Node allocation and release for both trees, the one place where a tree's
// nodes are handed out and taken back: the tree's map (the header node's
// map record and the map nodes chained to it, btree_map.h), and growing the
// tree file by a clump when no node is free. Everything here changes the
// header node, the map nodes' copies (and, on growth, mdb and bitmap) in
// memory only; write_vol_info puts them on disk. The one exception is a
// catalog file that grows beyond the three extents of the Master Directory
// Block: its new extent is a record of the extents tree, written at once.
#include <algorithm>
#include <cstring>

#include "classes/bit_map.h"
#include "classes/btree_io.h"
#include "classes/btree_map.h"
#include "classes/btree_node.h"
#include "classes/extent_record.h"
#include "classes/macvol.h"
#include "classes/search_copy.h"

namespace {

using btree::tree_kind;

// The header node's three records lie at fixed offsets.
constexpr unsigned header_record_offsets[] = {hfs::node::first_record, hfs::header::user_record,
                                              hfs::header::map_record,
                                              hfs::header::map_record + hfs::header::map_record_size};

// Free blocks that follow block `end` without a gap, at most `wanted`.
unsigned free_blocks_after(const unsigned char* bitmap, unsigned total_blocks, unsigned end, unsigned wanted)
{
    unsigned count = 0;
    while (count < wanted && end + count < total_blocks && !bit_map::in_use(bitmap, end + count))
        ++count;
    return count;
}

// The first unused descriptor of an ext_rec (3 when all are used).
unsigned first_unused_descriptor(const unsigned char* record)
{
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i)
        if (extent::get(record, i).count_blocks == 0)
            return i;
    return hfs::ext::descriptors;
}

// The blocks an ext_rec's descriptors cover, up to the first unused one.
uint32_t record_blocks(const unsigned char* record)
{
    uint32_t blocks = 0;
    for (unsigned i = 0; i < first_unused_descriptor(record); ++i)
        blocks += extent::get(record, i).count_blocks;
    return blocks;
}

} // namespace

bool btree::tree_may_allocate(const unsigned char* header)
{
    if (node_type(header) != hfs::node::type_header)
        return false;
    if (record_count(header) != 3)
        return false;
    for (unsigned i = 0; i < 4; ++i)
        if (record_offset(header, i) != header_record_offsets[i])
            return false;
    return get_be16(header, hfs::header::bthNodeSize) == hfs::node_size &&
           get_be32(header, hfs::header::bthNNodes) <= max_tree_nodes;
}

btree::map_chain& mac_volume::tree_map(tree_kind kind)
{
    return kind == tree_kind::catalog ? catalog_map : extents_map;
}

// Where the tree file's extents are now: the record that holds its last
// extent (the Master Directory Block's, or for the catalog its last record
// in the extents tree) and the file's blocks in all.
struct mac_volume::tree_file_end {
    unsigned char record[hfs::ext::record_size] = {};
    bool in_extents_tree = false;
    unsigned record_start = 0; // xkrFABN of that record
    uint32_t blocks = 0;
};

bool mac_volume::find_tree_file_end(tree_kind kind, tree_file_end& end)
{
    const btree::tree_fields& fields = btree::fields_of(kind);
    std::memcpy(end.record, mdb + fields.ext_rec, hfs::ext::record_size);
    end.blocks = record_blocks(end.record);
    if (kind == tree_kind::extents || first_unused_descriptor(end.record) < hfs::ext::descriptors ||
        get_be32(ext_header, hfs::header::bthRoot) == 0)
        return true;
    // The catalog's further extents: records of file 4's data fork, in key
    // order, each starting where the one before ends.
    position_guard keep(*this);
    extent_copy found;
    if (find_extent_node(hfs::extkey::data_fork, fields.file_id, 0, found.key, found.data) ==
        search_results::unreadable)
        return false;
    while (get_be32(found.key->bytes, hfs::extkey::xkrFNum) == fields.file_id &&
           found.key->bytes[hfs::extkey::xkrFkType] == hfs::extkey::data_fork) {
        const unsigned start = get_be16(found.key->bytes, hfs::extkey::xkrFABN);
        if (start != end.blocks)
            return false;
        std::memcpy(end.record, found.data->bytes, hfs::ext::record_size);
        end.in_extents_tree = true;
        end.record_start = start;
        end.blocks += record_blocks(end.record);
        found.clear();
        if (find_next_extent_node(found.key, found.data) != step_results::next)
            break;
    }
    return true;
}

// Like a Mac (and hfsutils), growth extends the file's last extent when the
// blocks after it are free, so the extents last; otherwise the clump goes
// into the next unused descriptor. With the record's three descriptors in
// use, the last extent takes whatever free blocks follow it; only when none
// do does the catalog take a new record in the extents tree. The extents
// file can't go beyond the three descriptors of the Master Directory Block
// (it would have to describe itself).
bool mac_volume::choose_growth(tree_kind kind, const tree_file_end& end, unsigned wanted, growth& out)
{
    const unsigned used = first_unused_descriptor(end.record);
    out = {};
    out.record_start = end.record_start;
    out.in_extents_tree = end.in_extents_tree;
    std::memcpy(out.record, end.record, hfs::ext::record_size);
    unsigned in_place = 0;
    if (used > 0) {
        const extent::descriptor last = extent::get(end.record, used - 1);
        in_place = free_blocks_after(bitmap, get_be16(mdb, hfs::mdb::drNmAlBlks),
                                     last.start_block + last.count_blocks,
                                     std::min<unsigned>(wanted, 0xFFFFu - last.count_blocks));
        const bool last_resort = used == hfs::ext::descriptors;
        if (in_place == wanted || (last_resort && in_place > 0)) {
            out.start = last.start_block + last.count_blocks;
            out.length = in_place;
            extent::put(out.record, used - 1, {last.start_block, last.count_blocks + in_place});
            return true;
        }
    }
    if (used == hfs::ext::descriptors && kind == tree_kind::extents)
        return false;
    out.length = allocate(wanted, out.start);
    if (out.length == 0)
        return false;
    if (used < hfs::ext::descriptors) {
        extent::put(out.record, used, {out.start, out.length});
    } else {
        // A new record in the extents tree, starting at the file's end.
        std::memset(out.record, 0, hfs::ext::record_size);
        extent::put(out.record, 0, {out.start, out.length});
        out.in_extents_tree = true;
        out.new_record = true;
        out.record_start = end.blocks;
    }
    return true;
}

// Stores the grown extent record where it belongs: the Master Directory
// Block in memory, or the catalog's record in the extents tree (updated in
// place, or a new record). False when the extents tree refused or a write
// failed; nothing is changed then.
bool mac_volume::store_growth(tree_kind kind, const growth& run)
{
    const btree::tree_fields& fields = btree::fields_of(kind);
    if (!run.in_extents_tree) {
        std::memcpy(mdb + fields.ext_rec, run.record, hfs::ext::record_size);
        return true;
    }
    // The extents tree's search position is this object's: keep the caller's.
    position_guard keep(*this);
    ext_key key{};
    key.bytes[hfs::extkey::xkrKeyLen] = btree::extent_key_length;
    key.bytes[hfs::extkey::xkrFkType] = hfs::extkey::data_fork;
    put_be32(key.bytes, hfs::extkey::xkrFNum, fields.file_id);
    put_be16(key.bytes, hfs::extkey::xkrFABN, uint16_t(run.record_start));
    ext_rec record{};
    std::memcpy(record.bytes, run.record, hfs::ext::record_size);
    if (run.new_record)
        return insert_extent_node(&key, &record) != volume_results::failed;
    extent_copy found;
    if (find_extent_node(hfs::extkey::data_fork, fields.file_id, run.record_start, found.key, found.data) !=
        search_results::found)
        return false;
    return update_extent_node(&record) != volume_results::failed;
}

// Grows the tree file by one clump. The new nodes are numbered on from
// bthNNodes, so the tree's size fields must agree with its extents first.
// When the map can't tell about every new node, map nodes are taken from
// the start of the new space, linked at the end of the chain and marked in
// use in their own map.
bool mac_volume::grow_tree(tree_kind kind, btree::node_map& map)
{
    const btree::tree_fields& fields = btree::fields_of(kind);
    unsigned char* header = tree_header(kind);
    tree_file_end end;
    if (!find_tree_file_end(kind, end))
        return false;
    const uint32_t node_count = get_be32(header, hfs::header::bthNNodes);
    const uint32_t file_size = get_be32(mdb, fields.file_size);
    if (uint64_t(end.blocks) * block_size != file_size || uint64_t(node_count) * hfs::node_size != file_size)
        return false;

    const uint32_t nodes_per_block = uint32_t(block_size / hfs::node_size);
    const uint32_t room_blocks = (btree::max_tree_nodes - std::min(node_count, btree::max_tree_nodes)) / nodes_per_block;
    const uint32_t wanted = std::min(uint32_t(get_be32(mdb, fields.clump_size) / block_size) & 0xFFFF, room_blocks);
    growth run;
    if (wanted == 0 || !choose_growth(kind, end, wanted, run))
        return false;
    // Marked before the extents tree is changed, so that a node the
    // extents tree takes on the way can't grow its file into these blocks.
    // The run was free in the bitmap, so marking it can't fail.
    mark_used(run.start, run.length);
    if (!store_growth(kind, run)) {
        mark_unused(run.start, run.length);
        return false;
    }
    // The new nodes are unused until allocated; a failed zeroing write only
    // leaves stale bytes in free nodes, which are built from scratch. A
    // buffer of one allocation block (up to 32 KiB) in conventional memory.
    if (unsigned char* zeros = get_buffer(block_size)) {
        std::memset(zeros, 0, block_size);
        for (unsigned i = 0; i < run.length; ++i)
            write_blocks(run.start + i, 1, zeros);
        free_buffer(zeros);
    }
    put_be32(mdb, fields.file_size, file_size + uint32_t(run.length * block_size));
    const uint32_t new_nodes = nodes_per_block * run.length;
    const uint32_t new_count = node_count + new_nodes;
    uint32_t map_nodes = 0;
    while (map.reach() < new_count && map_nodes < new_nodes)
        map.append(node_count + map_nodes++);
    put_be32(header, hfs::header::bthNNodes, new_count);
    for (uint32_t i = 0; i < map_nodes; ++i)
        map.mark(node_count + i);
    put_be32(header, hfs::header::bthFree, get_be32(header, hfs::header::bthFree) + new_nodes - map_nodes);
    return true;
}

unsigned long mac_volume::alloc_tree_node(tree_kind kind)
{
    unsigned char* header = tree_header(kind);
    if (!mounted || !btree::tree_may_allocate(header))
        return btree::no_node;
    btree::node_io nodes(*this, kind);
    btree::node_map map(header, tree_map(kind));
    // A map that tells about fewer nodes than the tree has is damaged.
    if (!map.load(nodes) || map.reach() < get_be32(header, hfs::header::bthNNodes))
        return btree::no_node;
    if (get_be32(header, hfs::header::bthFree) == 0 && !grow_tree(kind, map))
        return btree::no_node;
    const unsigned long node = map.first_free(get_be32(header, hfs::header::bthNNodes));
    // Node 0 is the header node itself: a map that calls it free is damaged,
    // and handing it out would let the header be overwritten.
    if (node == btree::no_node || node == 0)
        return btree::no_node;
    map.mark(uint32_t(node));
    const uint32_t free_nodes = get_be32(header, hfs::header::bthFree);
    put_be32(header, hfs::header::bthFree, free_nodes == 0 ? 0 : free_nodes - 1);
    return node;
}

void mac_volume::free_tree_node(tree_kind kind, unsigned long node)
{
    if (!mounted)
        return;
    unsigned char* header = tree_header(kind);
    btree::node_io nodes(*this, kind);
    btree::node_map map(header, tree_map(kind));
    // Node 0 is the header itself and is never released.
    if (node == 0 || node >= get_be32(header, hfs::header::bthNNodes))
        return;
    if (node >= hfs::header::map_nodes && !map.load(nodes))
        return;
    if (!map.in_use(uint32_t(node)))
        return;
    map.clear(uint32_t(node));
    put_be32(header, hfs::header::bthFree, get_be32(header, hfs::header::bthFree) + 1);
}

btree::tree_room mac_volume::tree_room(tree_kind kind)
{
    using btree::tree_room;
    unsigned char* header = tree_header(kind);
    if (!mounted || !btree::tree_may_allocate(header))
        return tree_room::damaged;
    btree::node_io nodes(*this, kind);
    btree::node_map map(header, tree_map(kind));
    tree_file_end end;
    const btree::tree_fields& fields = btree::fields_of(kind);
    if (!map.load(nodes) || map.reach() < get_be32(header, hfs::header::bthNNodes) || !find_tree_file_end(kind, end) ||
        uint64_t(end.blocks) * block_size != get_be32(mdb, fields.file_size))
        return tree_room::damaged;
    unsigned start = 0;
    if (allocate(1, start) == 0)
        return tree_room::volume_full;
    if (get_be32(mdb, fields.clump_size) / block_size == 0)
        return tree_room::file_full;
    const unsigned used = first_unused_descriptor(end.record);
    if (used < hfs::ext::descriptors)
        return tree_room::can_grow;
    const extent::descriptor last = extent::get(end.record, used - 1);
    if (free_blocks_after(bitmap, get_be16(mdb, hfs::mdb::drNmAlBlks), last.start_block + last.count_blocks, 1) > 0 &&
        last.count_blocks < 0xFFFF)
        return tree_room::can_grow;
    if (kind == tree_kind::extents)
        return tree_room::file_full;
    // The catalog's next extent is a new record of the extents tree, which
    // needs a free node there or room for that tree to grow.
    if (get_be32(ext_header, hfs::header::bthFree) > 0)
        return tree_room::can_grow;
    const tree_room extents = this->tree_room(tree_kind::extents);
    return extents == tree_room::can_grow ? tree_room::can_grow : tree_room::file_full;
}

bool mac_volume::write_tree_maps()
{
    bool written = true;
    for (tree_kind kind : {tree_kind::catalog, tree_kind::extents}) {
        btree::node_io nodes(*this, kind);
        btree::node_map map(tree_header(kind), tree_map(kind));
        written = map.write_changed(nodes) && written;
    }
    return written;
}

unsigned long mac_volume::alloc_catalog_node() { return alloc_tree_node(tree_kind::catalog); }
unsigned long mac_volume::alloc_extent_node() { return alloc_tree_node(tree_kind::extents); }
void mac_volume::free_catalog_node(unsigned long node) { free_tree_node(tree_kind::catalog, node); }
void mac_volume::free_extent_node(unsigned long node) { free_tree_node(tree_kind::extents, node); }
