/*
 * Test helpers over an HFS image held in memory. image_volume serves the engine's sector reads and
 * writes from a byte string, logging every call and failing every call from a chosen call number
 * on. list_catalog and list_extents walk the engine's catalog and extents trees into plain
 * records. check_volume cross-checks those records against the master directory block counters,
 * the allocation bitmap and each fork's lengths. read_whole_fork and write_whole_fork move a fork
 * through one device buffer in chunks, and split_macbinary cuts a MacBinary file into its two
 * forks.
 */
#include "support/macfile_image.h"

#include "support/hfs_tools.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace macfile_test {

bool image_volume::load(const std::string& path)
{
    // An empty result counts as failure, so an empty file fails to load just as a missing one
    // does.
    image = hfs_tools::read_file(path);
    return !image.empty();
}

bool image_volume::save(const std::string& path) const { return hfs_tools::write_file(path, image); }

// The call is logged and numbered before the failure check, so failed calls still appear in reads.
// For example, fail_reads_from_now(2) with read_calls at 5 sets fail_reads_at to 7: calls 5 and 6
// succeed, and call 7 and every later call fail.
int image_volume::read_sectors(unsigned long sector, unsigned count, unsigned char* buffer)
{
    reads.emplace_back(sector, count);
    long call = read_calls++;
    if (fail_reads_at >= 0 && call >= fail_reads_at)
        return 0x04; // sector not found
    // Computed in 64 bits so that a large sector number cannot wrap. A request reaching past the
    // image's end is refused whole, with nothing copied.
    uint64_t offset = uint64_t(sector) * hfs::sector_size, length = uint64_t(count) * hfs::sector_size;
    if (offset + length > image.size())
        return 0x04;
    std::memcpy(buffer, image.data() + offset, length);
    return 0;
}

// Mirrors read_sectors, with its own log, counter and failure limit.
int image_volume::write_sectors(unsigned long sector, unsigned count, unsigned char* buffer)
{
    writes.emplace_back(sector, count);
    long call = write_calls++;
    // 0x04 is the same code read_sectors returns.
    if (fail_writes_at >= 0 && call >= fail_writes_at)
        return 0x04;
    uint64_t offset = uint64_t(sector) * hfs::sector_size, length = uint64_t(count) * hfs::sector_size;
    if (offset + length > image.size())
        return 0x04;
    std::memcpy(image.data() + offset, buffer, length);
    return 0;
}

// drAlBlSt is the sector where allocation block 0 starts. With drAlBlSt 16 and 2048-byte blocks (4
// sectors each), sector 30 gives (30 - 16) / 4 = 3.
unsigned long image_volume::block_of_sector(unsigned long sector) const
{
    unsigned long first = get_be16(mdb_bytes(), hfs::mdb::drAlBlSt);
    return (sector - first) / sectors_per_allocation_block();
}

// The caller owns each key and data that the engine hands back. Both are freed on every step of
// the walk. A zero result from find_next_catalog_node ends the walk as success. After a million
// steps the walk gives up and returns false.
bool list_catalog(image_volume& vol, std::vector<catalog_entry>& files, std::vector<catalog_entry>& folders)
{
    // The root folder's record (parent 1, the volume's name) is the first
    // leaf record; every other record follows it in key order.
    unsigned char name[32] = {};
    const unsigned char* mdb = vol.mdb_bytes();
    unsigned length = mdb[hfs::mdb::drVN];
    // Refusing a longer length keeps the copy within the 32-byte name buffer, whose remaining
    // bytes stay zero.
    if (length > hfs::max_volume_name_length)
        return false;
    std::memcpy(name, mdb + hfs::mdb::drVN + 1, length);
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // A nonzero result means the root record was not found, and nothing is listed.
    if (vol.find_catalog_node(hfs::root_parent_id, name, key, data) != 0)
        return false;
    for (int guard = 0; guard < 1000000; ++guard) {
        // data may be null. Records of any type other than file or folder are passed over.
        if (data && (data[0] == hfs::cdr::file_type || data[0] == hfs::cdr::folder_type)) {
            catalog_entry entry;
            entry.parent = get_be32(key->bytes, hfs::catkey::ckrParID);
            entry.name.assign(reinterpret_cast<char*>(key->bytes + hfs::catkey::ckrCName),
                              key->bytes[hfs::catkey::name_length]);
            // Only the record's fixed size for its type is kept, so check_volume can read fields
            // at fixed offsets.
            unsigned size = data[0] == hfs::cdr::file_type ? hfs::cdr::file_size : hfs::cdr::folder_size;
            entry.record.assign(reinterpret_cast<char*>(data), size);
            (data[0] == hfs::cdr::file_type ? files : folders).push_back(entry);
        }
        // Reset to null so the next find call fills fresh objects.
        delete key;
        delete[] data;
        key = nullptr;
        data = nullptr;
        if (vol.find_next_catalog_node(key, data) == 0)
            return true;
    }
    return false;
}

