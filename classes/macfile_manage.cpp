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

#include "classes/btree_edit.h"
#include "classes/catalog_record.h"
#include "classes/extent_record.h"
#include "classes/macfile.h"
#include "classes/macfile_internal.h"
#include "classes/search_copy.h"

using catalog::make_key;
using catalog::make_thread;
using catalog::name_length_of;
using catalog::thread_area;

namespace {

// Looks up (parent, name): a search_results value, the copies in `found`
// only when the record was found.
int look_up(mac_file& vol, unsigned long parent, const unsigned char* name, catalog_copy& found)
{
    found.clear();
    unsigned char buffer[hfs::max_name_length + 1] = {};
    std::memcpy(buffer, name, name_length_of(name));
    const int result = vol.find_catalog_node(parent, buffer, found.key, found.data);
    if (result != search_results::found)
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
// `expected`: mac_results::ok with the copy in `found`, else the
// operation's result.
int look_up_path(mac_file& vol, unsigned char* path, uint8_t expected, unsigned long& parent, catalog_copy& found)
{
    unsigned char name[hfs::max_name_length + 1] = {};
    vol.filename_to_name_and_dir(path, name, parent);
    if (look_up(vol, parent, name, found) != search_results::found)
        return mac_results::not_found;
    return record_type(found) == expected ? mac_results::ok : mac_results::invalid;
}

bool succeeded(int volume_result) { return volume_result != volume_results::failed; }

// The last step of every operation: the Master Directory Block, the bitmap
// and the tree headers to disk. mac_results::ok when that and everything
// before it (`sound`) worked.
int finish(mac_file& vol, bool sound)
{
    return succeeded(vol.write_vol_info()) && sound ? mac_results::ok : mac_results::invalid;
}

// A refused operation still writes the volume information: an ID drawn or
// a tree grown on the way stays, and the disk must agree with memory. The
// operation's failure is what the caller learns, whatever this write gives.
int refuse(mac_file& vol)
{
    finish(vol, false);
    return mac_results::invalid;
}

} // namespace

namespace macfile_detail {

bool release_extent_blocks(mac_volume& vol, const unsigned char* record)
{
    bool released = true;
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        const extent::descriptor d = extent::get(record, i);
        if (d.count_blocks != 0 && !succeeded(vol.mark_unused(d.start_block, d.count_blocks)))
            released = false;
    }
    return released;
}

} // namespace macfile_detail

using macfile_detail::release_extent_blocks;

// A folder that exists: ID 2 or above with a folder thread record.
static bool is_folder(mac_file& vol, unsigned long id)
{
    if (id < hfs::root_folder_id)
        return false;
    catalog_copy thread;
    return look_up(vol, id, empty_name, thread) == search_results::found &&
           record_type(thread) == hfs::cdr::folder_thread_type;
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
    if (result == search_results::unreadable)
        return false;
    if (result == search_results::found)
        return true; // the insertion will refuse the existing key by itself
    btree::tree_edit tree(*this, btree::tree_kind::catalog, cat_header);
    const unsigned piece = btree::key_span(hfs::catkey::name_length + name_length_of(name)) + ((data_length + 1) & ~1u);
    const long first = btree::insert_node_need(tree, search_path(), piece);
    if (first < 0)
        return false;
    const unsigned depth = get_be16(cat_header, hfs::header::bthDepth);
    unsigned needed = unsigned(first);
    if (and_thread)
        needed += depth + (unsigned(first) > depth ? 1 : 0) + 1;
    return btree::tree_has_room(tree, needed);
}

int mac_file::mac_mkdir(unsigned char* path)
{
    if (!mounted)
        return mac_results::invalid;
    if (volume_read_only())
        return mac_results::read_only;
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
    if (!catalog_has_room(parent, name, hfs::cdr::folder_size, true) || !succeeded(insert_catalog_node(&key, record)))
        return refuse(*this);
    // Each undo below puts back what the step before took; should an undo
    // fail too, the operation's failure is still what is reported, and the
    // volume check shows what is left.
    cat_key thread_key = make_key(id, empty_name);
    thread_area thread = make_thread(parent, name);
    if (!succeeded(insert_catalog_node(&thread_key, thread.bytes))) {
        delete_catalog_node(&key);
        return refuse(*this);
    }
    if (update_directory_valence(parent, 1) != valence_results::changed) {
        delete_catalog_node(&thread_key);
        delete_catalog_node(&key);
        return refuse(*this);
    }
    return finish(*this, true);
}

