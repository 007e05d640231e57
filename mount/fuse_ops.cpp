// The FUSE requests, each handed to the one volume_fs in turn (the loop is
// single-threaded: the engine has one search position and one set of
// buffers). After every request that may have changed the image the
// devices are flushed, so a DiskCopy image carries the checksums of what it
// holds whenever no request is running.
#include "mount/fuse_ops.h"

#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "classes/hfs.h"
#include "transfer/mac_metadata.h"
#include "platform/machine.h"

namespace mount {
namespace {

volume_fs* fs = nullptr;

// Open files: whether the mount made the file (a copy being written in),
// and whether a full volume already removed it.
struct open_handle {
    bool created = false;
    bool removed = false;
};
std::map<uint64_t, open_handle> handles;
uint64_t next_handle = 1;

uint64_t add_handle(bool created)
{
    const uint64_t id = next_handle++;
    handles[id] = open_handle{created, false};
    return id;
}

// A request that may have changed the image: its result, or -EIO when the
// image could not be written out.
int changed(int result)
{
    if (!pc::flush_devices() && result >= 0)
        return -EIO;
    return result;
}

void fill_stat(const item_info& info, struct stat* st)
{
    std::memset(st, 0, sizeof *st);
    st->st_ino = info.id;
    static const uid_t owner = getuid();
    static const gid_t group = getgid();
    st->st_uid = owner;
    st->st_gid = group;
    const bool writable = !fs->read_only() && !info.locked;
    if (info.folder) {
        st->st_mode = S_IFDIR | (fs->read_only() ? 0555 : 0755);
        st->st_nlink = 2;
        st->st_size = info.valence;
    } else {
        st->st_mode = S_IFREG | (writable ? 0644 : 0444);
        st->st_nlink = 1;
        st->st_size = off_t(info.data_length);
        st->st_blocks = blkcnt_t((info.data_physical + info.res_physical + 511) / 512);
    }
    st->st_blksize = 4096;
    st->st_mtim.tv_sec = host_time_from_hfs(info.modified);
    st->st_atim = st->st_mtim;
    // HFS keeps no change time: the creation date stands in its place (the
    // one field stat has to show it).
    st->st_ctim.tv_sec = host_time_from_hfs(info.created);
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    item_info info;
    if (int e = fs->stat(path, info); e != 0)
        return e;
    fill_stat(info, st);
    return 0;
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*,
               fuse_readdir_flags flags)
{
    filler(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    filler(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
    return fs->list(path, [&](const std::string& name, const item_info& info) {
        struct stat st;
        fill_stat(info, &st);
        filler(buf, name.c_str(), &st, 0, plus ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0));
    });
}

int op_open(const char* path, fuse_file_info* fi)
{
    const bool writing = (fi->flags & O_ACCMODE) != O_RDONLY;
    if (int e = fs->open(path, writing); e != 0)
        return e;
    if (writing && (fi->flags & O_TRUNC)) {
        if (int e = changed(fs->truncate(path, 0)); e != 0)
            return e;
    }
    fi->fh = add_handle(false);
    return 0;
}

int op_create(const char* path, mode_t, fuse_file_info* fi)
{
    if (int e = changed(fs->create(path)); e != 0)
        return e;
    fi->fh = add_handle(true);
    return 0;
}

int op_release(const char*, fuse_file_info* fi)
{
    handles.erase(fi->fh);
    return 0;
}

int op_read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*)
{
    if (offset < 0)
        return -EINVAL;
    return int(fs->read(path, buf, size, uint64_t(offset)));
}

int op_write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (offset < 0)
        return -EINVAL;
    auto handle = handles.find(fi->fh);
    if (handle != handles.end() && handle->second.removed)
        return -ENOSPC;
    const bool created = handle != handles.end() && handle->second.created;
    const long result = fs->write(path, buf, size, uint64_t(offset), created);
    if (result == -ENOSPC && created)
        handle->second.removed = true;
    return changed(int(result));
}

int op_truncate(const char* path, off_t length, fuse_file_info*)
{
    if (length < 0)
        return -EINVAL;
    return changed(fs->truncate(path, uint64_t(length)));
}

int op_mkdir(const char* path, mode_t) { return changed(fs->mkdir(path)); }
int op_rmdir(const char* path) { return changed(fs->rmdir(path)); }
int op_unlink(const char* path) { return changed(fs->unlink(path)); }

int op_rename(const char* from, const char* to, unsigned int flags)
{
    // An exchange of two items has no single catalog change behind it.
    if (flags & ~unsigned(RENAME_NOREPLACE))
        return -EINVAL;
    return changed(fs->rename(from, to, (flags & RENAME_NOREPLACE) != 0));
}

int op_chmod(const char* path, mode_t mode, fuse_file_info*)
{
    // The write permission is the lock: no write bit locks the file.
    return changed(fs->set_locked(path, (mode & 0222) == 0));
}

// HFS has no owners: every item belongs to whoever mounted the volume, and
// a change of owner (cp -a, tar as root) is taken without complaint.
int op_chown(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }

int op_utimens(const char* path, const struct timespec tv[2], fuse_file_info*)
{
    // Only the modification date has a place; access times are not kept.
    const struct timespec& mtime = tv[1];
    if (mtime.tv_nsec == UTIME_OMIT)
        return 0;
    const std::time_t t = mtime.tv_nsec == UTIME_NOW ? std::time(nullptr) : mtime.tv_sec;
    return changed(fs->set_modified(path, hfs_date_from_host(t)));
}

int op_statfs(const char*, struct statvfs* st)
{
    volume_space space;
    if (int e = fs->space(space); e != 0)
        return e;
    std::memset(st, 0, sizeof *st);
    st->f_bsize = space.block_size_bytes;
    st->f_frsize = space.block_size_bytes;
    st->f_blocks = space.total_blocks;
    st->f_bfree = space.free_blocks;
    st->f_bavail = space.free_blocks;
    // Catalog node IDs are 32-bit; each file and folder takes one.
    st->f_files = space.files + space.folders + space.free_ids;
    st->f_ffree = space.free_ids;
    st->f_favail = space.free_ids;
    st->f_namemax = hfs::max_name_length;
    return 0;
}

int op_fsync(const char*, int, fuse_file_info*) { return pc::flush_devices() ? 0 : -EIO; }

int op_setxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    const xattr_mode mode = (flags & XATTR_CREATE)    ? xattr_mode::create
                            : (flags & XATTR_REPLACE) ? xattr_mode::replace
                                                      : xattr_mode::either;
    return changed(fs->set_xattr(path, name, reinterpret_cast<const unsigned char*>(value), size, mode));
}