// Starts at the smallest possible key (fork 0, file 0, block 0) and steps through the leaves in
// order. A result of -2 on the first lookup means an empty tree, which counts as success with
// nothing listed.
bool list_extents(image_volume& vol, std::vector<overflow_record>& out)
{
    ext_key* key = nullptr;
    ext_rec* rec = nullptr;
    int result = vol.find_extent_node(0, 0, 0, key, rec);
    if (result == -2)
        return true;
    for (int guard = 0; guard < 1000000; ++guard) {
        // A missing key or record mid-walk is a failure.
        if (!key || !rec)
            return false;
        uint32_t file = get_be32(key->bytes, hfs::extkey::xkrFNum);
        // A record with file number 0xFFFFFFFF ends the walk as success without being listed.
        if (file == 0xFFFFFFFFu) {
            delete key;
            delete rec;
            return true;
        }
        // Holds the fork type byte, file number and fork-relative starting block. The three
        // (start, count) pairs then come from the 12-byte record at 4-byte steps.
        overflow_record r{key->bytes[hfs::extkey::xkrFkType], file, get_be16(key->bytes, hfs::extkey::xkrFABN), {}};
        for (int i = 0; i < 3; ++i) {
            r.extents[i][0] = get_be16(rec->bytes, i * 4);
            r.extents[i][1] = get_be16(rec->bytes, i * 4 + 2);
        }
        out.push_back(r);
        delete key;
        delete rec;
        key = nullptr;
        rec = nullptr;
        if (vol.find_next_extent_node(key, rec) == 0)
            return true;
    }
    return false;
}

