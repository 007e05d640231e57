// Tree nodes: node number to volume sector, reading a node, and handing out
// and taking back node numbers through the header node's map record,
// growing the tree file by a clump when no node is free. Allocation changes
// the header (and, on growth, mdb and bitmap) in memory only; write_vol_info
// puts them on disk.
#include <algorithm>
#include <cstring>

#include "classes/macvol.h"

namespace {

constexpr unsigned long no_sector = 0xFFFFFFFFul;
constexpr unsigned long no_node = 0xFFFFFFFFul;

// The header node's three records lie at fixed offsets.
constexpr unsigned header_record_offsets[] = {hfs::node::first_record, hfs::header::user_record,
                                              hfs::header::map_record,
                                              hfs::header::map_record + hfs::header::map_record_size};

bool map_bit(const unsigned char* header, uint32_t node)
{
    return (header[hfs::header::map_record + node / 8] & (0x80u >> (node % 8))) != 0;
}

} // namespace

unsigned char* mac_volume::tree_header(btree::tree_kind kind) const
{
    return kind == btree::tree_kind::catalog ? cat_header : ext_header;
}

// Node n is the n-th sector of the tree file: fork block n / sectors_per_block,
// sector n % sectors_per_block inside it. The fork's first three extents are
// in the Master Directory Block; the catalog's further extents are records
// of file 4's data fork in the extents tree. The extents file's own nodes all
// lie within its three descriptors (it can't describe itself).
unsigned long mac_volume::tree_node_sector(btree::tree_kind kind, unsigned long node)
{
    if (!mounted || sectors_per_block == 0)
        return no_sector;
    const btree::tree_fields& fields = btree::fields_of(kind);
    uint32_t block = uint32_t(node / sectors_per_block);
    const uint32_t offset = uint32_t(node % sectors_per_block);
    auto sector_of = [&](uint32_t allocation_block) {
        return (unsigned long)(uint32_t(allocation_block * sectors_per_block + offset + first_block_sector));
    };
    // Walks one ext_rec; true with `found` set when the block lies in it.
    auto walk = [&](const unsigned char* record, uint32_t& found) {
        for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
            const unsigned char* descriptor = record + i * hfs::ext::descriptor_size;
            const uint32_t length = get_be16(descriptor, hfs::ext::xdrNumABlks);
            if (block < length) {
                found = get_be16(descriptor, hfs::ext::xdrStABN) + block;
                return true;
            }
            block -= length;
        }
        return false;
    };
    // Node numbers are 32-bit on disk; anything wider names no node.
    if ((uint64_t(node) >> 32) != 0)
        return no_sector;
    uint32_t allocation_block = 0;
    if (walk(mdb + fields.ext_rec, allocation_block))
        return sector_of(allocation_block);
    if (kind == btree::tree_kind::extents || node_buf == nullptr)
        return no_sector;

    // The extents search runs on this object's position: keep the caller's.
    position_guard keep(*this);
    ext_key* key = nullptr;
    ext_rec* rec = nullptr;
    int result = find_extent_node(hfs::extkey::data_fork, fields.file_id, 0, key, rec);
    if (result == -2)
        return no_sector;
    unsigned long sector = no_sector;
    while (true) {
        const bool ours = get_be32(key->bytes, hfs::extkey::xkrFNum) == fields.file_id &&
                          key->bytes[hfs::extkey::xkrFkType] == hfs::extkey::data_fork;
        if (ours && walk(rec->bytes, allocation_block))
            sector = sector_of(allocation_block);
        delete key;
        delete rec;
        key = nullptr;
        rec = nullptr;
        if (!ours || sector != no_sector)
            break;
        if (find_next_extent_node(key, rec) != -1)
            break;
    }
    delete key;
    delete rec;
    return sector;
}

unsigned long mac_volume::get_catalog_block(unsigned long node)
{
    return tree_node_sector(btree::tree_kind::catalog, node);
}

