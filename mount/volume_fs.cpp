// The mount's requests on the engine: finding items by host path, reading
// and writing the data fork, and the folder and file management calls.
// Extended attributes are in volume_xattrs.cpp.
#include "mount/volume_fs.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "classes/macfile.h"
#include "transfer/mac_metadata.h"
#include "mount/mount_names.h"
#include "mount/new_file_type.h"
#include "mount/volume_fs_internal.h"

namespace mount {
namespace detail {

// Turns an engine result into the negative errno a FUSE reply carries. The engine's `invalid`
// result means different things per call, so each caller names its own errno for it: EIO when
// opening, ENOSPC for create, mkdir and rename.
int errno_from_mac(int result, int refused)
{
    switch (result) {
    case mac_results::ok:
        return 0;
    case mac_results::not_found:
        return -ENOENT;
    case mac_results::exists:
        return -EEXIST;
    case mac_results::not_empty:
        return -ENOTEMPTY;
    case mac_results::volume_full:
    case mac_results::not_inserted:
        return -ENOSPC;
    case mac_results::invalid:
        return -refused;
    case mac_results::read_only:
        return -EROFS;
    default:
        // io_error, bad_map, and whatever a later engine adds: the device
        // or the volume's structures failed us.
        return -EIO;
    }
}

// Builds the engine's path for the first `count` names: joined by ':', with no leading ':', and
// NUL-terminated. Example: {"A","B"} gives "A:B\0". A count of 0 gives just "\0", the same form
// used below to mean the root.
std::vector<unsigned char> mac_path(const std::vector<std::string>& names, std::size_t count)
{
    std::vector<unsigned char> path;
    for (std::size_t i = 0; i < count && i < names.size(); ++i) {
        if (i > 0)
            path.push_back(':');
        path.insert(path.end(), names[i].begin(), names[i].end());
    }
    path.push_back(0);
    return path;
}

std::vector<unsigned char> mac_path(const std::vector<std::string>& names)
{
    return mac_path(names, names.size());
}

namespace {

// Finds the catalog record keyed by (parent, name) and accepts only folder and file records, not
// threads. The name must fit the 32-byte zero-filled key buffer; mac_name_from_host refuses longer
// names, and find_root checks the thread's length. The item keeps its own copy of the record
// bytes.
bool find_record(uint32_t parent, const std::string& name, found_item& item)
{
    unsigned char key_name[hfs::max_name_length + 1] = {};
    std::memcpy(key_name, name.data(), name.size());
    catalog_copy found;
    if (volume.find_catalog_node(parent, key_name, found.key, found.data) != search_results::found)
        return false;
    const unsigned type = record_type(found);
    if (type != hfs::cdr::folder_type && type != hfs::cdr::file_type)
        return false;
    item.parent = parent;
    // The name as the catalog spells it (a search ignores letter case).
    const unsigned length = found.key->bytes[hfs::catkey::name_length];
    item.name.assign(reinterpret_cast<const char*>(found.key->bytes + hfs::catkey::ckrCName),
                     length > hfs::max_name_length ? hfs::max_name_length : length);
    // Only the fixed part of the record for its type is copied.
    const std::size_t size = type == hfs::cdr::folder_type ? hfs::cdr::folder_size : hfs::cdr::file_size;
    item.record.assign(found.data, found.data + size);
    return true;
}

// The root folder's record: its thread record (key: ID 2, empty name)
// names the record's key (parent 1 and the volume's name).
int find_root(found_item& item)
{
    unsigned char empty[1] = {0};
    catalog_copy thread;
    if (volume.find_catalog_node(hfs::root_folder_id, empty, thread.key, thread.data) != search_results::found ||
        record_type(thread) != hfs::cdr::folder_thread_type)
        return -EIO;
    // A length over 31 can't be a volume name, so the catalog is taken as unreadable.
    const unsigned length = thread.data[hfs::thd::name_length];
    if (length > hfs::max_name_length)
        return -EIO;
    std::string name(reinterpret_cast<const char*>(thread.data + hfs::thd::thdCName), length);
    // The key found is (parent 1, volume name), and it must be a folder.
    if (!find_record(hfs::root_parent_id, name, item) || !item.is_folder())
        return -EIO;
    return 0;
}

} // namespace

// Walks `count` names down from folder ID 2, each found folder's ID becoming the next parent.
// Example: "/A/B" looks up (2,"A"); if A is folder 17, it then looks up (17,"B"). A missing name
// gives ENOENT, and a file partway along gives ENOTDIR.
int find_item(const std::vector<std::string>& names, std::size_t count, found_item& item)
{
    // The root's own record is only looked up when it is asked for: every
    // path below it starts at ID 2.
    if (count == 0)
        return find_root(item);
    uint32_t parent = hfs::root_folder_id;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // Only a name after the first needs the one before it to be a folder.
            if (!item.is_folder())
                return -ENOTDIR;
            parent = item.id();
        }
        if (!find_record(parent, names[i], item))
            return -ENOENT;
    }
    return 0;
}

