// Writing an empty HFS volume and an Apple partition map.
#include "classes/new_volume.h"

#include <algorithm>
#include <cstring>

#include "classes/bit_map.h"
#include "classes/btree_map.h"
#include "classes/hfs.h"

namespace {

namespace L = new_volume_limits;

// Sectors written per request while clearing the tree files: 16 KiB, well
// inside the 127 sectors one BIOS request can move.
constexpr unsigned clear_chunk_sectors = 32;

// Volume attribute bit 8: the volume was unmounted cleanly (Inside Macintosh:
// Files, drAtrb).
constexpr uint16_t attribute_unmounted = 0x0100;
// A Macintosh starts new volumes with drNxtCNID 16; the IDs below are
// reserved.
constexpr uint32_t first_free_id_on_new_volume = 16;
// The default clump size is four allocation blocks.
constexpr unsigned clump_blocks = 4;
// Each tree file gets one allocation block for every 128 on the volume.
constexpr unsigned blocks_per_tree_block = 128;
// Maximum key lengths stored in the header nodes.
constexpr uint16_t catalog_key_length = 37;
constexpr uint16_t extents_key_length = 7;
// A thread record as a Macintosh stores it: the full 46 bytes, with the name
// in a 32-byte string.
constexpr unsigned thread_record_size = hfs::cdr::thread_area_size;

// Partition map entry status: valid, allocated, readable, writable.
constexpr uint32_t partition_status = 0x00000033;
constexpr unsigned partition_name_size = 32;

// A buffer from the disk layer, returned to it on every path.
class sector_buffer {
public:
    sector_buffer(disk& unit, unsigned long size) : unit_(unit), bytes_(unit.get_buffer(size)), size_(size)
    {
        if (bytes_)
            std::memset(bytes_, 0, size_);
    }
    ~sector_buffer()
    {
        if (bytes_)
            unit_.free_buffer(bytes_);
    }
    sector_buffer(const sector_buffer&) = delete;
    sector_buffer& operator=(const sector_buffer&) = delete;
    unsigned char* get() const { return bytes_; }
    void clear() { std::memset(bytes_, 0, size_); }

private:
    disk& unit_;
    unsigned char* bytes_;
    unsigned long size_;
};

bool write_absolute(disk& unit, unsigned long sector, unsigned count, unsigned char* buffer)
{
    // The disk layer's own operation: absolute sectors of the unit, whatever
    // volume a mac_volume has selected.
    return unit.disk::write_sectors(sector, count, buffer) == 0;
}

// Writes `count` zero sectors from `sector`.
bool clear_sectors(disk& unit, unsigned long sector, unsigned long count)
{
    sector_buffer zeros(unit, clear_chunk_sectors * hfs::sector_size);
    if (!zeros.get())
        return false;
    while (count > 0) {
        unsigned n = unsigned(std::min<unsigned long>(count, clear_chunk_sectors));
        if (!write_absolute(unit, sector, n, zeros.get()))
            return false;
        sector += n;
        count -= n;
    }
    return true;
}

// The first extent descriptor of an ext_rec at `offset`; the other two stay 0.
void put_first_extent(unsigned char* record, unsigned offset, unsigned start_block, unsigned count_blocks)
{
    put_be16(record, offset + hfs::ext::xdrStABN, uint16_t(start_block));
    put_be16(record, offset + hfs::ext::xdrNumABlks, uint16_t(count_blocks));
}

void build_mdb(unsigned char* mdb, const new_volume_layout& layout, const unsigned char* name, unsigned name_length,
               uint32_t mac_date)
{
    namespace M = hfs::mdb;
    put_be16(mdb, M::drSigWord, hfs::signature_hfs);
    put_be32(mdb, M::drCrDate, mac_date);
    put_be32(mdb, M::drLsMod, mac_date);
    put_be16(mdb, M::drAtrb, attribute_unmounted);
    put_be16(mdb, M::drNmFls, 0);
    put_be16(mdb, M::drVBMSt, uint16_t(layout.bitmap_start_sector));
    // The next allocation search starts after the two tree files.
    put_be16(mdb, M::drAllocPtr, uint16_t(2 * layout.tree_blocks));
    put_be16(mdb, M::drNmAlBlks, uint16_t(layout.count_blocks));
    put_be32(mdb, M::drAlBlkSiz, uint32_t(layout.block_size));
    put_be32(mdb, M::drClpSiz, uint32_t(layout.clump_size));
    put_be16(mdb, M::drAlBlSt, uint16_t(layout.first_block_sector));
    put_be32(mdb, M::drNxtCNID, first_free_id_on_new_volume);
    put_be16(mdb, M::drFreeBks, uint16_t(layout.free_blocks));
    mdb[M::drVN] = uint8_t(name_length);
    std::memcpy(mdb + M::drVN + 1, name, name_length);
    put_be32(mdb, M::drXTClpSiz, uint32_t(layout.tree_bytes));
    put_be32(mdb, M::drCTClpSiz, uint32_t(layout.tree_bytes));
    // drNmRtDirs, drFilCnt, drDirCnt, backup date, sequence number, write
    // count, Finder information and cache sizes stay 0.
    put_be32(mdb, M::drXTFlSize, uint32_t(layout.tree_bytes));
    put_first_extent(mdb, M::drXTExtRec, layout.extents_start_block, layout.tree_blocks);
    put_be32(mdb, M::drCTFlSize, uint32_t(layout.tree_bytes));
    put_first_extent(mdb, M::drCTExtRec, layout.catalog_start_block, layout.tree_blocks);
}

// Node 0 of a tree file: the header record, an empty user data record and
// the map record with the nodes in use marked.
void build_header_node(unsigned char* node, uint16_t depth, uint32_t root, uint32_t leaf_records, uint32_t first_leaf,
                       uint32_t last_leaf, uint16_t key_length, uint32_t total_nodes, uint32_t used_nodes,
                       uint32_t first_map_node)
{
    namespace N = hfs::node;
    namespace H = hfs::header;
    put_be32(node, N::ndFLink, first_map_node);
    node[N::ndType] = N::type_header;
    node[N::ndNHeight] = 0;
    put_be16(node, N::ndNRecs, 3);
    put_be16(node, H::bthDepth, depth);
    put_be32(node, H::bthRoot, root);
    put_be32(node, H::bthNRecs, leaf_records);
    put_be32(node, H::bthFNode, first_leaf);
    put_be32(node, H::bthLNode, last_leaf);
    put_be16(node, H::bthNodeSize, uint16_t(hfs::node_size));
    put_be16(node, H::bthKeyLen, key_length);
    put_be32(node, H::bthNNodes, total_nodes);
    put_be32(node, H::bthFree, total_nodes - used_nodes);
    for (uint32_t n = 0; n < used_nodes; ++n)
        bit_map::mark(node + H::map_record, n);
    put_be16(node, N::offset_slot(0), uint16_t(N::first_record));
    put_be16(node, N::offset_slot(1), uint16_t(H::user_record));
    put_be16(node, N::offset_slot(2), uint16_t(H::map_record));
    put_be16(node, N::offset_slot(3), uint16_t(H::map_record + H::map_record_size));
}

// Writes a leaf key (parent, name) at `offset`; returns the offset of the
// record's data (the key padded to an even length).
unsigned put_leaf_key(unsigned char* node, unsigned offset, uint32_t parent, const unsigned char* name,
                      unsigned name_length)
{
    namespace K = hfs::catkey;
    node[offset + K::ckrKeyLen] = uint8_t(K::name_length + name_length);
    node[offset + K::ckrResrv1] = 0;
    put_be32(node, offset + K::ckrParID, parent);
    node[offset + K::name_length] = uint8_t(name_length);
    if (name_length > 0)
        std::memcpy(node + offset + K::ckrCName, name, name_length);
    unsigned key_bytes = K::ckrCName + name_length;
    return offset + key_bytes + (key_bytes & 1);
}

// Node 1 of the catalog: one leaf with the root folder record (key: parent 1,
// the volume name) and its thread (key: parent 2, empty name), in key order.
void build_catalog_leaf(unsigned char* node, const unsigned char* name, unsigned name_length, uint32_t mac_date)
{
    namespace N = hfs::node;
    namespace C = hfs::cdr;
    node[N::ndType] = N::type_leaf;
    node[N::ndNHeight] = 1;
    put_be16(node, N::ndNRecs, 2);

    unsigned folder_key = N::first_record;
    unsigned folder = put_leaf_key(node, folder_key, hfs::root_parent_id, name, name_length);
    node[folder + C::cdrType] = C::folder_type;
    put_be32(node, folder + hfs::dir::dirDirID, hfs::root_folder_id);
    put_be32(node, folder + hfs::dir::dirCrDat, mac_date);
    put_be32(node, folder + hfs::dir::dirMdDat, mac_date);

    unsigned thread_key = folder + C::folder_size;
    unsigned thread = put_leaf_key(node, thread_key, hfs::root_folder_id, nullptr, 0);
    node[thread + C::cdrType] = C::folder_thread_type;
    put_be32(node, thread + hfs::thd::thdParID, hfs::root_parent_id);
    node[thread + hfs::thd::name_length] = uint8_t(name_length);
    std::memcpy(node + thread + hfs::thd::thdCName, name, name_length);

    put_be16(node, N::offset_slot(0), uint16_t(folder_key));
    put_be16(node, N::offset_slot(1), uint16_t(thread_key));
    put_be16(node, N::offset_slot(2), uint16_t(thread + thread_record_size));
}

void put_partition_entry(unsigned char* entry, uint32_t map_entries, uint32_t start, uint32_t count,
                         const char* name, const char* type)
{
    namespace P = hfs::pm;
    put_be16(entry, P::pmSig, hfs::signature_pm);
    put_be32(entry, P::pmMapBlkCnt, map_entries);
    put_be32(entry, P::pmPyPartStart, start);
    put_be32(entry, P::pmPartBlkCnt, count);
    std::memcpy(entry + P::pmPartName, name, std::min<size_t>(std::strlen(name), partition_name_size));
    std::memcpy(entry + P::pmParType, type, std::min<size_t>(std::strlen(type), partition_name_size));
    put_be32(entry, P::pmLgDataStart, 0);
    put_be32(entry, P::pmDataCnt, count);
    put_be32(entry, P::pmPartStatus, partition_status);
}

} // namespace