// True when the folder `id`, whose thread record has just been found, holds
// an entry: the valence is only a count, and the folder's entries follow its
// thread.
bool mac_file::folder_holds_entries(unsigned long id)
{
    catalog_copy next;
    return find_next_catalog_node(next.key, next.data) == step_results::next && next.key != nullptr &&
           get_be32(next.key->bytes, hfs::catkey::ckrParID) == id;
}

int mac_file::mac_rmdir(unsigned char* path)
{
    if (!mounted)
        return mac_results::invalid;
    if (volume_read_only())
        return mac_results::read_only;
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
    const bool has_thread = look_up(*this, id, empty_name, thread) == search_results::found;
    if (has_thread && folder_holds_entries(id))
        return mac_results::not_empty;

    cat_key key = *folder.key;
    if (!succeeded(delete_catalog_node(&key)))
        return mac_results::invalid;
    if (has_thread) {
        cat_key thread_key = make_key(id, empty_name);
        if (!succeeded(delete_catalog_node(&thread_key))) {
            // Put the folder back; a failure of that is left to the check.
            insert_catalog_node(&key, folder.data);
            return refuse(*this);
        }
    }
    // A valence that could not be written is reported: the folder is gone,
    // but the volume needs a repair.
    return finish(*this, update_directory_valence(parent, -1) == valence_results::changed);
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
        if (look_up(vol, id, empty_name, thread) != search_results::found ||
            record_type(thread) != hfs::cdr::folder_thread_type)
            return true; // a broken chain can't be shown to be safe
        id = get_be32(thread.data, hfs::thd::thdParID);
    }
    return true;
}

// A rename or move, as the steps go: the item and where it goes.
struct mac_file::rename_plan {
    unsigned char old_name[hfs::max_name_length + 1] = {};
    unsigned char new_name[hfs::max_name_length + 1] = {};
    unsigned long old_parent = 0;
    unsigned long new_parent = 0;
    catalog_copy item;
    unsigned type = 0;
    uint32_t folder_id = 0; // a folder's own ID
    cat_key old_key{};
    cat_key new_key{};
    // The new name differs from the old one only in letter case: the same
    // key, so the record goes back to its own place under the new spelling.
    bool case_only = false;
    bool moved() const { return old_parent != new_parent; }
};

// Resolves both paths and checks that the item may go there: 0, or the
// operation's result.
int mac_file::plan_rename(unsigned char* old_path, unsigned char* new_path, rename_plan& plan)
{
    filename_to_name_and_dir(old_path, plan.old_name, plan.old_parent);
    filename_to_name_and_dir(new_path, plan.new_name, plan.new_parent);
    if (!new_name_acceptable(new_path))
        return mac_results::invalid;
    catalog_copy target;
    if (look_up(*this, plan.new_parent, plan.new_name, target) == search_results::found) {
        // The name found may be the item's own, spelled otherwise: a new
        // spelling of it in letter case is a rename (as on a Mac), the very
        // same name is not.
        unsigned char found_name[hfs::max_name_length + 1] = {};
        name_of_key(*target.key, found_name);
        const auto old_length = unsigned(strnlen(reinterpret_cast<const char*>(plan.old_name), hfs::max_name_length));
        const auto new_length = unsigned(strnlen(reinterpret_cast<const char*>(plan.new_name), hfs::max_name_length));
        const bool same_item = plan.new_parent == plan.old_parent &&
                               compare_catalog_names(plan.old_name, old_length, plan.new_name, new_length) == 0;
        if (!same_item || std::memcmp(found_name, plan.new_name, new_length + 1) == 0)
            return mac_results::exists;
        plan.case_only = true;
    }
    if (look_up(*this, plan.old_parent, plan.old_name, plan.item) != search_results::found)
        return mac_results::not_found;
    if (!is_folder(*this, plan.new_parent))
        return mac_results::not_found;

    plan.type = record_type(plan.item);
    if (plan.type != hfs::cdr::folder_type && plan.type != hfs::cdr::file_type)
        return mac_results::invalid; // a thread record is not an item to move
    if (plan.type == hfs::cdr::folder_type) {
        plan.folder_id = get_be32(plan.item.data, hfs::dir::dirDirID);
        // The root can't move, and a folder can't go into itself or into a
        // folder inside it: it would be cut off from the root.
        if (plan.folder_id == hfs::root_folder_id || inside_folder(*this, plan.new_parent, plan.folder_id))
            return mac_results::invalid;
    }
    plan.old_key = *plan.item.key;
    name_of_key(plan.old_key, plan.old_name);
    plan.new_key = make_key(plan.new_parent, plan.new_name, plan.old_key.bytes[hfs::catkey::ckrResrv1]);
    return mac_results::ok;
}

