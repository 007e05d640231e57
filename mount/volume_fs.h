// The mounted volume as a file system: every request of the mount as one
// call on the engine's global `volume`, by host path, answered with 0 (or a
// byte count) or a negative errno.
//
// Nothing is kept between calls: each call finds its item, opens what it
// needs, changes it and closes it again, so that when it returns every
// change it made is on the image (the file layer writes the catalog record
// and the volume information at every close and every management call) and
// the volume is consistent. The calls are not reentrant: the engine has one
// search position, so the caller serialises them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mount {

// What the mount shows of a catalog record.
struct item_info {
    bool folder = false;
    uint32_t id = 0;            // the catalog node ID
    uint64_t data_length = 0;   // files: logical and physical fork lengths
    uint64_t data_physical = 0;
    uint64_t res_length = 0;
    uint64_t res_physical = 0;
    uint32_t created = 0;       // HFS dates
    uint32_t modified = 0;
    bool locked = false;        // files: bit 0 of filFlags
    unsigned valence = 0;       // folders: the entries they hold
};

struct volume_space {
    uint32_t block_size_bytes = 0;
    uint32_t total_blocks = 0;
    uint32_t free_blocks = 0;
    uint32_t files = 0;
    uint32_t folders = 0;
    uint32_t free_ids = 0;      // catalog node IDs not yet given out
};

// The extended attributes of the mount.
namespace xattr_names {
constexpr const char* resource_fork = "user.com.apple.ResourceFork";
constexpr const char* finder_info = "user.com.apple.FinderInfo";
constexpr const char* type = "user.hfs.type";
constexpr const char* creator = "user.hfs.creator";
} // namespace xattr_names

// setxattr's flags (XATTR_CREATE, XATTR_REPLACE).
enum class xattr_mode { either, create, replace };

class volume_fs {
public:
    explicit volume_fs(bool read_only) : read_only_(read_only) {}
    bool read_only() const { return read_only_; }

    int stat(const char* path, item_info& info);
    // The folder's entries in catalog order, with their host names.
    int list(const char* path, const std::function<void(const std::string&, const item_info&)>& each);
    int space(volume_space& out);

    // Opening checks only: a folder can't be opened as a file, and a file is
    // opened for writing only on a writable volume when it is not locked.
    int open(const char* path, bool for_writing);
    // A new empty file with the type and creator of its extension.
    int create(const char* path);
    // Bytes read (0 at or past the end) or -errno.
    long read(const char* path, char* buf, std::size_t size, uint64_t offset);
    // Bytes written or -errno. When the volume fills up: the bytes that fit
    // were written and their count is returned, or -ENOSPC when none did;
    // with `remove_when_full`, the file is deleted then and -ENOSPC given
    // (a copy that can't be finished leaves nothing behind).
    long write(const char* path, const char* buf, std::size_t size, uint64_t offset, bool remove_when_full);
    int truncate(const char* path, uint64_t length);

    int mkdir(const char* path);
    int rmdir(const char* path);
    int unlink(const char* path);
    // POSIX rename: an existing target is replaced (a file by a file, an
    // empty folder by a folder), unless `no_replace`.
    int rename(const char* from, const char* to, bool no_replace);

    int set_modified(const char* path, uint32_t hfs_date);
    int set_locked(const char* path, bool locked);

    int get_xattr(const char* path, const std::string& name, std::vector<unsigned char>& value);
    int set_xattr(const char* path, const std::string& name, const unsigned char* value, std::size_t size,
                  xattr_mode mode);
    int remove_xattr(const char* path, const std::string& name);
    int list_xattrs(const char* path, std::vector<std::string>& names);

private:
    bool read_only_;
};

} // namespace mount
