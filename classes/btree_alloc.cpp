// Node allocation and release for both trees, the one place where a tree's
// nodes are handed out and taken back: the header node's map record, and
// growing the tree file by a clump when no node is free. Everything here
// changes the header node (and, on growth, mdb and bitmap) in memory only;
// write_vol_info puts them on disk.
#include <algorithm>
#include <cstring>

#include "classes/bit_map.h"
#include "classes/btree_node.h"
#include "classes/extent_record.h"
#include "classes/macvol.h"

namespace {

using btree::tree_kind;

// The header node's three records lie at fixed offsets.
constexpr unsigned header_record_offsets[] = {hfs::node::first_record, hfs::header::user_record,
                                              hfs::header::map_record,
                                              hfs::header::map_record + hfs::header::map_record_size};

// Which nodes of a tree are in use: one bit per node, in the header node's
// map record (nodes 0 to 2047). A tree whose map goes on in map nodes is not
// allocated in (btree::tree_may_allocate).
class node_map {
public:
    explicit node_map(unsigned char* header) : bits(header + hfs::header::map_record) {}

    bool in_use(uint32_t node) const { return bit_map::in_use(bits, node); }
    void mark(uint32_t node) { bit_map::mark(bits, node); }
    void clear(uint32_t node) { bit_map::clear(bits, node); }
    // Nodes the map can tell about.
    static constexpr uint32_t reach = btree::max_allocatable_nodes;

    // The first node below `node_count` not in use; no_node when none is.
    unsigned long first_free(uint32_t node_count) const
    {
        for (uint32_t node = 0; node < node_count && node < reach; ++node)
            if (!in_use(node))
                return node;
        return btree::no_node;
    }

private:
    unsigned char* bits;
};

// The tree file's extents in the Master Directory Block: the first unused
// descriptor (3 when all are used) and the blocks of those before it.
struct tree_file_extents {
    unsigned first_unused = hfs::ext::descriptors;
    uint32_t blocks = 0;
};

tree_file_extents survey_extents(const unsigned char* record)
{
    tree_file_extents file;
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        const unsigned count = extent::get(record, i).count_blocks;
        if (count == 0 && file.first_unused == hfs::ext::descriptors)
            file.first_unused = i;
        if (file.first_unused == hfs::ext::descriptors)
            file.blocks += count;
    }
    return file;
}

// Free blocks that follow block `end` without a gap, at most `wanted`.
unsigned free_blocks_after(const unsigned char* bitmap, unsigned total_blocks, unsigned end, unsigned wanted)
{
    unsigned count = 0;
    while (count < wanted && end + count < total_blocks && !bit_map::in_use(bitmap, end + count))
        ++count;
    return count;
}

// Where a clump of the tree file goes: descriptor `descriptor` grows by the
// run (start, length) when `extends`, or takes it as its extent.
struct growth {
    unsigned descriptor = 0;
    unsigned start = 0;
    unsigned length = 0;
    bool extends = false;
};

} // namespace

bool btree::tree_may_allocate(const unsigned char* header)
{
    if (node_type(header) != hfs::node::type_header || forward_link(header) != 0)
        return false;
    if (record_count(header) != 3)
        return false;
    for (unsigned i = 0; i < 4; ++i)
        if (record_offset(header, i) != header_record_offsets[i])
            return false;
    return get_be16(header, hfs::header::bthNodeSize) == hfs::node_size &&
           get_be32(header, hfs::header::bthNNodes) <= max_allocatable_nodes;
}

// Like a Mac (and hfsutils), growth extends the file's last extent when the
// blocks after it are free, so the three extents of the Master Directory
// Block last; otherwise the clump goes into the first unused descriptor,
// and with none left the last extent takes whatever free blocks follow it.
static bool choose_growth(mac_volume& volume, const unsigned char* record, const unsigned char* bitmap,
                          unsigned total_blocks, unsigned first_unused, unsigned wanted, growth& out)
{
    unsigned in_place = 0;
    if (first_unused > 0) {
        const extent::descriptor last = extent::get(record, first_unused - 1);
        in_place = free_blocks_after(bitmap, total_blocks, last.start_block + last.count_blocks,
                                     std::min<unsigned>(wanted, 0xFFFFu - last.count_blocks));
        if (in_place == wanted || (first_unused == hfs::ext::descriptors && in_place > 0)) {
            out = {first_unused - 1, last.start_block + last.count_blocks, in_place, true};
            return true;
        }
    }
    if (first_unused == hfs::ext::descriptors)
        return false;
    out.descriptor = first_unused;
    out.length = volume.allocate(wanted, out.start);
    out.extends = false;
    return out.length != 0;
}