// The folder's thread record names its parent and name: replace it. When
// the new one can't go in, everything the rename did is put back, and each
// undo that fails is left to the volume check, the rename's failure being
// what is reported.
bool mac_file::replace_folder_thread(rename_plan& plan)
{
    cat_key thread_key = make_key(plan.folder_id, empty_name);
    thread_area old_thread = make_thread(plan.old_parent, plan.old_name);
    thread_area new_thread = make_thread(plan.new_parent, plan.new_name);
    const bool had_thread = succeeded(delete_catalog_node(&thread_key));
    if (succeeded(insert_catalog_node(&thread_key, new_thread.bytes)))
        return true;
    if (had_thread)
        insert_catalog_node(&thread_key, old_thread.bytes);
    if (plan.moved()) {
        update_directory_valence(plan.new_parent, -1);
        update_directory_valence(plan.old_parent, 1);
    }
    insert_catalog_node(&plan.old_key, plan.item.data);
    delete_catalog_node(&plan.new_key);
    return false;
}

// A new spelling of the name in letter case: the key compares equal to the
// old one, so it can't go in beside it. The record is taken out and put
// back under the new spelling (same length, same place in the tree), and a
// folder's thread record is given the new spelling too; a step that fails
// puts back what was done before it.
int mac_file::respell_name(rename_plan& plan)
{
    const bool folder = plan.type == hfs::cdr::folder_type;
    const unsigned data_length = btree::catalog_data_length(plan.item.data);
    if (!catalog_has_room(plan.new_parent, plan.new_name, data_length, folder) ||
        !succeeded(delete_catalog_node(&plan.old_key)))
        return refuse(*this);
    if (!succeeded(insert_catalog_node(&plan.new_key, plan.item.data))) {
        insert_catalog_node(&plan.old_key, plan.item.data); // undo; a failure is left to the check
        return refuse(*this);
    }
    if (folder) {
        cat_key thread_key = make_key(plan.folder_id, empty_name);
        thread_area old_thread = make_thread(plan.old_parent, plan.old_name);
        thread_area new_thread = make_thread(plan.new_parent, plan.new_name);
        const bool had_thread = succeeded(delete_catalog_node(&thread_key));
        if (!succeeded(insert_catalog_node(&thread_key, new_thread.bytes))) {
            if (had_thread)
                insert_catalog_node(&thread_key, old_thread.bytes);
            delete_catalog_node(&plan.new_key);
            insert_catalog_node(&plan.old_key, plan.item.data);
            return refuse(*this);
        }
    }
    return finish(*this, true);
}

int mac_file::mac_rename(unsigned char* old_path, unsigned char* new_path)
{
    if (!mounted)
        return mac_results::invalid;
    if (volume_read_only())
        return mac_results::read_only;
    rename_plan plan;
    if (int result = plan_rename(old_path, new_path, plan); result != mac_results::ok)
        return result;
    if (plan.case_only)
        return respell_name(plan);

    const unsigned data_length = btree::catalog_data_length(plan.item.data);
    if (!catalog_has_room(plan.new_parent, plan.new_name, data_length, plan.type == hfs::cdr::folder_type) ||
        !succeeded(insert_catalog_node(&plan.new_key, plan.item.data)))
        return refuse(*this);
    if (!succeeded(delete_catalog_node(&plan.old_key))) {
        delete_catalog_node(&plan.new_key); // undo; a failure is left to the check
        return refuse(*this);
    }
    bool counted = true;
    if (plan.moved()) {
        counted = update_directory_valence(plan.old_parent, -1) == valence_results::changed;
        counted = update_directory_valence(plan.new_parent, 1) == valence_results::changed && counted;
    }
    if (plan.type == hfs::cdr::folder_type && !replace_folder_thread(plan))
        return refuse(*this);
    return finish(*this, counted);
}