int plan_new_volume(unsigned long volume_sectors, new_volume_layout& layout)
{
    if (volume_sectors < L::min_sectors)
        return new_volume_results::too_small;
    if (volume_sectors >= L::max_sectors)
        return new_volume_results::too_large;

    // Sectors outside the allocation blocks: boot blocks and the MDB before
    // the bitmap, the alternate MDB and the reserved last sector after them.
    const unsigned long overhead = L::bitmap_start + 2;

    // The smallest allocation block (a multiple of 512) that keeps the block
    // count within 16 bits. The bitmap is sized for the blocks that would fit
    // without it, which is never fewer than the blocks that fit with it.
    unsigned spb = 1;
    unsigned long bitmap_sectors = 0, blocks = 0;
    for (;; ++spb) {
        unsigned long upper = (volume_sectors - overhead) / spb;
        bitmap_sectors = (upper + hfs::sector_size * 8 - 1) / (hfs::sector_size * 8);
        blocks = (volume_sectors - overhead - bitmap_sectors) / spb;
        if (blocks <= L::max_blocks)
            break;
    }

    layout = {};
    layout.volume_sectors = volume_sectors;
    layout.sectors_per_block = spb;
    layout.block_size = spb * hfs::sector_size;
    layout.bitmap_start_sector = L::bitmap_start;
    layout.bitmap_sectors = unsigned(bitmap_sectors);
    layout.first_block_sector = unsigned(L::bitmap_start + bitmap_sectors);
    layout.count_blocks = unsigned(blocks);
    layout.clump_size = clump_blocks * layout.block_size;

    // Tree files: one block in 128 of the volume, as hformat sizes them;
    // their clump (drXTClpSiz, drCTClpSiz) is the same size.
    unsigned long tree_blocks = blocks / blocks_per_tree_block;
    // At least room for the catalog's header node and its first leaf.
    unsigned long min_tree_blocks = (2 + spb - 1) / spb;
    tree_blocks = std::max(tree_blocks, min_tree_blocks);
    layout.tree_blocks = unsigned(tree_blocks);
    layout.tree_bytes = tree_blocks * layout.block_size;
    layout.tree_nodes = layout.tree_bytes / hfs::node_size;
    layout.map_nodes = unsigned(btree::map_nodes_needed(uint32_t(layout.tree_nodes)));
    layout.extents_start_block = 0;
    layout.catalog_start_block = unsigned(tree_blocks);
    layout.free_blocks = unsigned(blocks - 2 * tree_blocks);
    return new_volume_results::ok;
}