int find_path(const char* path, std::vector<std::string>& names, found_item& item)
{
    if (!path)
        return -ESTALE;
    // Name errors come back as positive errno values and are negated here. "/" yields no names and
    // so finds the root.
    if (int e = mac_names_from_host_path(path, names); e != 0)
        return -e;
    return find_item(names, names.size(), item);
}

// Resolves every name but the last, which may or may not exist. It is for the calls that make or
// move something at `path`.
int find_parent_folder(const char* path, std::vector<std::string>& names, found_item& parent)
{
    if (!path)
        return -ESTALE;
    if (int e = mac_names_from_host_path(path, names); e != 0)
        return -e;
    if (names.empty())
        return -EEXIST; // the root folder always exists
    if (int e = find_item(names, names.size() - 1, parent); e != 0)
        return e;
    return parent.is_folder() ? 0 : -ENOTDIR;
}

uint32_t found_item::id() const
{
    // The folder's ID or the file's number, read big-endian from the item's copy of the record.
    return get_be32(record.data(), is_folder() ? hfs::dir::dirDirID : hfs::fil::filFlNum);
}

// Dates stay as raw HFS seconds here; only the locked bit of filFlags is taken from the flags.
item_info found_item::info() const
{
    item_info info;
    const unsigned char* r = record.data();
    info.folder = is_folder();
    info.id = id();
    if (info.folder) {
        info.valence = get_be16(r, hfs::dir::dirVal);
        info.created = get_be32(r, hfs::dir::dirCrDat);
        info.modified = get_be32(r, hfs::dir::dirMdDat);
    } else {
        info.data_length = get_be32(r, hfs::fil::filLgLen);
        info.data_physical = get_be32(r, hfs::fil::filPyLen);
        info.res_length = get_be32(r, hfs::fil::filRLgLen);
        info.res_physical = get_be32(r, hfs::fil::filRPyLen);
        info.created = get_be32(r, hfs::fil::filCrDat);
        info.modified = get_be32(r, hfs::fil::filMdDat);
        info.locked = (r[hfs::fil::filFlags] & locked_flag) != 0;
    }
    return info;
}

// Searches the catalog again rather than using item.record, because update_catalog_node writes at
// the position the last search left. If the record has gone, or is now of another type, the answer
// is ENOENT. `change` edits the engine's copy in place before it is written.
int update_record(const found_item& item, const std::function<void(unsigned char*)>& change)
{
    unsigned char key_name[hfs::max_name_length + 1] = {};
    std::memcpy(key_name, item.name.data(), item.name.size());
    catalog_copy found;
    if (volume.find_catalog_node(item.parent, key_name, found.key, found.data) != search_results::found ||
        record_type(found) != item.record[hfs::cdr::cdrType])
        return -ENOENT;
    change(found.data);
    // update_catalog_node writes the record at the position the search left;
    // the volume information follows, as after every change of the file
    // layer.
    if (volume.update_catalog_node(found.data) == volume_results::failed ||
        volume.write_vol_info() == volume_results::failed)
        return -EIO;
    return 0;
}

// The current host time as an HFS date in local time, as new records are stamped.
uint32_t hfs_now() { return hfs_date_from_host(std::time(nullptr)); }

