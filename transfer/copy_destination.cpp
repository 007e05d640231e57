#include "transfer/copy_destination.h"

#include <algorithm>
#include <cstring>

#include "classes/hfs.h"
#include "classes/search_copy.h"
#include "transfer/mac_misc.h"

namespace {

constexpr int mac_create_flags = open_flags::create | open_flags::empty | open_flags::write; // 0xC2

// The folder part of a DOS path, ending in a backslash (the current folder,
// or the drive's, for a bare name): where int 21h 5Ah makes a file.
std::string folder_of(const std::string& path)
{
    std::size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos)
        return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2) + ".\\";
    return ".\\";
}

unsigned char* path_of(std::string& name) { return mac_filename(reinterpret_cast<unsigned char*>(name.data())); }

// The record type (cdrType) of `name` in the current folder; 0 when there
// is none, -1 when the catalog can't tell.
int kind_of(const std::string& name)
{
    unsigned char bytes[hfs::max_name_length + 1] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), hfs::max_name_length));
    catalog_copy found;
    switch (volume.find_catalog_node(volume.mac_get_dir(), bytes, found.key, found.data)) {
    case search_results::found: return found.data ? int(record_type(found)) : -1;
    case search_results::not_found: return 0;
    default: return -1;
    }
}

} // namespace

// ---- DOS ------------------------------------------------------------------

host_destination::~host_destination()
{
    if (!kept_ && !written_.empty() && (written_ != path_ || made_under_name_))
        delete_dos_file(written_.c_str());
}

int host_destination::open()
{
    // No file to replace: the destination itself is written. 5Bh refuses a
    // name that exists (a file, or a device such as NUL), which then takes
    // the route of a replacement below.
    int handle = create_new_dos_file(path_.c_str());
    if (handle > 0) {
        written_ = path_;
        made_under_name_ = true;
        return handle;
    }
    int existing = open_dos_file(path_.c_str(), dos_access::read_only);
    if (existing > 0) {
        replaces_ = true;
        bool device = is_dos_device(existing);
        close_dos_file(existing);
        if (device) {
            written_ = path_;
            return create_dos_file(path_.c_str());
        }
    }
    char made[dos_path_size];
    handle = create_temporary_dos_file(folder_of(path_).c_str(), made);
    if (handle > 0)
        written_ = made;
    return handle;
}

bool host_destination::keep()
{
    kept_ = true;
    if (written_ == path_)
        return true;
    // DOS renames onto no existing name: the old file goes first.
    if (replaces_ && delete_dos_file(path_.c_str()) != 0) {
        kept_ = false;
        return false;
    }
    return rename_dos_file(written_.c_str(), path_.c_str()) == 0;
}

// ---- the Macintosh ------------------------------------------------------

mac_destination::mac_destination(const unsigned char* name)
    : name_(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), hfs::max_name_length))
{
}

mac_destination::~mac_destination()
{
    if (file_made_ && !kept_)
        volume.mac_delete(path_of(written_)); // a failure is left to the volume check
}

mac_file_info* mac_destination::open()
{
    if (name_.empty())
        return nullptr;
    int kind = kind_of(name_);
    if (kind != 0 && kind != hfs::cdr::file_type)
        return nullptr;
    replaces_ = kind == hfs::cdr::file_type;
    if (!replaces_)
        written_ = name_; // nothing to replace: the file is made under its own name
    else if (!free_partial_name(written_))
        return nullptr;
    mac_file_info* file = nullptr;
    const int opened = volume.mac_open(path_of(written_), mac_create_flags, file);
    read_only_ = opened == mac_results::read_only;
    full_ = opened == mac_results::not_inserted;
    if (opened != mac_results::ok || !file)
        return nullptr;
    file_made_ = true;
    return file;
}

bool mac_destination::keep()
{
    kept_ = true;
    if (!replaces_)
        return true;
    if (volume.mac_delete(path_of(name_)) != mac_results::ok) {
        kept_ = false;
        return false;
    }
    // mac_filename keeps its result in one buffer: a copy of the first.
    std::string old_path = reinterpret_cast<const char*>(path_of(written_));
    return volume.mac_rename(reinterpret_cast<unsigned char*>(old_path.data()), path_of(name_)) == mac_results::ok;
}

bool mac_destination::free_partial_name(std::string& out) const
{
    for (int n = 1; n < 1000; ++n) {
        out = "Tarvex partial copy " + std::to_string(n);
        bool is_destination =
            compare_catalog_names(reinterpret_cast<const unsigned char*>(out.data()), unsigned(out.size()),
                                  reinterpret_cast<const unsigned char*>(name_.data()), unsigned(name_.size())) == 0;
        if (!is_destination && kind_of(out) == 0)
            return true;
    }
    return false;
}
