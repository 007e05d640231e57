// Folder and file management of the file layer: creating, removing,
// renaming and moving folders, deleting files, and the two helpers that keep
// the catalog consistent for them (folder valences, a file's extent records).
//
// Each user operation changes the catalog through the tree operations of
// mac_volume, which write their nodes at once, and ends with write_vol_info
// for the Master Directory Block, the bitmap and the tree headers. When a
// later step fails, the earlier steps are undone, so a failure leaves the
// catalog as it was.
#include <cstring>
#include <vector>

#include "classes/btree_edit.h"
#include "classes/macfile.h"

namespace {

// The key and data copies a search hands back, freed on every path.
struct catalog_copy {
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    catalog_copy() = default;
    catalog_copy(const catalog_copy&) = delete;
    catalog_copy& operator=(const catalog_copy&) = delete;
    ~catalog_copy() { clear(); }
    void clear()
    {
        delete key;
        delete[] data;
        key = nullptr;
        data = nullptr;
    }
    unsigned type() const { return data ? data[hfs::cdr::cdrType] : 0; }
};

unsigned name_length_of(const unsigned char* name)
{
    unsigned length = 0;
    while (length < hfs::max_name_length && name[length] != 0)
        ++length;
    return length;
}

int look_up(mac_file& vol, unsigned long parent, const unsigned char* name, catalog_copy& found)
{
    found.clear();
    unsigned char buffer[hfs::max_name_length + 1] = {};
    std::memcpy(buffer, name, name_length_of(name));
    const int result = vol.find_catalog_node(parent, buffer, found.key, found.data);
    if (result != 0)
        found.clear();
    return result;
}

// The name a key holds, as stored (its letter case may differ from the
// name that found it).
void name_of_key(const cat_key& key, unsigned char* name)
{
    unsigned length = key.bytes[hfs::catkey::name_length];
    if (length > hfs::max_name_length)
        length = hfs::max_name_length;
    std::memcpy(name, key.bytes + hfs::catkey::ckrCName, length);
    name[length] = 0;
}

// A leaf key (ckrKeyLen = 6 + name length).
cat_key make_key(unsigned long parent, const unsigned char* name, unsigned char reserved = 0)
{
    cat_key key{};
    const unsigned length = name_length_of(name);
    key.bytes[hfs::catkey::ckrKeyLen] = uint8_t(hfs::catkey::name_length + length);
    key.bytes[hfs::catkey::ckrResrv1] = reserved;
    put_be32(key.bytes, hfs::catkey::ckrParID, uint32_t(parent));
    key.bytes[hfs::catkey::name_length] = uint8_t(length);
    std::memcpy(key.bytes + hfs::catkey::ckrCName, name, length);
    return key;
}

// A folder's thread record, in a zeroed 46-byte area: its parent and name.
struct thread_area {
    unsigned char bytes[hfs::cdr::thread_area_size] = {};
};
thread_area make_thread(unsigned long parent, const unsigned char* name)
{
    thread_area thread;
    const unsigned length = name_length_of(name);
    thread.bytes[hfs::cdr::cdrType] = hfs::cdr::folder_thread_type;
    put_be32(thread.bytes, hfs::thd::thdParID, uint32_t(parent));
    thread.bytes[hfs::thd::name_length] = uint8_t(length);
    std::memcpy(thread.bytes + hfs::thd::thdCName, name, length);
    return thread;
}

// The last component of a path as the path gives it, before
// filename_to_name_and_dir cuts it to 31 characters: a name for a new
// catalog record must have 1 to 31 characters (a ':' can't be in it, since
// it would end the folder part of the path).
bool new_name_acceptable(const unsigned char* path)
{
    if (path == nullptr)
        return false;
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(path));
    std::size_t split = 0;
    for (std::size_t i = length; i > 1; --i)
        if (path[i - 1] == ':') {
            split = i - 1;
            break;
        }
    const std::size_t leaf_start = path[split] == ':' ? split + 1 : 0;
    const std::size_t leaf_length = length - leaf_start;
    return leaf_length >= 1 && leaf_length <= hfs::max_name_length;
}

unsigned char empty_name[1] = {0};

// Resolves `path` and looks up its record, which must be of type
// `expected`: 0 with the copy in `found`, else the operation's result.
int look_up_path(mac_file& vol, unsigned char* path, uint8_t expected, unsigned long& parent, catalog_copy& found)
{
    unsigned char name[hfs::max_name_length + 1] = {};
    vol.filename_to_name_and_dir(path, name, parent);
    if (look_up(vol, parent, name, found) != 0)
        return mac_results::not_found;
    return found.type() == expected ? mac_results::ok : mac_results::invalid;
}

} // namespace