int open_file::open(const std::vector<std::string>& names, int flags)
{
    std::vector<unsigned char> path = mac_path(names);
    mac_file_info* opened = nullptr;
    // `file` is set only on success, so a failed open leaves nothing for close or the destructor
    // to close.
    const int result = volume.mac_open(path.data(), flags, opened);
    if (result != mac_results::ok)
        return errno_from_mac(result, EIO);
    file = opened;
    return 0;
}

int open_file::close()
{
    if (!file)
        return 0;
    // `file` is cleared before closing, so a second close or the destructor finds nothing to close
    // twice.
    mac_file_info* closing = file;
    file = nullptr;
    return errno_from_mac(volume.mac_close(closing), EIO);
}

// Closes a file still open on any early return; the close result is then lost.
open_file::~open_file() { close(); }

// Answers whether a fork using `bytes_now_physical` can grow to `bytes_wanted`. Wanted bytes are
// rounded up to whole blocks, and the extra blocks are compared with the free count in the MDB.
// Example: with 512-byte blocks and 1024 bytes held (2 blocks), 1500 bytes need 3 blocks, so one
// free block is enough. With no MDB or a zero block size it answers no.
bool has_room_for(uint64_t bytes_now_physical, uint64_t bytes_wanted)
{
    const unsigned char* mdb = volume.mdb_bytes();
    const uint64_t block = volume.allocation_block_size();
    if (!mdb || block == 0)
        return false;
    const uint64_t blocks_wanted = (bytes_wanted + block - 1) / block;
    const uint64_t blocks_now = bytes_now_physical / block;
    if (blocks_wanted <= blocks_now)
        return true;
    return blocks_wanted - blocks_now <= get_be16(mdb, hfs::mdb::drFreeBks);
}

namespace {

// Every buffer that reaches a device lives in the stand-in PC's conventional
// memory: fork bytes pass through this one, taken at the first use.
constexpr std::size_t staging_size = 32768;

// Made on the first call and kept for the whole run. get() can yield null, which read_fork and
// write_fork answer with ENOMEM.
unsigned char* staging_buffer()
{
    static disk_buffer staging(volume, staging_size);
    return staging.get();
}

} // namespace

// Seeks to `offset` from the fork's start, then reads at most 32768 bytes at a time through the
// staging buffer. Example: 70000 bytes take 32768, 32768 and 4464. A read of 0 ends the loop
// early, so the byte count returned can be short; a negative read gives -EIO.
long read_fork(mac_file_info* file, bool resource, unsigned char* buf, std::size_t size, uint64_t offset)
{
    unsigned char* staging = staging_buffer();
    if (!staging)
        return -ENOMEM;
    // Member pointers pick the data or resource fork's calls, so one loop serves both.
    auto seek = resource ? &mac_file::mac_res_seek : &mac_file::mac_data_seek;
    auto read = resource ? &mac_file::mac_res_read : &mac_file::mac_data_read;
    (volume.*seek)(file, long(offset), 0);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t chunk = size - done < staging_size ? size - done : staging_size;
        const long got = (volume.*read)(file, staging, chunk);
        if (got < 0)
            return -EIO;
        if (got == 0)
            break;
        std::memcpy(buf + done, staging, std::size_t(got));
        done += std::size_t(got);
    }
    return long(done);
}

// Mirrors read_fork in chunks of at most 32768 bytes and returns 0 once every byte is in. A
// negative count from the engine is taken as its result code, so a full volume comes out as
// -ENOSPC, which volume_fs::write looks for.
int write_fork(mac_file_info* file, bool resource, const unsigned char* buf, std::size_t size, uint64_t offset)
{
    unsigned char* staging = staging_buffer();
    if (!staging)
        return -ENOMEM;
    auto seek = resource ? &mac_file::mac_res_seek : &mac_file::mac_data_seek;
    auto write = resource ? &mac_file::mac_res_write : &mac_file::mac_data_write;
    (volume.*seek)(file, long(offset), 0);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t chunk = size - done < staging_size ? size - done : staging_size;
        std::memcpy(staging, buf + done, chunk);
        const long put = (volume.*write)(file, staging, chunk);
        if (put < 0)
            return errno_from_mac(int(put), EIO);
        done += std::size_t(put);
    }
    return 0;
}