// getxattr and listxattr: the size when asked with size 0, else the bytes,
// or -ERANGE when they don't fit.
int give_bytes(const void* bytes, size_t length, char* out, size_t size)
{
    if (size == 0)
        return int(length);
    if (length > size)
        return -ERANGE;
    std::memcpy(out, bytes, length);
    return int(length);
}

int op_getxattr(const char* path, const char* name, char* value, size_t size)
{
    std::vector<unsigned char> bytes;
    if (int e = fs->get_xattr(path, name, bytes); e != 0)
        return e;
    return give_bytes(bytes.data(), bytes.size(), value, size);
}

int op_listxattr(const char* path, char* list, size_t size)
{
    std::vector<std::string> names;
    if (int e = fs->list_xattrs(path, names); e != 0)
        return e;
    std::string joined;
    for (const std::string& name : names) {
        joined += name;
        joined += '\0';
    }
    return give_bytes(joined.data(), joined.size(), list, size);
}

int op_removexattr(const char* path, const char* name) { return changed(fs->remove_xattr(path, name)); }

void* op_init(fuse_conn_info* conn, fuse_config* cfg)
{
    // Every request opens the file on the engine anew: the fewer, larger
    // reads the better (the kernel's own default is 128 KiB).
    conn->max_readahead = 1u << 20;
    // Inode numbers are the catalog node IDs.
    cfg->use_ino = 1;
    // A file deleted while open is deleted at once: a hidden stand-in name
    // would be longer than HFS names may be.
    cfg->hard_remove = 1;
    return nullptr;
}

fuse_operations make_operations()
{
    fuse_operations ops{};
    ops.init = op_init;
    ops.getattr = op_getattr;
    ops.readdir = op_readdir;
    ops.open = op_open;
    ops.create = op_create;
    ops.release = op_release;
    ops.read = op_read;
    ops.write = op_write;
    ops.truncate = op_truncate;
    ops.mkdir = op_mkdir;
    ops.rmdir = op_rmdir;
    ops.unlink = op_unlink;
    ops.rename = op_rename;
    ops.chmod = op_chmod;
    ops.chown = op_chown;
    ops.utimens = op_utimens;
    ops.statfs = op_statfs;
    ops.fsync = op_fsync;
    ops.setxattr = op_setxattr;
    ops.getxattr = op_getxattr;
    ops.listxattr = op_listxattr;
    ops.removexattr = op_removexattr;
    return ops;
}

} // namespace

int serve_mount(volume_fs& volume_fs_in, const std::string& mount_point, const std::vector<std::string>& fuse_options,
                bool foreground)
{
    fs = &volume_fs_in;
    std::vector<std::string> words{"tarvex-mount"};
    words.insert(words.end(), fuse_options.begin(), fuse_options.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
    const fuse_operations ops = make_operations();
    fuse* session = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!session)
        return 1; // libfuse said why
    int status = 1;
    if (fuse_mount(session, mount_point.c_str()) == 0) {
        fuse_session* low = fuse_get_session(session);
        if (fuse_daemonize(foreground ? 1 : 0) == 0 && fuse_set_signal_handlers(low) == 0) {
            status = fuse_loop(session) == 0 ? 0 : 1;
            fuse_remove_signal_handlers(low);
        }
        fuse_unmount(session);
    }
    fuse_destroy(session);
    fuse_opt_free_args(&args);
    return status;
}

} // namespace mount
