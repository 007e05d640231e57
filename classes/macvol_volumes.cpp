// The volume table, volume selection, partition-relative sectors and
// allocation blocks, mounting and writing the mount buffers back.
#include <cstdio>
#include <cstring>

#include "classes/macvol.h"

vol_entry* mac_volume::vol_header = nullptr;
int mac_volume::num_vols = 0;

namespace {

// Units the scan probes: BIOS drives 0-255, CD-ROM letters 256-281, ASPI
// host adapters and targets 512-575; everything up to 767 is asked.
constexpr unsigned last_unit = 767;

// A Mac partition map rarely has more than a few dozen entries; a disk whose
// every sector carries "PM" must not make the scan read it end to end.
constexpr unsigned max_map_entries = 1024;

constexpr const char volume_suffix[] = " <VOLUME>";
constexpr const char diskette_name[] = " : <VOLUME>";

void free_entries(vol_entry*& head)
{
    while (head != nullptr) {
        vol_entry* next = head->next;
        delete head;
        head = next;
    }
}

// drVN: a length byte and up to 27 characters. A damaged length byte above 27
// is cut to 27, so the display name always fits its field.
void volume_display_name(const unsigned char* mdb, char* out)
{
    unsigned length = mdb[hfs::mdb::drVN];
    if (length > hfs::max_volume_name_length)
        length = hfs::max_volume_name_length;
    std::memcpy(out, mdb + hfs::mdb::drVN + 1, length);
    out[length] = '\0';
    std::strcat(out, volume_suffix);
}

} // namespace

mac_volume::mac_volume()
    : mdb(nullptr), bitmap(nullptr), cat_header(nullptr), ext_header(nullptr), first_block_sector(0),
      sectors_per_block(0), block_size(0), partition_start(0), mounted(0), cur_node(0), cur_record(0),
      node_buf(nullptr), path_depth(0), chain_mark(0), chain_power(1), chain_length(0), chain_moves(0)
{
    volume_name[0] = '\0';
    std::memset(path_record, 0, sizeof path_record);
    std::memset(path_node, 0, sizeof path_node);
    node_buf = get_buffer(hfs::node_size);
}

mac_volume::~mac_volume()
{
    if (node_buf != nullptr)
        free_buffer(node_buf);
    node_buf = nullptr;
    free_entries(vol_header);
    num_vols = 0;
    if (mounted)
        release_mount_buffers();
}

void mac_volume::release_mount_buffers()
{
    unsigned char** buffers[] = {&mdb, &bitmap, &cat_header, &ext_header};
    for (unsigned char** buffer : buffers) {
        if (*buffer != nullptr)
            free_buffer(*buffer);
        *buffer = nullptr;
    }
    catalog_map.reset();
    extents_map.reset();
    mounted = 0;
}

bool mac_volume::append_volume(unsigned unit_number, unsigned long start, const char* name)
{
    vol_entry* entry = new vol_entry{};
    entry->unit = unit_number;
    entry->partition_start = start;
    std::snprintf(entry->name, sizeof entry->name, "%s", name);
    entry->next = nullptr;
    vol_entry** tail = &vol_header;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = entry;
    ++num_vols;
    return true;
}

void mac_volume::get_devices()
{
    look_for_aspi_once();
    free_entries(vol_header);
    num_vols = 0;
    disk_buffer map_sector(*this, hfs::sector_size);
    disk_buffer mdb_sector(*this, hfs::sector_size);
    if (!map_sector || !mdb_sector)
        return;
    for (unsigned unit_number = 0; unit_number <= last_unit; ++unit_number) {
        const unsigned type = set_unit(unit_number);
        if (type == drive_types::diskette_1440k)
            list_diskette(unit_number);
        else if (type == drive_types::bios_hard_disk || type == drive_types::cdrom || type == drive_types::aspi_disk)
            list_partitions(unit_number, map_sector.get(), mdb_sector.get());
    }
}

void mac_volume::list_diskette(unsigned unit_number)
{
    // The drive is listed whatever its diskette holds: it is read when the
    // volume is selected.
    char name[sizeof(vol_entry::name)];
    std::strcpy(name, diskette_name);
    name[0] = char('A' + unit_number);
    append_volume(unit_number, 0, name);
}