int rewrite_forks(const std::vector<std::string>& names, const std::vector<unsigned char>& data,
                  const std::vector<unsigned char>& resource)
{
    // The file layer empties both forks at once (the empty flag) and has no
    // call that shortens one: the file keeps its record (type, creator,
    // Finder information, dates, flags) and gets both forks written anew.
    open_file emptied;
    if (int e = emptied.open(names, open_flags::write | open_flags::empty); e != 0)
        return e;
    int result = write_fork(emptied.file, false, data.data(), data.size(), 0);
    if (result == 0)
        result = write_fork(emptied.file, true, resource.data(), resource.size(), 0);
    // The date is set on the open file's record before close, even when a write failed. The close
    // result is returned only when both writes went in.
    put_be32(emptied.file->rec, hfs::fil::filMdDat, hfs_now());
    const int closed = emptied.close();
    return result != 0 ? result : closed;
}

int read_whole_fork(const std::vector<std::string>& names, bool resource, uint64_t length,
                    std::vector<unsigned char>& out)
{
    // `out` is sized first; a zero length needs no open at all.
    out.assign(length, 0);
    if (length == 0)
        return 0;
    open_file reading;
    if (int e = reading.open(names, open_flags::read); e != 0)
        return e;
    const long got = read_fork(reading.file, resource, out.data(), out.size(), 0);
    if (got < 0)
        return int(got);
    // A short read is an error, so the caller always gets exactly `length` bytes. truncate relies
    // on this to read just the prefix it keeps.
    if (uint64_t(got) != length)
        return -EIO;
    return 0;
}

} // namespace detail

using namespace detail;

int volume_fs::stat(const char* path, item_info& info)
{
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    info = item.info();
    return 0;
}

int volume_fs::list(const char* path, const std::function<void(const std::string&, const item_info&)>& each)
{
    std::vector<std::string> names;
    found_item folder;
    if (int e = find_path(path, names, folder); e != 0)
        return e;
    if (!folder.is_folder())
        return -ENOTDIR;

    // The whole folder is read before anything is handed on: the listing
    // walks the engine's one search position.
    std::vector<std::pair<std::string, item_info>> entries;
    // The listing works on the engine's current folder, so that folder is changed to the one asked
    // for. Its ID is checked to confirm the change took.
    std::vector<unsigned char> where = mac_path(names);
    volume.mac_chdir(where.data());
    if (volume.mac_get_dir() != folder.id()) {
        unsigned char root[1] = {0};
        volume.mac_chdir(root);
        return -EIO;
    }
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // Thread records and anything else that isn't a folder or a file are skipped.
    for (int more = volume.mac_first_dir(key, data); more != listing_results::end;
         more = volume.mac_next_dir(key, data)) {
        catalog_copy entry;
        entry.key = key;
        entry.data = data;
        const unsigned type = record_type(entry);
        if (type != hfs::cdr::folder_type && type != hfs::cdr::file_type)
            continue;
        found_item item;
        // A found_item is built for each entry only so that info() can decode it.
        item.parent = folder.id();
        const unsigned length = key->bytes[hfs::catkey::name_length];
        item.name.assign(reinterpret_cast<const char*>(key->bytes + hfs::catkey::ckrCName),
                         length > hfs::max_name_length ? hfs::max_name_length : length);
        item.record.assign(data, data + (type == hfs::cdr::folder_type ? hfs::cdr::folder_size
                                                                        : hfs::cdr::file_size));
        entries.emplace_back(host_name_from_mac(item.name), item.info());
    }
    // Every path mac_path builds starts below the root, so the root becomes the current folder
    // again before anything else runs, failure included.
    unsigned char root[1] = {0};
    volume.mac_chdir(root);
    // The callbacks run only after the engine's listing is done.
    for (const auto& [name, info] : entries)
        each(name, info);
    return 0;
}

int volume_fs::space(volume_space& out)
{
    const unsigned char* mdb = volume.mdb_bytes();
    if (!mdb)
        return -EIO;
    out.block_size_bytes = get_be32(mdb, hfs::mdb::drAlBlkSiz);
    out.total_blocks = get_be16(mdb, hfs::mdb::drNmAlBlks);
    out.free_blocks = get_be16(mdb, hfs::mdb::drFreeBks);
    out.files = get_be32(mdb, hfs::mdb::drFilCnt);
    out.folders = get_be32(mdb, hfs::mdb::drDirCnt);
    // The catalog IDs still left above the next one to be given out.
    out.free_ids = 0xFFFFFFFFu - get_be32(mdb, hfs::mdb::drNxtCNID);
    return 0;
}