unsigned long mac_volume::get_extent_block(unsigned long node)
{
    return tree_node_sector(btree::tree_kind::extents, node);
}

// Reads an index or leaf node and checks it whole; a node that is damaged,
// unmapped or unreadable gives false.
bool mac_volume::read_tree_node(btree::tree_kind kind, unsigned long node, unsigned char* buffer)
{
    if (node == 0)
        return false; // node 0 is the header, never an index or leaf node
    const unsigned long sector = tree_node_sector(kind, node);
    if (sector == no_sector)
        return false;
    if (read_sectors(sector, 1, buffer) != 0)
        return false;
    return btree::check_node(buffer, kind);
}

// Allocation works on the header node's map record alone (nodes 0 to 2047).
// A tree with map nodes, another node size or a header that is not laid
// out as a header node is refused: allocating in it would corrupt it.
bool mac_volume::tree_can_allocate(btree::tree_kind kind) const
{
    if (!mounted)
        return false;
    const unsigned char* header = tree_header(kind);
    if (btree::node_type(header) != hfs::node::type_header || btree::forward_link(header) != 0)
        return false;
    if (btree::record_count(header) != 3)
        return false;
    for (unsigned i = 0; i < 4; ++i)
        if (btree::record_offset(header, i) != header_record_offsets[i])
            return false;
    return get_be16(header, hfs::header::bthNodeSize) == hfs::node_size &&
           get_be32(header, hfs::header::bthNNodes) <= hfs::header::map_nodes;
}

// Free blocks that follow block `end` without a gap, at most `wanted`.
unsigned mac_volume::free_blocks_after(unsigned end, unsigned wanted) const
{
    const unsigned total = get_be16(mdb, hfs::mdb::drNmAlBlks);
    unsigned count = 0;
    while (count < wanted && end + count < total &&
           (bitmap[(end + count) / 8] & (0x80u >> ((end + count) % 8))) == 0)
        ++count;
    return count;
}

// Grows the tree file by one clump. Like a Mac (and hfsutils), it extends the
// file's last extent when the blocks after it are free, so the three extents
// of the Master Directory Block last; otherwise the clump goes into the first
// unused descriptor, and with none left the last extent takes whatever free
// blocks follow it. The new nodes are numbered on from bthNNodes, so the
// tree's size fields must agree with its extents first.
bool mac_volume::grow_tree(btree::tree_kind kind)
{
    const btree::tree_fields& fields = btree::fields_of(kind);
    unsigned char* header = tree_header(kind);
    unsigned char* record = mdb + fields.ext_rec;
    unsigned free_descriptor = hfs::ext::descriptors;
    uint32_t file_blocks = 0;
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        const unsigned length = get_be16(record + i * hfs::ext::descriptor_size, hfs::ext::xdrNumABlks);
        if (length == 0 && free_descriptor == hfs::ext::descriptors)
            free_descriptor = i;
        if (free_descriptor == hfs::ext::descriptors)
            file_blocks += length;
    }
    const uint32_t node_count = get_be32(header, hfs::header::bthNNodes);
    const uint32_t file_size = get_be32(mdb, fields.file_size);
    if (uint64_t(file_blocks) * block_size != file_size || uint64_t(node_count) * hfs::node_size != file_size)
        return false;

    // Ask for a clump, but never for more nodes than the map record covers.
    const uint32_t nodes_per_block = uint32_t(block_size / hfs::node_size);
    const uint32_t room_blocks = (hfs::header::map_nodes - node_count) / nodes_per_block;
    uint32_t wanted = uint32_t(get_be32(mdb, fields.clump_size) / block_size) & 0xFFFF;
    if (wanted > room_blocks)
        wanted = room_blocks;
    if (wanted == 0)
        return false;
    // The last extent in use, and how far it can grow in place.
    unsigned char* last = nullptr;
    unsigned in_place = 0;
    if (free_descriptor > 0) {
        last = record + (free_descriptor - 1) * hfs::ext::descriptor_size;
        const unsigned last_length = get_be16(last, hfs::ext::xdrNumABlks);
        const unsigned end = get_be16(last, hfs::ext::xdrStABN) + last_length;
        in_place = free_blocks_after(end, std::min<unsigned>(wanted, 0xFFFFu - last_length));
    }
    unsigned start = 0;
    unsigned length = 0;
    unsigned char* descriptor = nullptr;
    if (last != nullptr && (in_place == wanted || (free_descriptor == hfs::ext::descriptors && in_place > 0))) {
        start = get_be16(last, hfs::ext::xdrStABN) + get_be16(last, hfs::ext::xdrNumABlks);
        length = in_place;
        descriptor = last;
    } else if (free_descriptor < hfs::ext::descriptors) {
        length = allocate(wanted, start);
        descriptor = record + free_descriptor * hfs::ext::descriptor_size;
    }
    if (length == 0)
        return false;
    unsigned char* zeros = get_buffer(block_size);
    if (zeros == nullptr)
        return false;
    std::memset(zeros, 0, block_size);

    if (descriptor == last) {
        put_be16(descriptor, hfs::ext::xdrNumABlks, uint16_t(get_be16(descriptor, hfs::ext::xdrNumABlks) + length));
    } else {
        put_be16(descriptor, hfs::ext::xdrStABN, uint16_t(start));
        put_be16(descriptor, hfs::ext::xdrNumABlks, uint16_t(length));
    }
    mark_used(start, length);
    // The new nodes are unused until allocated; a failed zeroing write only
    // leaves stale bytes in free nodes, which are built from scratch.
    for (unsigned i = 0; i < length; ++i)
        write_blocks(start + i, 1, zeros);
    free_buffer(zeros);
    put_be32(mdb, fields.file_size, file_size + uint32_t(length * block_size));
    const uint32_t new_nodes = nodes_per_block * length;
    put_be32(header, hfs::header::bthFree, new_nodes);
    put_be32(header, hfs::header::bthNNodes, node_count + new_nodes);
    return true;
}