// A folder that exists: ID 2 or above with a folder thread record.
static bool is_folder(mac_file& vol, unsigned long id)
{
    if (id < hfs::root_folder_id)
        return false;
    catalog_copy thread;
    return look_up(vol, id, empty_name, thread) == 0 && thread.type() == hfs::cdr::folder_thread_type;
}

// Reserves (and gives back) the nodes the insertions of an operation can
// take, so that a catalog that can't hold them refuses the operation before
// its first change rather than half-way. The record's own insertion is
// counted exactly; a thread record inserted after it is counted as a split
// on every level of the tree it will find.
bool mac_file::catalog_has_room(unsigned long parent, const unsigned char* name, unsigned data_length,
                                bool and_thread)
{
    catalog_copy found;
    const int result = look_up(*this, parent, name, found);
    if (result == -2)
        return false;
    if (result == 0)
        return true; // the insertion will refuse the existing key by itself
    btree::node_io io(*this, btree::tree_kind::catalog, cat_header);
    const unsigned piece = btree::key_span(hfs::catkey::name_length + name_length_of(name)) + ((data_length + 1) & ~1u);
    const long first = btree::insert_node_need(io, btree::make_path(path_depth, path_node, path_record), piece);
    if (first < 0)
        return false;
    const unsigned depth = get_be16(cat_header, hfs::header::bthDepth);
    unsigned needed = unsigned(first);
    if (and_thread)
        needed += depth + (unsigned(first) > depth ? 1 : 0) + 1;
    std::vector<unsigned long> taken;
    bool enough = true;
    for (unsigned i = 0; i < needed && enough; ++i) {
        const unsigned long node = io.allocate();
        if (node == btree::no_node)
            enough = false;
        else
            taken.push_back(node);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        io.release(*it);
    return enough;
}

int mac_file::mac_mkdir(unsigned char* path)
{
    if (!mounted)
        return mac_results::invalid;
    unsigned char name[hfs::max_name_length + 1] = {};
    unsigned long parent = 0;
    filename_to_name_and_dir(path, name, parent);
    if (!new_name_acceptable(path))
        return mac_results::invalid;
    if (!is_folder(*this, parent))
        return mac_results::not_found;

    cat_key key = make_key(parent, name);
    unsigned char record[hfs::cdr::folder_size] = {};
    record[hfs::cdr::cdrType] = hfs::cdr::folder_type;
    const unsigned long id = get_next_id();
    put_be32(record, hfs::dir::dirDirID, uint32_t(id));
    const uint32_t now = mac_ulong(uint32_t(get_mac_time())); // get_mac_time gives disk order
    put_be32(record, hfs::dir::dirCrDat, now);
    put_be32(record, hfs::dir::dirMdDat, now);

    // The ID drawn stays drawn even when the folder can't be made.
    if (!catalog_has_room(parent, name, hfs::cdr::folder_size, true) || insert_catalog_node(&key, record) == 0) {
        write_vol_info();
        return mac_results::invalid;
    }
    cat_key thread_key = make_key(id, empty_name);
    thread_area thread = make_thread(parent, name);
    if (insert_catalog_node(&thread_key, thread.bytes) == 0) {
        delete_catalog_node(&key);
        write_vol_info();
        return mac_results::invalid;
    }
    if (update_directory_valence(parent, 1) == 0) {
        delete_catalog_node(&thread_key);
        delete_catalog_node(&key);
        write_vol_info();
        return mac_results::invalid;
    }
    return write_vol_info() != 0 ? mac_results::ok : mac_results::invalid;
}

int mac_file::mac_rmdir(unsigned char* path)
{
    if (!mounted)
        return mac_results::invalid;
    unsigned long parent = 0;
    catalog_copy folder;
    // Only a folder record is removed here (a file would read as a folder
    // with a made-up valence), and never the root folder.
    if (int result = look_up_path(*this, path, hfs::cdr::folder_type, parent, folder); result != mac_results::ok)
        return result;
    const uint32_t id = get_be32(folder.data, hfs::dir::dirDirID);
    if (id == hfs::root_folder_id)
        return mac_results::invalid;
    if (get_be16(folder.data, hfs::dir::dirVal) != 0)
        return mac_results::not_empty;
    catalog_copy thread;
    const bool has_thread = look_up(*this, id, empty_name, thread) == 0;
    if (has_thread) {
        // The valence is only a count: make sure no entry is left inside
        // (the folder's entries follow its thread).
        catalog_copy next;
        if (find_next_catalog_node(next.key, next.data) != 0 && next.key != nullptr &&
            get_be32(next.key->bytes, hfs::catkey::ckrParID) == id)
            return mac_results::not_empty;
    }

    cat_key key = *folder.key;
    if (delete_catalog_node(&key) == 0)
        return mac_results::invalid;
    if (has_thread) {
        cat_key thread_key = make_key(id, empty_name);
        if (delete_catalog_node(&thread_key) == 0) {
            insert_catalog_node(&key, folder.data);
            write_vol_info();
            return mac_results::invalid;
        }
    }
    // A valence that could not be written is reported: the folder is gone,
    // but the volume needs a repair.
    const bool counted = update_directory_valence(parent, -1) != 0;
    return write_vol_info() != 0 && counted ? mac_results::ok : mac_results::invalid;
}

// True when `id` is `folder` or lies inside it: its chain of parents, read
// from the thread records, passes through `folder` before the root.
static bool inside_folder(mac_file& vol, unsigned long id, unsigned long folder)
{
    // A chain longer than this can only be a loop in a damaged catalog.
    constexpr unsigned max_chain = 0x10000;
    for (unsigned steps = 0; steps < max_chain; ++steps) {
        if (id == folder)
            return true;
        if (id <= hfs::root_folder_id)
            return false;
        catalog_copy thread;
        if (look_up(vol, id, empty_name, thread) != 0 || thread.type() != hfs::cdr::folder_thread_type)
            return true; // a broken chain can't be shown to be safe
        id = get_be32(thread.data, hfs::thd::thdParID);
    }
    return true;
}

int mac_file::mac_rename(unsigned char* old_path, unsigned char* new_path)
{
    if (!mounted)
        return mac_results::invalid;
    unsigned char old_name[hfs::max_name_length + 1] = {};
    unsigned char new_name[hfs::max_name_length + 1] = {};
    unsigned long old_parent = 0, new_parent = 0;
    filename_to_name_and_dir(old_path, old_name, old_parent);
    filename_to_name_and_dir(new_path, new_name, new_parent);
    if (!new_name_acceptable(new_path))
        return mac_results::invalid;

    catalog_copy target;
    if (look_up(*this, new_parent, new_name, target) == 0)
        return mac_results::exists;
    catalog_copy item;
    if (look_up(*this, old_parent, old_name, item) != 0)
        return mac_results::not_found;
    if (!is_folder(*this, new_parent))
        return mac_results::not_found;

    const unsigned type = item.type();
    if (type != hfs::cdr::folder_type && type != hfs::cdr::file_type)
        return mac_results::invalid; // a thread record is not an item to move
    const uint32_t folder_id = type == hfs::cdr::folder_type ? get_be32(item.data, hfs::dir::dirDirID) : 0;
    if (type == hfs::cdr::folder_type) {
        // The root can't move, and a folder can't go into itself or into a
        // folder inside it: it would be cut off from the root.
        if (folder_id == hfs::root_folder_id || inside_folder(*this, new_parent, folder_id))
            return mac_results::invalid;
    }

    cat_key old_key = *item.key;
    name_of_key(old_key, old_name);
    cat_key new_key = make_key(new_parent, new_name, old_key.bytes[hfs::catkey::ckrResrv1]);
    const unsigned data_length = btree::catalog_data_length(item.data);
    if (!catalog_has_room(new_parent, new_name, data_length, type == hfs::cdr::folder_type) ||
        insert_catalog_node(&new_key, item.data) == 0) {
        write_vol_info();
        return mac_results::invalid;
    }
    if (delete_catalog_node(&old_key) == 0) {
        delete_catalog_node(&new_key);
        write_vol_info();
        return mac_results::invalid;
    }
    const bool moved = old_parent != new_parent;
    bool counted = true;
    if (moved) {
        counted = update_directory_valence(old_parent, -1) != 0;
        counted = update_directory_valence(new_parent, 1) != 0 && counted;
    }
    if (type == hfs::cdr::folder_type) {
        // The thread record names the folder's parent and name: replace it.
        cat_key thread_key = make_key(folder_id, empty_name);
        thread_area old_thread = make_thread(old_parent, old_name);
        thread_area new_thread = make_thread(new_parent, new_name);
        const bool had_thread = delete_catalog_node(&thread_key) != 0;
        if (insert_catalog_node(&thread_key, new_thread.bytes) == 0) {
            // Put everything back as it was.
            if (had_thread)
                insert_catalog_node(&thread_key, old_thread.bytes);
            if (moved) {
                update_directory_valence(new_parent, -1);
                update_directory_valence(old_parent, 1);
            }
            insert_catalog_node(&old_key, item.data);
            delete_catalog_node(&new_key);
            write_vol_info();
            return mac_results::invalid;
        }
    }
    return write_vol_info() != 0 && counted ? mac_results::ok : mac_results::invalid;
}

int mac_file::mac_delete(unsigned char* path)
{
    if (!mounted)
        return mac_results::invalid;
    unsigned long parent = 0;
    catalog_copy file;
    // Only a file record is deleted here; folders go through mac_rmdir.
    if (int result = look_up_path(*this, path, hfs::cdr::file_type, parent, file); result != mac_results::ok)
        return result;

    cat_key key = *file.key;
    if (delete_catalog_node(&key) == 0)
        return mac_results::invalid;

    bool sound = true;
    for (unsigned fork_extents : {hfs::fil::filExtRec, hfs::fil::filRExtRec})
        for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
            const unsigned char* descriptor = file.data + fork_extents + i * hfs::ext::descriptor_size;
            const unsigned count = get_be16(descriptor, hfs::ext::xdrNumABlks);
            if (count != 0 && mark_unused(get_be16(descriptor, hfs::ext::xdrStABN), count) == 0)
                sound = false;
        }
    const uint32_t file_id = get_be32(file.data, hfs::fil::filFlNum);
    if (release_file_blocks(file_id) == 0)
        sound = false;
    {
        // A file thread record (left by a Mac for a file it refers to by ID)
        // would name a file that is gone.
        catalog_copy thread;
        if (look_up(*this, file_id, empty_name, thread) == 0 && thread.data == nullptr) {
            cat_key thread_key = make_key(file_id, empty_name);
            delete_catalog_node(&thread_key);
        }
    }
    if (update_directory_valence(parent, -1) == 0)
        sound = false;
    if (write_vol_info() == 0)
        sound = false;
    return sound ? mac_results::ok : mac_results::invalid;
}