// Only checks, in order: missing, folder, read-only mount, locked file. No handle is kept; read
// and write open the file again by path on each request.
int volume_fs::open(const char* path, bool for_writing)
{
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    if (item.is_folder())
        return -EISDIR;
    if (for_writing && read_only_)
        return -EROFS;
    if (for_writing && item.info().locked)
        return -EPERM;
    return 0;
}

int volume_fs::create(const char* path)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item parent;
    if (int e = find_parent_folder(path, names, parent); e != 0)
        return e;
    // An existing name is refused by mac_open itself (exists).
    std::vector<unsigned char> where = mac_path(names);
    mac_file_info* made = nullptr;
    const int result = volume.mac_open(where.data(), open_flags::create | open_flags::write, made);
    // At this point the name and the parent folder are known to be right, so the engine's
    // `invalid` is read as no room.
    if (result != mac_results::ok)
        return errno_from_mac(result, ENOSPC); // refused once the name and folder are right: no room
    open_file file;
    file.file = made;
    // The Mac name is turned back into its host spelling, so the extension the tool used picks the
    // type and creator. They are written into the open record before close.
    const std::string host_name = host_name_from_mac(names.back());
    type_and_creator_for_name(host_name, file.file->rec + hfs::fil::file_type,
                              file.file->rec + hfs::fil::file_creator);
    return file.close();
}

long volume_fs::read(const char* path, char* buf, std::size_t size, uint64_t offset)
{
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    if (item.is_folder())
        return -EISDIR;
    // Reads are clamped to the data fork's length. Example: for length 100, offset 90 and size
    // 4096, 10 bytes are read; an offset of 100 or more reads 0.
    const uint64_t length = item.info().data_length;
    if (offset >= length || size == 0)
        return 0;
    if (size > length - offset)
        size = std::size_t(length - offset);
    open_file file;
    if (int e = file.open(names, open_flags::read); e != 0)
        return e;
    return read_fork(file.file, false, reinterpret_cast<unsigned char*>(buf), size, offset);
}

long volume_fs::write(const char* path, const char* buf, std::size_t size, uint64_t offset, bool remove_when_full)
{
    if (read_only_)
        return -EROFS;
    if (!path)
        return -ESTALE;
    std::vector<std::string> names;
    if (int e = mac_names_from_host_path(path, names); e != 0)
        return -e;
    if (names.empty())
        return -EISDIR;
    // HFS fork lengths are 32-bit.
    if (offset > max_fork_bytes || size > max_fork_bytes - offset)
        return -EFBIG;

    // The most frequent request of all: the file is opened straight away
    // (a folder can't be), and what the checks need comes from its record.
    open_file file;
    if (int e = file.open(names, open_flags::write); e != 0)
        return e == -EIO ? -EISDIR : e;
    // A locked file is refused here; the destructor closes it.
    if (file.file->rec[hfs::fil::filFlags] & locked_flag)
        return -EPERM;
    // The logical length before and after the write is used to count a partial write below.
    const uint64_t length_before = get_be32(file.file->rec, hfs::fil::filLgLen);
    const int written = write_fork(file.file, false, reinterpret_cast<const unsigned char*>(buf), size, offset);
    const uint64_t length_after = get_be32(file.file->rec, hfs::fil::filLgLen);
    put_be32(file.file->rec, hfs::fil::filMdDat, hfs_now());
    // The file is closed before any delete below.
    const int closed = file.close();
    if (written == -ENOSPC) {
        // With `remove_when_full` set, a file the volume couldn't hold is deleted outright.
        if (remove_when_full) {
            std::vector<unsigned char> where = mac_path(names);
            volume.mac_delete(where.data());
            return -ENOSPC;
        }
        // What went in before the volume filled up: the logical length
        // covers just the bytes copied, when the write made the file longer.
        if (length_before <= offset && length_after > offset)
            return long(length_after - offset);
        // An overwrite inside the old length reports no partial count. Example: length 100, a
        // write at offset 100, and a length of 4100 when the volume fills gives 4000.
        return -ENOSPC;
    }
    if (written != 0)
        return written;
    if (closed != 0)
        return closed;
    return long(size);
}