unsigned long mac_volume::alloc_tree_node(btree::tree_kind kind)
{
    if (!tree_can_allocate(kind))
        return no_node;
    unsigned char* header = tree_header(kind);
    if (get_be32(header, hfs::header::bthFree) == 0 && !grow_tree(kind))
        return no_node;
    const uint32_t node_count = get_be32(header, hfs::header::bthNNodes);
    for (uint32_t node = 0; node < node_count && node < hfs::header::map_nodes; ++node) {
        if (map_bit(header, node))
            continue;
        header[hfs::header::map_record + node / 8] |= uint8_t(0x80u >> (node % 8));
        const uint32_t free_nodes = get_be32(header, hfs::header::bthFree);
        put_be32(header, hfs::header::bthFree, free_nodes == 0 ? 0 : free_nodes - 1);
        return node;
    }
    return no_node;
}

void mac_volume::free_tree_node(btree::tree_kind kind, unsigned long node)
{
    if (!mounted)
        return;
    unsigned char* header = tree_header(kind);
    // Node 0 is the header itself and is never released.
    if (node == 0 || node >= get_be32(header, hfs::header::bthNNodes) || node >= hfs::header::map_nodes)
        return;
    if (!map_bit(header, uint32_t(node)))
        return;
    header[hfs::header::map_record + node / 8] &= uint8_t(~(0x80u >> (node % 8)));
    put_be32(header, hfs::header::bthFree, get_be32(header, hfs::header::bthFree) + 1);
}

unsigned long mac_volume::alloc_catalog_node() { return alloc_tree_node(btree::tree_kind::catalog); }
unsigned long mac_volume::alloc_extent_node() { return alloc_tree_node(btree::tree_kind::extents); }
void mac_volume::free_catalog_node(unsigned long node) { free_tree_node(btree::tree_kind::catalog, node); }
void mac_volume::free_extent_node(unsigned long node) { free_tree_node(btree::tree_kind::extents, node); }