void mac_volume::list_partitions(unsigned unit_number, unsigned char* map_sector, unsigned char* mdb_sector)
{
    // Absolute sectors: the disk layer's own read, no partition offset.
    if (disk::read_sectors(0, 1, map_sector) != 0 && disk::read_sectors(0, 1, map_sector) != 0)
        return;
    if (get_be16(map_sector, hfs::ddm::sbSig) != hfs::signature_ddm)
        return;
    if (disk::read_sectors(1, 1, map_sector) != 0)
        return;

    const uint16_t map_signature = get_be16(map_sector, hfs::pm::pmSig);
    if (map_signature == hfs::signature_ts) {
        // Old-style map: 12-byte entries from offset 2 until a pdSize of 0,
        // and never past the end of sector 1.
        for (unsigned i = 0; i < hfs::ts::max_entries; ++i) {
            const unsigned entry = hfs::ts::first_entry + i * hfs::ts::entry_size;
            if (get_be32(map_sector, entry + hfs::ts::pdSize) == 0)
                break;
            // The MDB read reuses its own buffer; map_sector stays.
            list_hfs_partition(unit_number, get_be32(map_sector, entry + hfs::ts::pdStart), mdb_sector);
        }
    } else if (map_signature == hfs::signature_pm) {
        // New-style map: one entry a sector from sector 1 on, for as long as
        // each carries "PM".
        for (unsigned long k = 1; k <= max_map_entries; ++k) {
            list_hfs_partition(unit_number, get_be32(map_sector, hfs::pm::pmPyPartStart), mdb_sector);
            if (disk::read_sectors(k + 1, 1, map_sector) != 0)
                break;
            if (get_be16(map_sector, hfs::pm::pmSig) != hfs::signature_pm)
                break;
        }
    }
}

void mac_volume::list_hfs_partition(unsigned unit_number, unsigned long start, unsigned char* mdb_sector)
{
    // The read goes through our read_sectors, which adds partition_start.
    partition_start = start;
    if (read_sectors(hfs::mdb_sector, 1, mdb_sector) != 0)
        return;
    if (get_be16(mdb_sector, hfs::mdb::drSigWord) != hfs::signature_hfs)
        return;
    char name[sizeof(vol_entry::name)];
    volume_display_name(mdb_sector, name);
    append_volume(unit_number, start, name);
}

int mac_volume::num_volumes() { return num_vols; }

int mac_volume::set_volume(int n)
{
    if (n < 0 || n >= num_vols)
        return 0;
    vol_entry* entry = vol_header;
    for (int i = 0; i < n && entry != nullptr; ++i)
        entry = entry->next;
    if (entry == nullptr)
        return 0;
    const unsigned type = set_unit(entry->unit);
    if (type == 0)
        return 0;
    std::memcpy(volume_name, entry->name, sizeof volume_name);
    partition_start = entry->partition_start;
    return int(type);
}

char* mac_volume::vol_name() { return volume_name; }

char* mac_volume::vol_name(int n)
{
    if (n < 0 || n >= num_vols)
        return nullptr;
    vol_entry* entry = vol_header;
    for (int i = 0; i < n && entry != nullptr; ++i)
        entry = entry->next;
    return entry != nullptr ? entry->name : nullptr;
}

int mac_volume::read_sectors(unsigned long sector, unsigned count, unsigned char* buffer)
{
    return disk::read_sectors(sector + partition_start, count, buffer);
}

int mac_volume::write_sectors(unsigned long sector, unsigned count, unsigned char* buffer)
{
    return disk::write_sectors(sector + partition_start, count, buffer);
}

int mac_volume::read_blocks(unsigned block, unsigned count, unsigned char* buffer)
{
    const uint32_t sector = uint32_t(block) * sectors_per_block + first_block_sector;
    return read_sectors(sector, count * sectors_per_block, buffer);
}

int mac_volume::write_blocks(unsigned block, unsigned count, unsigned char* buffer)
{
    const uint32_t sector = uint32_t(block) * sectors_per_block + first_block_sector;
    return write_sectors(sector, count * sectors_per_block, buffer);
}

int mac_volume::read_vol_info()
{
    if (mounted)
        release_mount_buffers();
    mounted = 0;
    if (!read_master_directory_block()) {
        release_mount_buffers();
        return 0;
    }
    // New IDs are never handed out below 17; the raised value reaches the
    // disk with the next write_vol_info.
    if (get_be32(mdb, hfs::mdb::drNxtCNID) < hfs::first_user_id)
        put_be32(mdb, hfs::mdb::drNxtCNID, hfs::first_user_id);

    const uint32_t allocation_size = get_be32(mdb, hfs::mdb::drAlBlkSiz);
    first_block_sector = get_be16(mdb, hfs::mdb::drAlBlSt);
    block_size = allocation_size;
    sectors_per_block = unsigned(allocation_size / hfs::sector_size);

    const unsigned bitmap_start = get_be16(mdb, hfs::mdb::drVBMSt);
    const unsigned bitmap_sectors = first_block_sector - bitmap_start;
    bitmap = get_buffer(uint32_t(bitmap_sectors) * hfs::sector_size);
    if (bitmap == nullptr) {
        release_mount_buffers();
        return 0;
    }
    if (drive_type < drive_types::aspi_disk)
        find_diskette_sector_order(bitmap);
    if (!read_bitmap_and_tree_headers(bitmap_start, bitmap_sectors)) {
        release_mount_buffers();
        return 0;
    }
    cur_node = 0;
    cur_record = 0;
    path_depth = 0;
    catalog_map.reset();
    extents_map.reset();
    mounted = -1;
    return -1;
}