int volume_fs::truncate(const char* path, uint64_t length)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    if (item.is_folder())
        return -EISDIR;
    const item_info info = item.info();
    if (info.locked)
        return -EPERM;
    if (length > max_fork_bytes)
        return -EFBIG;
    // An unchanged length returns at once, leaving the modified date as it was.
    if (length == info.data_length)
        return 0;

    if (length > info.data_length) {
        // The gap reads as zeros: write them.
        if (!has_room_for(info.data_physical, length))
            return -ENOSPC;
        open_file file;
        if (int e = file.open(names, open_flags::write); e != 0)
            return e;
        const std::vector<unsigned char> zeros(std::size_t(1) << 16, 0);
        int result = 0;
        // Zeros go in chunks of 64 KiB and stop at the first error.
        for (uint64_t at = info.data_length; at < length && result == 0;) {
            const std::size_t chunk = std::size_t(length - at < zeros.size() ? length - at : zeros.size());
            result = write_fork(file.file, false, zeros.data(), chunk, at);
            at += chunk;
        }
        put_be32(file.file->rec, hfs::fil::filMdDat, hfs_now());
        const int closed = file.close();
        return result != 0 ? result : closed;
    }

    // Shrinking: the kept prefix of the data fork and the whole resource fork are read, then
    // rewrite_forks writes both back into the emptied file. Example: going from 100 to 10 bytes
    // reads 10 data bytes.
    std::vector<unsigned char> data;
    std::vector<unsigned char> resource;
    if (int e = read_whole_fork(names, false, length, data); e != 0)
        return e;
    if (int e = read_whole_fork(names, true, info.res_length, resource); e != 0)
        return e;
    return rewrite_forks(names, data, resource);
}

int volume_fs::mkdir(const char* path)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item parent;
    if (int e = find_parent_folder(path, names, parent); e != 0)
        return e;
    found_item existing;
    // The catalog search ignores letter case, so "/a" is refused when "/A" exists.
    if (find_item(names, names.size(), existing) == 0)
        return -EEXIST;
    std::vector<unsigned char> where = mac_path(names);
    // With the parent already checked, the engine's `invalid` is read as no room.
    return errno_from_mac(volume.mac_mkdir(where.data()), ENOSPC);
}

int volume_fs::rmdir(const char* path)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    // The root can't be removed.
    if (names.empty())
        return -EBUSY;
    if (!item.is_folder())
        return -ENOTDIR;
    // A folder's valence counts its entries, so a folder that isn't empty is refused before the
    // engine is asked.
    if (item.info().valence != 0)
        return -ENOTEMPTY;
    std::vector<unsigned char> where = mac_path(names);
    return errno_from_mac(volume.mac_rmdir(where.data()), EIO);
}

int volume_fs::unlink(const char* path)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    if (item.is_folder())
        return -EISDIR;
    // Locked files can't be deleted, as with write and truncate.
    if (item.info().locked)
        return -EPERM;
    std::vector<unsigned char> where = mac_path(names);
    return errno_from_mac(volume.mac_delete(where.data()), EIO);
}

namespace {

// Whether folder `id` is `names`[0..count) or a folder on the way there.
bool on_the_way(const std::vector<std::string>& names, std::size_t count, uint32_t id)
{
    // Checks each prefix of the path from the root (i = 0) down to the full `count` names.
    // Example: moving folder 20 to "/A/B/X" where A is folder 20 gives true. A prefix that can't
    // be found gives false.
    for (std::size_t i = 0; i <= count; ++i) {
        found_item step;
        if (find_item(names, i, step) != 0)
            return false;
        if (step.is_folder() && step.id() == id)
            return true;
    }
    return false;
}

int remove_item(const std::vector<std::string>& names, bool folder)
{
    std::vector<unsigned char> where = mac_path(names);
    // The item's kind picks the engine call.
    return errno_from_mac(folder ? volume.mac_rmdir(where.data()) : volume.mac_delete(where.data()), EIO);
}

} // namespace