bool valid_volume_name(const unsigned char* name, unsigned name_length)
{
    if (name_length < 1 || name_length > hfs::max_volume_name_length)
        return false;
    return std::find(name, name + name_length, ':') == name + name_length;
}

int write_new_volume(disk& unit, unsigned long start_sector, unsigned long volume_sectors,
                     const unsigned char* name, unsigned name_length, uint32_t mac_date)
{
    if (!valid_volume_name(name, name_length))
        return new_volume_results::bad_name;
    new_volume_layout layout;
    if (int planned = plan_new_volume(volume_sectors, layout); planned != new_volume_results::ok)
        return planned;

    sector_buffer sector(unit, hfs::sector_size);
    if (!sector.get())
        return new_volume_results::no_memory;
    auto put = [&](unsigned long volume_sector, unsigned char* bytes) {
        return write_absolute(unit, start_sector + volume_sector, 1, bytes);
    };
    const int failed = new_volume_results::write_failed;

    // Boot blocks (zero: not a startup disk) and a cleared MDB first, so the
    // old volume's signature is gone before anything else changes.
    if (!clear_sectors(unit, start_sector, L::bitmap_start))
        return failed;

    // Volume bitmap: the two tree files are in use.
    const unsigned used_blocks = 2 * layout.tree_blocks;
    for (unsigned s = 0; s < layout.bitmap_sectors; ++s) {
        sector.clear();
        const unsigned first_bit = s * hfs::sector_size * 8;
        for (unsigned bit = 0; bit < hfs::sector_size * 8; ++bit) {
            if (first_bit + bit >= used_blocks)
                break;
            bit_map::mark(sector.get(), bit);
        }
        if (!put(layout.bitmap_start_sector + s, sector.get()))
            return failed;
    }

    // Both tree files: cleared, then their first nodes.
    const unsigned long extents_sector =
        layout.first_block_sector + layout.extents_start_block * (unsigned long)layout.sectors_per_block;
    const unsigned long catalog_sector =
        layout.first_block_sector + layout.catalog_start_block * (unsigned long)layout.sectors_per_block;
    if (!clear_sectors(unit, start_sector + extents_sector, layout.tree_nodes) ||
        !clear_sectors(unit, start_sector + catalog_sector, layout.tree_nodes))
        return failed;

    // Map nodes first, then the header nodes that link them. The nodes in
    // use (header, root leaf, map nodes) all lie below 2048, in the header's
    // own map record.
    const uint32_t nodes = uint32_t(layout.tree_nodes);
    const uint32_t map_nodes = layout.map_nodes;
    constexpr uint32_t extents_first_map = 1, catalog_first_map = 2;
    for (uint32_t i = 0; i < map_nodes; ++i) {
        btree::build_map_node(sector.get());
        const bool last = i + 1 == map_nodes;
        put_be32(sector.get(), hfs::node::ndFLink, last ? 0 : extents_first_map + i + 1);
        if (!put(extents_sector + extents_first_map + i, sector.get()))
            return failed;
        put_be32(sector.get(), hfs::node::ndFLink, last ? 0 : catalog_first_map + i + 1);
        if (!put(catalog_sector + catalog_first_map + i, sector.get()))
            return failed;
    }
    sector.clear();
    build_header_node(sector.get(), 0, 0, 0, 0, 0, extents_key_length, nodes, 1 + map_nodes,
                      map_nodes ? extents_first_map : 0);
    if (!put(extents_sector, sector.get()))
        return failed;
    sector.clear();
    build_header_node(sector.get(), 1, 1, 2, 1, 1, catalog_key_length, nodes, 2 + map_nodes,
                      map_nodes ? catalog_first_map : 0);
    if (!put(catalog_sector, sector.get()))
        return failed;
    sector.clear();
    build_catalog_leaf(sector.get(), name, name_length, mac_date);
    if (!put(catalog_sector + 1, sector.get()))
        return failed;

    // The last sector is reserved; the one before it holds the alternate
    // MDB; the MDB itself goes last.
    sector.clear();
    if (!put(volume_sectors - 1, sector.get()))
        return failed;
    build_mdb(sector.get(), layout, name, name_length, mac_date);
    if (!put(volume_sectors - 2, sector.get()))
        return failed;
    if (!put(hfs::mdb_sector, sector.get()))
        return failed;
    return new_volume_results::ok;
}