// Counts in owners how many forks claim each allocation block, then compares those counts with the
// bitmap and the free count. Catalog counts are compared with the folder valences and the MDB
// counters. Problems are appended as "...; " fragments. A failed tree walk instead returns one
// fixed message at once.
std::string check_volume(image_volume& vol)
{
    std::ostringstream problems;
    const unsigned total = vol.mdb16(hfs::mdb::drNmAlBlks);
    const unsigned long block_size = vol.allocation_block_size();
    std::vector<int> owners(total, 0);
    std::vector<catalog_entry> files, folders;
    std::vector<overflow_record> overflow;
    if (!list_catalog(vol, files, folders))
        return "the catalog could not be walked";
    if (!list_extents(vol, overflow))
        return "the extents tree could not be walked";
    // Groups extent records by (file, fork), in the order list_extents returned them. Each fork
    // removes its group, so any group left at the end has no catalog owner.
    std::map<std::pair<uint32_t, uint8_t>, std::vector<const overflow_record*>> by_fork;
    for (const auto& r : overflow)
        by_fork[{r.file, r.fork}].push_back(&r);

    // One fork: the catalog's three extents, then its extents-tree records,
    // each starting where the blocks so far end.
    auto take_fork = [&](const std::string& what, const unsigned char* ext, uint32_t id, uint8_t fork,
                         unsigned long physical, unsigned long logical, bool check_lengths) {
        // Running count of the fork's blocks. An overflow record must start exactly at this count.
        unsigned long blocks = 0;
        auto take = [&](unsigned start, unsigned count) {
            // Each block is counted once per extent that covers it. The first block past the
            // volume reports once and abandons the rest of that extent. Its blocks are then left
            // out of blocks, though owners already counts those before it. A zero count adds
            // nothing.
            for (unsigned b = start; b < start + count; ++b) {
                if (b >= total) {
                    problems << what << ": extent past the volume; ";
                    return;
                }
                ++owners[b];
            }
            blocks += count;
        };
        for (int i = 0; i < 3; ++i)
            take(get_be16(ext, i * 4), get_be16(ext, i * 4 + 2));
        auto found = by_fork.find({id, fork});
        if (found != by_fork.end()) {
            for (const overflow_record* r : found->second) {
                // With catalog extents of 4, 2 and 3 blocks, blocks is 9, so the first overflow
                // record must have first_block 9.
                if (r->first_block != blocks)
                    problems << what << ": extent record at " << r->first_block << " where " << blocks
                             << " blocks end; ";
                if (r->extents[0][1] == 0)
                    problems << what << ": empty extent record; ";
                for (int i = 0; i < 3; ++i)
                    take(r->extents[i][0], r->extents[i][1]);
            }
            by_fork.erase(found);
        }
        // The physical length must equal blocks times the block size. For example, 3 blocks of 512
        // bytes need a physical length of exactly 1536.
        if (check_lengths && blocks * block_size != physical)
            problems << what << ": physical length " << physical << " but " << blocks << " blocks; ";
        if (check_lengths && logical > physical)
            problems << what << ": logical length " << logical << " beyond physical " << physical << "; ";
    };

    const unsigned char* mdb = vol.mdb_bytes();
    // The tree files are passed logical length 0, so only their physical length is tested.
    take_fork("extents file", mdb + hfs::mdb::drXTExtRec, hfs::extents_file_id, 0, vol.mdb32(hfs::mdb::drXTFlSize),
              0, true);
    take_fork("catalog file", mdb + hfs::mdb::drCTExtRec, hfs::catalog_file_id, 0, vol.mdb32(hfs::mdb::drCTFlSize),
              0, true);
    for (const auto& f : files) {
        const unsigned char* r = reinterpret_cast<const unsigned char*>(f.record.data());
        uint32_t id = get_be32(r, hfs::fil::filFlNum);
        // Data forks are looked up in by_fork as fork 0x00 and resource forks as 0xFF.
        take_fork(f.name + " data", r + hfs::fil::filExtRec, id, 0x00, get_be32(r, hfs::fil::filPyLen),
                  get_be32(r, hfs::fil::filLgLen), true);
        take_fork(f.name + " resource", r + hfs::fil::filRExtRec, id, 0xFF, get_be32(r, hfs::fil::filRPyLen),
                  get_be32(r, hfs::fil::filRLgLen), true);
    }
    // Any group still here was not taken by the tree files or by any file record.
    for (const auto& left : by_fork)
        problems << "extent records of file " << left.first.first << " that has no catalog record; ";

    const unsigned char* bitmap = vol.bitmap_bytes();
    unsigned free_blocks = 0;
    for (unsigned b = 0; b < total; ++b) {
        // The bitmap is read most significant bit first. Block 10 is in byte 1 under mask 0x80 >>
        // 2 = 0x20.
        bool used = bitmap[b / 8] & (0x80 >> (b % 8));
        if (!used)
            ++free_blocks;
        if (owners[b] > 1)
            problems << "block " << b << " belongs to " << owners[b] << " forks; ";
        if (used != (owners[b] > 0))
            problems << "block " << b << (used ? " marked used but owned by nothing; " : " in use but marked free; ");
    }
    if (free_blocks != vol.mdb16(hfs::mdb::drFreeBks))
        problems << "drFreeBks " << vol.mdb16(hfs::mdb::drFreeBks) << " but " << free_blocks << " free blocks; ";

    // Number of files and folders listed under each parent ID. Lookups with operator[] on an ID
    // that has no children read 0.
    std::map<uint32_t, unsigned> children;
    for (const auto& f : files)
        ++children[f.parent];
    for (const auto& d : folders)
        ++children[d.parent];
    for (const auto& d : folders) {
        // A folder's valence must equal the number of records whose parent is its own ID.
        uint32_t id = get_be32(reinterpret_cast<const unsigned char*>(d.record.data()), hfs::dir::dirDirID);
        unsigned valence = get_be16(reinterpret_cast<const unsigned char*>(d.record.data()), hfs::dir::dirVal);
        if (valence != children[id])
            problems << "folder " << d.name << " valence " << valence << " but " << children[id] << " items; ";
    }
    if (vol.mdb32(hfs::mdb::drFilCnt) != files.size())
        problems << "drFilCnt " << vol.mdb32(hfs::mdb::drFilCnt) << " but " << files.size() << " files; ";
    // folders includes the root's own record, which drDirCnt leaves out, hence the + 1.
    if (vol.mdb32(hfs::mdb::drDirCnt) + 1 != folders.size())
        problems << "drDirCnt " << vol.mdb32(hfs::mdb::drDirCnt) << " but " << folders.size() << " folders; ";
    unsigned root_files = 0, root_folders = 0;
    for (const auto& f : files)
        root_files += f.parent == hfs::root_folder_id;
    for (const auto& d : folders)
        root_folders += d.parent == hfs::root_folder_id;
    if (vol.mdb16(hfs::mdb::drNmFls) != root_files)
        problems << "drNmFls " << vol.mdb16(hfs::mdb::drNmFls) << " but " << root_files << " root files; ";
    if (vol.mdb16(hfs::mdb::drNmRtDirs) != root_folders)
        problems << "drNmRtDirs " << vol.mdb16(hfs::mdb::drNmRtDirs) << " but " << root_folders << " root folders; ";
    return problems.str();
}