int volume_fs::rename(const char* from, const char* to, bool no_replace)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> from_names;
    found_item moving;
    if (int e = find_path(from, from_names, moving); e != 0)
        return e;
    if (from_names.empty())
        return -EBUSY;
    std::vector<std::string> to_names;
    found_item new_parent;
    if (int e = find_parent_folder(to, to_names, new_parent); e != 0)
        return e == -EEXIST ? -EBUSY : e;
    const item_info info = moving.info();
    if (info.locked)
        return -EPERM;
    // A folder can't go inside itself.
    if (info.folder && on_the_way(to_names, to_names.size() - 1, info.id))
        return -EINVAL;

    std::vector<unsigned char> old_path = mac_path(from_names);
    std::vector<unsigned char> new_path = mac_path(to_names);
    found_item target;
    // No item at the target: a plain move or rename.
    if (find_item(to_names, to_names.size(), target) != 0)
        return errno_from_mac(volume.mac_rename(old_path.data(), new_path.data()), ENOSPC);

    // The search ignores case, so the target may be the item itself. If the spelling and the
    // folder are the same, there is nothing to do; otherwise the rename changes the case.
    if (target.id() == info.id && target.is_folder() == info.folder) {
        // The same item: nothing to do, or a new spelling in letter case.
        if (target.name == to_names.back() && target.parent == new_parent.id())
            return 0;
        return errno_from_mac(volume.mac_rename(old_path.data(), new_path.data()), ENOSPC);
    }
    // RENAME_NOREPLACE semantics: an existing target is refused.
    if (no_replace)
        return -EEXIST;
    // A replacement keeps the kinds the same, and needs an empty folder or an unlocked file as the
    // target.
    const item_info replaced = target.info();
    if (info.folder && !replaced.folder)
        return -ENOTDIR;
    if (!info.folder && replaced.folder)
        return -EISDIR;
    if (replaced.folder && replaced.valence != 0)
        return -ENOTEMPTY;
    if (replaced.locked)
        return -EPERM;

    // The target steps aside under a name of its own and goes only once the
    // item is in its place; if the item can't go there, it comes back.
    std::vector<std::string> aside_names = to_names;
    // The aside name comes from the replaced item's ID and is cut to 31 characters. Example: ID
    // 12345 gives ".tarvex-replaced-12345".
    aside_names.back() = ".tarvex-replaced-" + std::to_string(replaced.id);
    if (aside_names.back().size() > hfs::max_name_length)
        aside_names.back().resize(hfs::max_name_length);
    std::vector<unsigned char> aside_path = mac_path(aside_names);
    // The target moves aside first; if that fails, nothing has changed.
    if (int e = errno_from_mac(volume.mac_rename(new_path.data(), aside_path.data()), ENOSPC); e != 0)
        return e;
    if (int e = errno_from_mac(volume.mac_rename(old_path.data(), new_path.data()), ENOSPC); e != 0) {
        // If the item can't move in, the target is renamed back; the result of that rename isn't
        // checked.
        volume.mac_rename(aside_path.data(), new_path.data());
        return e;
    }
    // By this point the item is already in place, so a failure here leaves the aside copy behind
    // and returns its error.
    return remove_item(aside_names, replaced.folder);
}

int volume_fs::set_modified(const char* path, uint32_t hfs_date)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    const unsigned offset = item.is_folder() ? hfs::dir::dirMdDat : hfs::fil::filMdDat;
    // `hfs_date` is already an HFS date; only the modified field of the folder or file record
    // changes.
    return update_record(item, [&](unsigned char* r) { put_be32(r, offset, hfs_date); });
}

int volume_fs::set_locked(const char* path, bool locked)
{
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    // Folders have no lock of their own here: their permissions stay.
    if (item.is_folder() || item.info().locked == locked)
        return 0;
    if (read_only_)
        return -EROFS;
    return update_record(item, [&](unsigned char* r) {
        // Only the locked bit of filFlags changes; the other flags stay.
        r[hfs::fil::filFlags] = uint8_t(locked ? r[hfs::fil::filFlags] | locked_flag
                                               : r[hfs::fil::filFlags] & ~locked_flag);
    });
}

} // namespace mount
