// Extended attributes of the mount: the resource fork, the 32 bytes of
// Finder information, and the type and creator on their own.
//
// Finder information is FInfo and FXInfo for a file (filUsrWds and
// filFndrInfo of its catalog record), DInfo and DXInfo for a folder
// (dirUsrInfo and dirFndrInfo), 16 bytes each, in the order macOS gives
// them in com.apple.FinderInfo. An attribute that holds nothing (an empty
// resource fork, Finder information of zeros) is not listed and reads as
// missing, as on macOS, so that copies don't carry empty attributes about.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mount/volume_fs.h"
#include "mount/volume_fs_internal.h"

namespace mount {

using namespace detail;

namespace {

constexpr std::size_t finder_info_size = 32;
constexpr std::size_t four_chars = 4;

enum class attribute { resource_fork, finder_info, type, creator, other };

attribute attribute_named(const std::string& name)
{
    if (name == xattr_names::resource_fork)
        return attribute::resource_fork;
    if (name == xattr_names::finder_info)
        return attribute::finder_info;
    if (name == xattr_names::type)
        return attribute::type;
    if (name == xattr_names::creator)
        return attribute::creator;
    return attribute::other;
}

// Where the two halves of the Finder information lie in the record.
struct finder_offsets {
    unsigned first;
    unsigned second;
};
finder_offsets finder_info_offsets(const found_item& item)
{
    return item.is_folder() ? finder_offsets{hfs::dir::dirUsrInfo, hfs::dir::dirFndrInfo}
                            : finder_offsets{hfs::fil::filUsrWds, hfs::fil::filFndrInfo};
}

std::vector<unsigned char> finder_info_of(const found_item& item)
{
    const finder_offsets at = finder_info_offsets(item);
    const unsigned char* r = item.record.data();
    std::vector<unsigned char> info(finder_info_size);
    std::memcpy(info.data(), r + at.first, 16);
    std::memcpy(info.data() + 16, r + at.second, 16);
    return info;
}

bool all_zero(const unsigned char* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

bool present(const found_item& item, attribute which)
{
    if (which == attribute::finder_info) {
        const std::vector<unsigned char> info = finder_info_of(item);
        return !all_zero(info.data(), info.size());
    }
    if (item.is_folder())
        return false;
    const unsigned char* r = item.record.data();
    switch (which) {
    case attribute::resource_fork:
        return item.info().res_length != 0;
    case attribute::type:
        return !all_zero(r + hfs::fil::file_type, four_chars);
    case attribute::creator:
        return !all_zero(r + hfs::fil::file_creator, four_chars);
    default:
        return false;
    }
}

// The resource fork replaced by `value`.
int write_resource_fork(const std::vector<std::string>& names, const item_info& info, const unsigned char* value,
                        std::size_t size)
{
    if (info.locked)
        return -EPERM;
    if (size > max_fork_bytes)
        return -E2BIG;
    if (!has_room_for(info.res_physical, size))
        return -ENOSPC;
    if (size >= info.res_length) {
        // Written over from the start: the fork's length becomes the value's.
        open_file file;
        if (int e = file.open(names, open_flags::write); e != 0)
            return e;
        const int written = write_fork(file.file, true, value, size, 0);
        const int closed = file.close();
        return written != 0 ? written : closed;
    }
    std::vector<unsigned char> data;
    if (int e = read_whole_fork(names, false, info.data_length, data); e != 0)
        return e;
    return rewrite_forks(names, data, std::vector<unsigned char>(value, value + size));
}

} // namespace

int volume_fs::get_xattr(const char* path, const std::string& name, std::vector<unsigned char>& value)
{
    // The kernel asks for security.capability before every write: no need
    // to look the file up to say there is none.
    if (attribute_named(name) == attribute::other)
        return path ? -ENODATA : -ESTALE;
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    const attribute which = attribute_named(name);
    if (!present(item, which))
        return -ENODATA;
    const unsigned char* r = item.record.data();
    switch (which) {
    case attribute::resource_fork:
        return read_whole_fork(names, true, item.info().res_length, value);
    case attribute::finder_info:
        value = finder_info_of(item);
        return 0;
    case attribute::type:
        value.assign(r + hfs::fil::file_type, r + hfs::fil::file_type + four_chars);
        return 0;
    case attribute::creator:
        value.assign(r + hfs::fil::file_creator, r + hfs::fil::file_creator + four_chars);
        return 0;
    default:
        return -ENODATA;
    }
}

int volume_fs::set_xattr(const char* path, const std::string& name, const unsigned char* value, std::size_t size,
                         xattr_mode mode)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    const attribute which = attribute_named(name);
    // Nothing else has a place in an HFS catalog record.
    if (which == attribute::other)
        return -ENOTSUP;
    if (item.is_folder() && which != attribute::finder_info)
        return -EPERM;
    const bool exists = present(item, which);
    if (mode == xattr_mode::create && exists)
        return -EEXIST;
    if (mode == xattr_mode::replace && !exists)
        return -ENODATA;

    switch (which) {
    case attribute::resource_fork:
        return write_resource_fork(names, item.info(), value, size);
    case attribute::finder_info: {
        if (size != finder_info_size)
            return -EINVAL;
        const finder_offsets at = finder_info_offsets(item);
        return update_record(item, [&](unsigned char* r) {
            std::memcpy(r + at.first, value, 16);
            std::memcpy(r + at.second, value + 16, 16);
        });
    }
    case attribute::type:
    case attribute::creator: {
        if (size != four_chars)
            return -EINVAL;
        const unsigned offset = which == attribute::type ? hfs::fil::file_type : hfs::fil::file_creator;
        return update_record(item, [&](unsigned char* r) { std::memcpy(r + offset, value, four_chars); });
    }
    default:
        return -ENOTSUP;
    }
}

int volume_fs::remove_xattr(const char* path, const std::string& name)
{
    if (read_only_)
        return -EROFS;
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    const attribute which = attribute_named(name);
    if (!present(item, which))
        return -ENODATA;
    switch (which) {
    case attribute::resource_fork:
        return write_resource_fork(names, item.info(), nullptr, 0);
    case attribute::finder_info: {
        const finder_offsets at = finder_info_offsets(item);
        return update_record(item, [&](unsigned char* r) {
            std::memset(r + at.first, 0, 16);
            std::memset(r + at.second, 0, 16);
        });
    }
    case attribute::type:
    case attribute::creator: {
        const unsigned offset = which == attribute::type ? hfs::fil::file_type : hfs::fil::file_creator;
        return update_record(item, [&](unsigned char* r) { std::memset(r + offset, 0, four_chars); });
    }
    default:
        return -ENODATA;
    }
}

int volume_fs::list_xattrs(const char* path, std::vector<std::string>& names_out)
{
    std::vector<std::string> names;
    found_item item;
    if (int e = find_path(path, names, item); e != 0)
        return e;
    names_out.clear();
    for (auto [which, name] : {std::pair{attribute::finder_info, xattr_names::finder_info},
                               std::pair{attribute::resource_fork, xattr_names::resource_fork},
                               std::pair{attribute::type, xattr_names::type},
                               std::pair{attribute::creator, xattr_names::creator}})
        if (present(item, which))
            names_out.emplace_back(name);
    return 0;
}

} // namespace mount