int write_partition_map(disk& unit, unsigned long disk_sectors, unsigned long& volume_start,
                        unsigned long& volume_sectors)
{
    if (disk_sectors < L::partition_start + L::min_sectors)
        return new_volume_results::too_small;
    if (disk_sectors - L::partition_start >= L::max_sectors)
        return new_volume_results::too_large;

    sector_buffer sector(unit, hfs::sector_size);
    if (!sector.get())
        return new_volume_results::no_memory;
    const int failed = new_volume_results::write_failed;
    const uint32_t hfs_sectors = uint32_t(disk_sectors - L::partition_start);

    // The map's sectors past its two entries are cleared first, so that no
    // old "PM" sector continues the map.
    if (!clear_sectors(unit, 3, L::map_sectors - 2))
        return failed;

    put_partition_entry(sector.get(), 2, 1, uint32_t(L::map_sectors), "Apple", "Apple_partition_map");
    if (!write_absolute(unit, 1, 1, sector.get()))
        return failed;
    sector.clear();
    put_partition_entry(sector.get(), 2, uint32_t(L::partition_start), hfs_sectors, "MacOS", "Apple_HFS");
    if (!write_absolute(unit, 2, 1, sector.get()))
        return failed;

    // Driver Descriptor Map: block size and count of the device, no drivers.
    sector.clear();
    put_be16(sector.get(), hfs::ddm::sbSig, hfs::signature_ddm);
    put_be16(sector.get(), hfs::ddm::sbBlkSize, uint16_t(hfs::sector_size));
    put_be32(sector.get(), hfs::ddm::sbBlkCount, uint32_t(disk_sectors));
    if (!write_absolute(unit, 0, 1, sector.get()))
        return failed;

    volume_start = L::partition_start;
    volume_sectors = hfs_sectors;
    return new_volume_results::ok;
}