int mac_file::mac_delete(unsigned char* path)
{
    if (!mounted)
        return mac_results::invalid;
    if (volume_read_only())
        return mac_results::read_only;
    unsigned long parent = 0;
    catalog_copy file;
    // Only a file record is deleted here; folders go through mac_rmdir.
    if (int result = look_up_path(*this, path, hfs::cdr::file_type, parent, file); result != mac_results::ok)
        return result;

    cat_key key = *file.key;
    if (!succeeded(delete_catalog_node(&key)))
        return mac_results::invalid;

    bool sound = release_extent_blocks(*this, file.data + hfs::fil::filExtRec);
    sound = release_extent_blocks(*this, file.data + hfs::fil::filRExtRec) && sound;
    const uint32_t file_id = get_be32(file.data, hfs::fil::filFlNum);
    sound = succeeded(release_file_blocks(file_id)) && sound;
    {
        // A file thread record (left by a Mac for a file it refers to by ID)
        // would name a file that is gone. It is only a pointer: one that
        // can't be deleted names a missing file, which a Mac ignores.
        catalog_copy thread;
        if (look_up(*this, file_id, empty_name, thread) == search_results::found && thread.data == nullptr) {
            cat_key thread_key = make_key(file_id, empty_name);
            delete_catalog_node(&thread_key);
        }
    }
    sound = update_directory_valence(parent, -1) == valence_results::changed && sound;
    return finish(*this, sound);
}

int mac_file::update_directory_valence(unsigned long dir, int delta)
{
    catalog_copy thread;
    if (look_up(*this, dir, empty_name, thread) != search_results::found)
        return valence_results::failed;
    if (record_type(thread) != hfs::cdr::folder_thread_type)
        return valence_results::changed;
    const uint32_t parent = get_be32(thread.data, hfs::thd::thdParID);
    unsigned char name[hfs::max_name_length + 1] = {};
    if (!catalog::searchable_name(thread.data + hfs::thd::thdCName, thread.data[hfs::thd::name_length], name))
        return valence_results::failed;

    catalog_copy folder;
    if (look_up(*this, parent, name, folder) != search_results::found ||
        record_type(folder) != hfs::cdr::folder_type || get_be32(folder.data, hfs::dir::dirDirID) != dir)
        return valence_results::failed;
    // A valence that would leave 0..65535 is already wrong: leave it.
    const long valence = long(get_be16(folder.data, hfs::dir::dirVal)) + delta;
    if (valence < 0 || valence > 0xFFFF)
        return valence_results::failed;
    put_be16(folder.data, hfs::dir::dirVal, uint16_t(valence));
    return succeeded(update_catalog_node(folder.data)) ? valence_results::changed : valence_results::failed;
}

// Returns volume_results::ok, or failed when a record could not be deleted
// (the walk stops there rather than find the same record again and again).
int mac_file::release_file_blocks(unsigned long file_id)
{
    for (uint8_t fork : {hfs::extkey::data_fork, hfs::extkey::resource_fork}) {
        // Each round removes one record; a fork has at most one record per
        // fork block, so this bound is never reached on a sound tree.
        for (unsigned round = 0; round <= 0xFFFF; ++round) {
            extent_copy found;
            if (find_extent_node(fork, file_id, 0, found.key, found.data) == search_results::unreadable)
                break; // an empty tree: no records at all
            const bool ours = found.key != nullptr && found.data != nullptr &&
                              get_be32(found.key->bytes, hfs::extkey::xkrFNum) == uint32_t(file_id) &&
                              found.key->bytes[hfs::extkey::xkrFkType] == fork;
            if (!ours)
                break;
            // The record goes first, then its blocks: a record that can't be
            // deleted keeps its blocks.
            if (!succeeded(delete_extent_node(found.key)))
                return volume_results::failed;
            // Blocks outside the volume can't be marked free; the check
            // reports such an extent.
            release_extent_blocks(*this, found.data->bytes);
        }
    }
    return volume_results::ok;
}