int mac_file::update_directory_valence(unsigned long dir, int delta)
{
    catalog_copy thread;
    if (look_up(*this, dir, empty_name, thread) != 0)
        return 0;
    if (thread.type() != hfs::cdr::folder_thread_type)
        return 1;
    const uint32_t parent = get_be32(thread.data, hfs::thd::thdParID);
    unsigned char name[hfs::max_name_length + 1] = {};
    const unsigned length = thread.data[hfs::thd::name_length];
    if (length > hfs::max_name_length)
        return 0;
    std::memcpy(name, thread.data + hfs::thd::thdCName, length);
    if (std::memchr(name, 0, length) != nullptr)
        return 0;

    catalog_copy folder;
    if (look_up(*this, parent, name, folder) != 0 || folder.type() != hfs::cdr::folder_type ||
        get_be32(folder.data, hfs::dir::dirDirID) != dir)
        return 0;
    // A valence that would leave 0..65535 is already wrong: leave it.
    const long valence = long(get_be16(folder.data, hfs::dir::dirVal)) + delta;
    if (valence < 0 || valence > 0xFFFF)
        return 0;
    put_be16(folder.data, hfs::dir::dirVal, uint16_t(valence));
    return update_catalog_node(folder.data) != 0 ? 1 : 0;
}