// Grows the tree file by one clump, asking for no more nodes than the map
// record covers. The new nodes are numbered on from bthNNodes, so the
// tree's size fields must agree with its extents first.
bool mac_volume::grow_tree(tree_kind kind)
{
    const btree::tree_fields& fields = btree::fields_of(kind);
    unsigned char* header = tree_header(kind);
    unsigned char* record = mdb + fields.ext_rec;
    const tree_file_extents file = survey_extents(record);
    const uint32_t node_count = get_be32(header, hfs::header::bthNNodes);
    const uint32_t file_size = get_be32(mdb, fields.file_size);
    if (uint64_t(file.blocks) * block_size != file_size || uint64_t(node_count) * hfs::node_size != file_size)
        return false;

    const uint32_t nodes_per_block = uint32_t(block_size / hfs::node_size);
    const uint32_t room_blocks = (node_map::reach - node_count) / nodes_per_block;
    const uint32_t wanted = std::min(uint32_t(get_be32(mdb, fields.clump_size) / block_size) & 0xFFFF, room_blocks);
    growth run;
    if (wanted == 0 || !choose_growth(*this, record, bitmap, get_be16(mdb, hfs::mdb::drNmAlBlks),
                                      file.first_unused, wanted, run))
        return false;
    unsigned char* zeros = get_buffer(block_size);
    if (zeros == nullptr)
        return false;
    std::memset(zeros, 0, block_size);

    extent::descriptor taken = extent::get(record, run.descriptor);
    if (run.extends)
        taken.count_blocks += run.length;
    else
        taken = {run.start, run.length};
    extent::put(record, run.descriptor, taken);
    // The run was free in the bitmap, so marking it can't fail.
    mark_used(run.start, run.length);
    // The new nodes are unused until allocated; a failed zeroing write only
    // leaves stale bytes in free nodes, which are built from scratch.
    for (unsigned i = 0; i < run.length; ++i)
        write_blocks(run.start + i, 1, zeros);
    free_buffer(zeros);
    put_be32(mdb, fields.file_size, file_size + uint32_t(run.length * block_size));
    const uint32_t new_nodes = nodes_per_block * run.length;
    put_be32(header, hfs::header::bthFree, new_nodes);
    put_be32(header, hfs::header::bthNNodes, node_count + new_nodes);
    return true;
}

unsigned long mac_volume::alloc_tree_node(tree_kind kind)
{
    unsigned char* header = tree_header(kind);
    if (!mounted || !btree::tree_may_allocate(header))
        return btree::no_node;
    if (get_be32(header, hfs::header::bthFree) == 0 && !grow_tree(kind))
        return btree::no_node;
    node_map map(header);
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
    node_map map(header);
    // Node 0 is the header itself and is never released.
    if (node == 0 || node >= get_be32(header, hfs::header::bthNNodes) || node >= node_map::reach)
        return;
    if (!map.in_use(uint32_t(node)))
        return;
    map.clear(uint32_t(node));
    put_be32(header, hfs::header::bthFree, get_be32(header, hfs::header::bthFree) + 1);
}

unsigned long mac_volume::alloc_catalog_node() { return alloc_tree_node(tree_kind::catalog); }
unsigned long mac_volume::alloc_extent_node() { return alloc_tree_node(tree_kind::extents); }
void mac_volume::free_catalog_node(unsigned long node) { free_tree_node(tree_kind::catalog, node); }
void mac_volume::free_extent_node(unsigned long node) { free_tree_node(tree_kind::extents, node); }