// Reads until a chunk comes back short, so a fork whose size is an exact multiple of chunk ends
// with an empty read. For example, a 32768-byte fork read in 16384-byte chunks gives 16384, 16384,
// then 0. A negative read makes the result false but keeps what was appended. The buffer is freed
// on every path after it is obtained.
bool read_whole_fork(mac_file& vol, mac_file_info* file, bool resource, std::string& out, unsigned long chunk)
{
    out.clear();
    unsigned char* buf = vol.get_buffer(chunk);
    if (!buf)
        return false;
    bool ok = true;
    for (;;) {
        long n = resource ? vol.mac_res_read(file, buf, chunk) : vol.mac_data_read(file, buf, chunk);
        if (n < 0) {
            ok = false;
            break;
        }
        out.append(reinterpret_cast<char*>(buf), std::size_t(n));
        if ((unsigned long)n < chunk)
            break;
    }
    vol.free_buffer(buf);
    return ok;
}

// Empty data writes nothing and returns 0. A short write stops the loop and reports -1, and a
// negative result is passed back as it is.
long write_whole_fork(mac_file& vol, mac_file_info* file, bool resource, const std::string& data, unsigned long chunk)
{
    unsigned char* buf = vol.get_buffer(chunk);
    if (!buf)
        return -1;
    long result = 0;
    for (std::size_t at = 0; at < data.size();) {
        unsigned long n = std::min<unsigned long>(chunk, data.size() - at);
        std::memcpy(buf, data.data() + at, n);
        long r = resource ? vol.mac_res_write(file, buf, n) : vol.mac_data_write(file, buf, n);
        if (r != long(n)) {
            result = r < 0 ? r : -1;
            break;
        }
        at += n;
    }
    vol.free_buffer(buf);
    return result;
}

} // namespace macfile_test

namespace macfile_test {

// The 128-byte header holds the big-endian data length at 83 and the resource length at 87. The
// resource fork starts after the data padded to a multiple of 128. For example, d = 200 puts it at
// 128 + 256 = 384. Either fork running past the file's end makes the split fail.
bool split_macbinary(const std::string& file, std::string& data, std::string& rsrc)
{
    if (file.size() < 128)
        return false;
    const unsigned char* h = reinterpret_cast<const unsigned char*>(file.data());
    std::size_t d = get_be32(h, 83), r = get_be32(h, 87);
    std::size_t r_at = 128 + (d + 127) / 128 * 128;
    if (128 + d > file.size() || r_at + r > file.size())
        return false;
    data = file.substr(128, d);
    rsrc = file.substr(r_at, r);
    return true;
}

} // namespace macfile_test
