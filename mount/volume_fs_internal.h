// What the mount's request files share: finding items, their records, and
// opening files on the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classes/macfile.h"
#include "mount/volume_fs.h"
#include "transfer/mac_metadata.h"

namespace mount::detail {

// HFS fork lengths are 32-bit.
constexpr uint64_t max_fork_bytes = 0xFFFFFFFFull;
// filFlags bit 0: the file is locked.
constexpr uint8_t locked_flag = file_flag::locked;

// A file layer result as -errno; `refused` stands for mac_results::invalid,
// whose meaning depends on the call (after the mount's own checks, a
// creating call is refused for want of room in the catalog).
int errno_from_mac(int result, int refused);

// The engine's path for the first `count` names: "Folder:File", from the
// root, zero-terminated.
std::vector<unsigned char> mac_path(const std::vector<std::string>& names, std::size_t count);
std::vector<unsigned char> mac_path(const std::vector<std::string>& names);

// A catalog file or folder record found, with its key.
struct found_item {
    uint32_t parent = 0;
    std::string name;                 // MacRoman, as the catalog spells it
    std::vector<unsigned char> record; // disk order

    bool is_folder() const { return record[hfs::cdr::cdrType] == hfs::cdr::folder_type; }
    uint32_t id() const;
    item_info info() const;
};

// The item at names[0..count) from the root folder: 0, -ENOENT, -ENOTDIR
// (a file on the way), -EIO (no root folder).
int find_item(const std::vector<std::string>& names, std::size_t count, found_item& item);
// A host path's names and the item there; -errno for a name that can't be
// a Macintosh name.
int find_path(const char* path, std::vector<std::string>& names, found_item& item);
// A host path's names and the folder that holds (or is to hold) the last.
int find_parent_folder(const char* path, std::vector<std::string>& names, found_item& parent);

// Changes the item's catalog record in place.
int update_record(const found_item& item, const std::function<void(unsigned char*)>& change);

// Now as an HFS date.
uint32_t hfs_now();

// A file open on the engine, closed when it goes (results lost then; close()
// gives them).
struct open_file {
    mac_file_info* file = nullptr;
    open_file() = default;
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file();
    int open(const std::vector<std::string>& names, int flags);
    int close();
};

// Whether a fork of `bytes_now_physical` can grow to `bytes_wanted` with
// the volume's free blocks.
bool has_room_for(uint64_t bytes_now_physical, uint64_t bytes_wanted);

long read_fork(mac_file_info* file, bool resource, unsigned char* buf, std::size_t size, uint64_t offset);
int write_fork(mac_file_info* file, bool resource, const unsigned char* buf, std::size_t size, uint64_t offset);
int read_whole_fork(const std::vector<std::string>& names, bool resource, uint64_t length,
                    std::vector<unsigned char>& out);
// Both forks written anew (the one way the file layer shortens a fork).
int rewrite_forks(const std::vector<std::string>& names, const std::vector<unsigned char>& data,
                  const std::vector<unsigned char>& resource);

} // namespace mount::detail
