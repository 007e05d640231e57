// Tree nodes: node number to volume sector, and reading a node for the
// search. Node allocation and release are in btree_alloc.cpp.
#include "classes/btree_io.h"
#include "classes/extent_record.h"
#include "classes/macvol.h"
#include "classes/search_copy.h"

unsigned char* mac_volume::tree_header(btree::tree_kind kind) const
{
    return kind == btree::tree_kind::catalog ? cat_header : ext_header;
}

namespace {

// Finds fork block `block` in the three descriptors of an ext_rec: true
// with `found` set to its allocation block; otherwise `block` is lowered
// by the blocks the record covers, for the next record.
bool find_in_record(const unsigned char* record, uint32_t& block, uint32_t& found)
{
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        const extent::descriptor d = extent::get(record, i);
        if (block < d.count_blocks) {
            found = d.start_block + block;
            return true;
        }
        block -= d.count_blocks;
    }
    return false;
}

} // namespace

// Node n is the n-th sector of the tree file: fork block n / sectors_per_block,
// sector n % sectors_per_block inside it. The fork's first three extents are
// in the Master Directory Block; the catalog's further extents are records
// of file 4's data fork in the extents tree. The extents file's own nodes all
// lie within its three descriptors (it can't describe itself).
unsigned long mac_volume::tree_node_sector(btree::tree_kind kind, unsigned long node)
{
    // Node numbers are 32-bit on disk; anything wider names no node.
    if (!mounted || sectors_per_block == 0 || (uint64_t(node) >> 32) != 0)
        return btree::no_sector;
    const btree::tree_fields& fields = btree::fields_of(kind);
    uint32_t block = uint32_t(node / sectors_per_block);
    const uint32_t offset = uint32_t(node % sectors_per_block);
    auto sector_of = [&](uint32_t allocation_block) {
        return (unsigned long)(uint32_t(allocation_block * sectors_per_block + offset + first_block_sector));
    };
    uint32_t allocation_block = 0;
    if (find_in_record(mdb + fields.ext_rec, block, allocation_block))
        return sector_of(allocation_block);
    if (kind == btree::tree_kind::extents || node_buf == nullptr)
        return btree::no_sector;

    // The extents search runs on this object's position: keep the caller's.
    position_guard keep(*this);
    extent_copy found;
    if (find_extent_node(hfs::extkey::data_fork, fields.file_id, 0, found.key, found.data) ==
        search_results::unreadable)
        return btree::no_sector;
    // The tree file's records follow each other in key order; the walk
    // ends at the first record of another file or fork.
    while (get_be32(found.key->bytes, hfs::extkey::xkrFNum) == fields.file_id &&
           found.key->bytes[hfs::extkey::xkrFkType] == hfs::extkey::data_fork) {
        if (find_in_record(found.data->bytes, block, allocation_block))
            return sector_of(allocation_block);
        found.clear();
        if (find_next_extent_node(found.key, found.data) != step_results::next)
            break;
    }
    return btree::no_sector;
}

unsigned long mac_volume::get_catalog_block(unsigned long node)
{
    return tree_node_sector(btree::tree_kind::catalog, node);
}

unsigned long mac_volume::get_extent_block(unsigned long node)
{
    return tree_node_sector(btree::tree_kind::extents, node);
}

// Reads an index or leaf node for the search and checks it whole; a node
// that is damaged, unmapped or unreadable gives false.
bool mac_volume::read_tree_node(btree::tree_kind kind, unsigned long node, unsigned char* buffer)
{
    return btree::node_io(*this, kind).read(node, buffer) == btree::node_state::sound;
}