bool mac_volume::read_master_directory_block()
{
    mdb = get_buffer(hfs::sector_size);
    if (mdb == nullptr)
        return false;
    if (read_sectors(hfs::mdb_sector, 1, mdb) != 0 || get_be16(mdb, hfs::mdb::drSigWord) != hfs::signature_hfs)
        return false;

    // The fields every later sector computation divides or multiplies by.
    // A Master Directory Block that breaks them can't be used: refuse it
    // here rather than divide by zero or run off the bitmap later.
    const uint32_t allocation_size = get_be32(mdb, hfs::mdb::drAlBlkSiz);
    const unsigned bitmap_start = get_be16(mdb, hfs::mdb::drVBMSt);
    const unsigned blocks_start = get_be16(mdb, hfs::mdb::drAlBlSt);
    const unsigned block_count = get_be16(mdb, hfs::mdb::drNmAlBlks);
    const unsigned catalog_blocks = get_be16(mdb, hfs::mdb::drCTExtRec + hfs::ext::xdrNumABlks);
    const unsigned extents_blocks = get_be16(mdb, hfs::mdb::drXTExtRec + hfs::ext::xdrNumABlks);
    return allocation_size != 0 && allocation_size % hfs::sector_size == 0 &&
           allocation_size / hfs::sector_size <= 0xFFFF && blocks_start > bitmap_start &&
           uint32_t(blocks_start - bitmap_start) * hfs::sector_size * 8 >= block_count && catalog_blocks != 0 &&
           extents_blocks != 0;
}

void mac_volume::find_diskette_sector_order(unsigned char* scratch)
{
    // A diskette may have been written in either sector order: try 18
    // sectors a track, heads first (a 1.44 MB PC diskette), by reading
    // sector 17, the last of the first track. If that fails, the diskette
    // holds the other order: 10 sectors a track, all cylinders of head 0
    // before those of head 1. 80 x 2 x 10 = 1600 sectors is the size of an
    // 800K Macintosh diskette, whose own tracks hold 8 to 12 sectors, 10 on
    // average.
    sectors = 18;
    heads_first = -1;
    if (read_sectors(17, 1, scratch) != 0) {
        heads_first = 0;
        sectors = 10;
    }
}

bool mac_volume::read_bitmap_and_tree_headers(unsigned bitmap_start, unsigned bitmap_sectors)
{
    // Unlike the Master Directory Block, the bitmap and the tree headers are
    // written back whole by write_vol_info: a volume whose copies could not
    // be read is not mounted, or the next write would put garbage on disk.
    const unsigned catalog_start = get_be16(mdb, hfs::mdb::drCTExtRec + hfs::ext::xdrStABN);
    const unsigned extents_start = get_be16(mdb, hfs::mdb::drXTExtRec + hfs::ext::xdrStABN);
    bool read_ok = read_sectors(bitmap_start, bitmap_sectors, bitmap) == 0;
    cat_header = get_buffer(hfs::node_size);
    ext_header = get_buffer(hfs::node_size);
    read_ok = read_ok && cat_header != nullptr && ext_header != nullptr;
    read_ok = read_ok && read_sectors(uint32_t(catalog_start) * sectors_per_block + first_block_sector, 1,
                                      cat_header) == 0;
    read_ok = read_ok && read_sectors(uint32_t(extents_start) * sectors_per_block + first_block_sector, 1,
                                      ext_header) == 0;
    return read_ok;
}

int mac_volume::write_vol_info()
{
    if (!mounted)
        return 0;
    if (write_sectors(hfs::mdb_sector, 1, mdb) != 0)
        return 0;
    // The bitmap and both headers are written even when one of them fails,
    // but a failure is reported: the volume on disk no longer matches memory.
    const unsigned bitmap_start = get_be16(mdb, hfs::mdb::drVBMSt);
    bool written = write_sectors(bitmap_start, first_block_sector - bitmap_start, bitmap) == 0;
    // Map nodes before the headers, which may link the first new one.
    written = write_tree_maps() && written;
    const unsigned catalog_start = get_be16(mdb, hfs::mdb::drCTExtRec + hfs::ext::xdrStABN);
    const unsigned extents_start = get_be16(mdb, hfs::mdb::drXTExtRec + hfs::ext::xdrStABN);
    written = write_sectors(uint32_t(catalog_start) * sectors_per_block + first_block_sector, 1, cat_header) == 0 &&
              written;
    written = write_sectors(uint32_t(extents_start) * sectors_per_block + first_block_sector, 1, ext_header) == 0 &&
              written;
    return written ? -1 : 0;
}