// Returns -1, or 0 when a record could not be deleted (the walk stops there
// rather than find the same record again and again).
int mac_file::release_file_blocks(unsigned long file_id)
{
    for (uint8_t fork : {hfs::extkey::data_fork, hfs::extkey::resource_fork}) {
        // Each round removes one record; a fork has at most one record per
        // fork block, so this bound is never reached on a sound tree.
        for (unsigned round = 0; round <= 0xFFFF; ++round) {
            ext_key* key = nullptr;
            ext_rec* rec = nullptr;
            if (find_extent_node(fork, file_id, 0, key, rec) == -2)
                break; // an empty tree: no records at all
            const bool ours = key != nullptr && rec != nullptr &&
                              get_be32(key->bytes, hfs::extkey::xkrFNum) == uint32_t(file_id) &&
                              key->bytes[hfs::extkey::xkrFkType] == fork;
            ext_rec extents{};
            if (ours)
                extents = *rec;
            // The record goes first, then its blocks: a record that can't be
            // deleted keeps its blocks.
            const bool deleted = ours && delete_extent_node(key) != 0;
            delete key;
            delete rec;
            if (!ours)
                break;
            if (!deleted)
                return 0;
            for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
                const unsigned char* descriptor = extents.bytes + i * hfs::ext::descriptor_size;
                const unsigned count = get_be16(descriptor, hfs::ext::xdrNumABlks);
                if (count != 0)
                    mark_unused(get_be16(descriptor, hfs::ext::xdrStABN), count);
            }
        }
    }
    return -1;
}
