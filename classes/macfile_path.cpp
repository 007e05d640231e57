// The current folder, path names and folder listings of the file layer, and
// the time stamps it puts into new catalog records.
//
// Path syntax (':' separates components): a path that begins with ':' starts
// at the current folder, any other at the root folder; a name descends into
// the folder of that name; the ':' that ends a name only separates it from
// what follows, and every further ':' in a row climbs one level, through the
// folder's thread record. So "" is the root, ":" the current folder, "::"
// its parent, "A:B" and "A:B:" folder B inside folder A of the root, ":A::"
// the current folder again.
#include <cstring>
#include <ctime>
#include <string>

#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "platform/local_time.h"

namespace {

// Seconds from 1 January 1904 to 1 January 1970.
constexpr unsigned long mac_epoch_offset = 2082844800ul;

} // namespace

// The folder ID that the entry (parent, name) leads to: a folder record
// gives its own ID, a folder thread record (the empty name) the ID of the
// folder's parent. 0 when there is no such entry or it is something else.
static unsigned long step_into(mac_file& vol, unsigned long parent, unsigned char* name)
{
    catalog_copy found;
    if (vol.find_catalog_node(parent, name, found.key, found.data) != search_results::found)
        return 0;
    switch (record_type(found)) {
    case hfs::cdr::folder_type:
        return get_be32(found.data, hfs::dir::dirDirID);
    case hfs::cdr::folder_thread_type:
        return get_be32(found.data, hfs::thd::thdParID);
    default:
        return 0;
    }
}

unsigned long mac_file::mac_parse_pathname(unsigned char* path)
{
    if (!path)
        return 0;
    const unsigned char* p = path;
    unsigned long id;
    if (*p == ':') {
        id = cur_dir;
        ++p;
    } else {
        id = hfs::root_folder_id;
        if (*p == 0)
            return id;
    }

    unsigned char empty[1] = {0};
    while (*p) {
        if (*p == ':') {
            // A ':' that does not end a name climbs one level.
            id = step_into(*this, id, empty);
            if (id == 0)
                return 0;
            ++p;
            continue;
        }
        std::size_t length = 0;
        while (p[length] && p[length] != ':')
            ++length;
        // A longer component cannot name a catalog entry.
        if (length > hfs::max_name_length)
            return 0;
        unsigned char name[hfs::max_name_length + 1];
        std::memcpy(name, p, length);
        name[length] = 0;
        id = step_into(*this, id, name);
        if (id == 0)
            return 0;
        p += length;
        if (*p == ':')
            ++p; // the separator after the name
    }
    return id;
}

int mac_file::mac_chdir(unsigned char* path)
{
    cur_dir = mac_parse_pathname(path);
    // A failed change lands in the root; so does climbing above it (the
    // root's thread record names parent 1).
    if (cur_dir < hfs::root_folder_id)
        cur_dir = hfs::root_folder_id;
    return volume_results::ok;
}

unsigned long mac_file::mac_get_dir() { return cur_dir; }

void mac_file::filename_to_name_and_dir(unsigned char* path, unsigned char* name, unsigned long& dir)
{
    name[0] = 0;
    dir = 0;
    if (!path)
        return;
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(path));
    std::size_t split = 0;
    for (std::size_t i = length; i > 1; --i) {
        if (path[i - 1] == ':') {
            split = i - 1;
            break;
        }
    }
    const bool has_colon = path[split] == ':';
    const unsigned char* leaf = has_colon ? path + split + 1 : path;
    std::size_t leaf_length = std::strlen(reinterpret_cast<const char*>(leaf));
    if (leaf_length > hfs::max_name_length)
        leaf_length = hfs::max_name_length;
    std::memcpy(name, leaf, leaf_length);
    name[leaf_length] = 0;

    if (!has_colon) {
        dir = hfs::root_folder_id;
    } else if (split == 0) {
        dir = cur_dir;
    } else {
        // The folder part keeps its last ':' so that a run of colons before
        // the name climbs as it would anywhere else ("::name" is in the
        // parent).
        std::string folder(reinterpret_cast<const char*>(path), split + 1);
        dir = mac_parse_pathname(reinterpret_cast<unsigned char*>(folder.data()));
    }
}

// The listing hands its copies over only when it has an entry: a holder
// keeps them until then, so nothing is left for the caller after the end.
int mac_file::mac_first_dir(cat_key*& key, unsigned char*& data)
{
    key = nullptr;
    data = nullptr;
    unsigned char empty[1] = {0};
    catalog_copy found;
    if (find_catalog_node(cur_dir, empty, found.key, found.data) != search_results::found)
        return listing_results::end;
    key = found.release_key();
    data = found.release_data();
    return listing_results::first;
}

int mac_file::mac_next_dir(cat_key*& key, unsigned char*& data)
{
    key = nullptr;
    data = nullptr;
    catalog_copy found;
    if (find_next_catalog_node(found.key, found.data) == step_results::end)
        return listing_results::end;
    if (!found.key || get_be32(found.key->bytes, hfs::catkey::ckrParID) != cur_dir)
        return listing_results::end;
    key = found.release_key();
    data = found.release_data();
    return listing_results::next;
}

unsigned long mac_file::get_mac_time()
{
    const std::time_t now = std::time(nullptr);
    const uint32_t date = uint32_t((unsigned long)now + mac_epoch_offset + (unsigned long)pc::local_time_offset(now));
    return mac_ulong(date);
}
