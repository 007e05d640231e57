// The file layer's object, and opening and closing files: the open-file
// record, the fork maps built from the catalog record and the extents tree,
// and the write-back of buffers, extent records, the catalog record and the
// volume information at close.
//
// Allocation: the record and everything it holds are taken with
// new (std::nothrow), since mac_open reports running out of memory.
#include <cstring>
#include <memory>
#include <new>

#include "classes/catalog_record.h"
#include "classes/extent_record.h"
#include "classes/macfile.h"
#include "classes/macfile_internal.h"
#include "classes/search_copy.h"

using namespace macfile_detail;

mac_file::mac_file() : cur_dir(hfs::root_folder_id) {}

mac_file::~mac_file() {}

namespace {

// Loads the three descriptors of an ext_rec into a map node. Descriptors
// after the first unused one are ignored (used slots come first), and so is
// an extent that leaves the volume: the blocks it would cover are unmapped,
// and reading them reports a damaged map.
void load_extents(mac_file_desc* node, const unsigned char* rec, unsigned total_blocks)
{
    node->end_block = node->first_block;
    bool ended = false;
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        const extent::descriptor d = extent::get(rec, i);
        if (ended || d.count_blocks == 0 || d.start_block + d.count_blocks > total_blocks) {
            ended = true;
            node->extents[i].start = 0;
            node->extents[i].count = 0;
            continue;
        }
        node->extents[i].start = d.start_block;
        node->extents[i].count = d.count_blocks;
        node->end_block += d.count_blocks;
    }
}

void store_extents(const mac_file_desc* node, unsigned char* rec)
{
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i)
        extent::put(rec, i, {node->extents[i].start, node->extents[i].count});
}

bool extent_key_is(const ext_key* key, uint8_t fork_type, uint32_t file_id, unsigned first_block)
{
    return key && key->bytes[hfs::extkey::xkrFkType] == fork_type &&
           get_be32(key->bytes, hfs::extkey::xkrFNum) == file_id &&
           get_be16(key->bytes, hfs::extkey::xkrFABN) == first_block;
}

// Frees an open-file record and everything it holds.
void release_record(mac_file& vol, mac_file_info* file)
{
    if (file->data_buf)
        vol.free_buffer(file->data_buf);
    if (file->res_buf)
        vol.free_buffer(file->res_buf);
    free_map(file->data_map);
    free_map(file->res_map);
    delete file->key;
    delete[] file->rec;
    // A record handed back again is refused, not reused.
    file->signature = 0;
    delete file;
}

// An open-file record owned here until it goes to the caller: whatever it
// holds is released with it on every other path.
struct record_release {
    mac_file* vol;
    void operator()(mac_file_info* file) const { release_record(*vol, file); }
};
using owned_record = std::unique_ptr<mac_file_info, record_release>;

// The first failure of a sequence of steps that all run.
class first_failure {
public:
    void note(int result)
    {
        if (value == mac_results::ok && result != mac_results::ok)
            value = result;
    }
    int result() const { return value; }

private:
    int value = mac_results::ok;
};

} // namespace

// A record with its two block buffers and the first node of each fork map:
// everything is taken before the volume is changed, so that running out of
// memory never leaves a half-made file behind. Null when memory is short.
static owned_record new_record(mac_file& vol)
{
    owned_record file(new (std::nothrow) mac_file_info{}, record_release{&vol});
    if (!file)
        return file;
    file->signature = mac_file_signature;
    file->data_buf_state = buffer_empty;
    file->res_buf_state = buffer_empty;
    const unsigned long block_size = vol.allocation_block_size();
    if (vol.is_mounted() && block_size > 0) {
        file->data_buf = vol.get_buffer(block_size);
        file->res_buf = vol.get_buffer(block_size);
    }
    file->data_map = new (std::nothrow) mac_file_desc{};
    file->res_map = new (std::nothrow) mac_file_desc{};
    if (!file->data_buf || !file->res_buf || !file->data_map || !file->res_map)
        file.reset();
    return file;
}

// Builds the rest of a fork's map from its extent records in the extents
// tree: one node per record of this fork of this file, in key order. The walk
// stops at a record that does not continue the map where it ends (a gap, an
// overlap, or an empty record left by a write that never reached close).
// False when memory ran out.
static bool build_map_tail(mac_file& vol, fork_view fork, uint32_t file_id, unsigned total_blocks)
{
    mac_file_desc* last = fork.map;
    extent_copy found;
    if (vol.find_extent_node(fork.fork_type, file_id, 0, found.key, found.data) == search_results::unreadable)
        return true;
    // Each node covers at least one block and a fork has at most 65,535.
    for (unsigned guard = 0; guard <= max_fork_block; ++guard) {
        if (!found.key || !found.data)
            break;
        const unsigned char* k = found.key->bytes;
        if (get_be32(k, hfs::extkey::xkrFNum) != file_id || k[hfs::extkey::xkrFkType] != fork.fork_type)
            break;
        const unsigned first_block = get_be16(k, hfs::extkey::xkrFABN);
        if (first_block == 0 || first_block != last->end_block)
            break;
        std::unique_ptr<mac_file_desc> node(new (std::nothrow) mac_file_desc{});
        if (!node)
            return false;
        node->first_block = first_block;
        load_extents(node.get(), found.data->bytes, total_blocks);
        if (node->end_block == node->first_block)
            break;
        last->next = node.release();
        last = last->next;
        found.clear();
        if (vol.find_next_extent_node(found.key, found.data) == step_results::end)
            break;
    }
    return true;
}

// Both fork maps of a record whose catalog record is in place. The extents
// kept in the catalog record always begin at fork block 0; filStBlk is a
// leftover of the flat file system and is not a fork block (some writers
// store the first extent's volume block there).
static bool build_maps(mac_file& vol, mac_file_info* file)
{
    const unsigned total_blocks = get_be16(vol.mdb_bytes(), hfs::mdb::drNmAlBlks);
    const uint32_t file_id = get_be32(file->rec, hfs::fil::filFlNum);
    bool built = true;
    for (fork_view fork : {data_fork(file), resource_fork(file)}) {
        fork.map->first_block = 0;
        fork.map->next = nullptr;
        load_extents(fork.map, file->rec + fork.extents_offset, total_blocks);
        if (!build_map_tail(vol, fork, file_id, total_blocks))
            built = false;
    }
    return built;
}

// Releases every block of both forks (the catalog record's extents and the
// file's extent records) and sets the four lengths to 0.
void mac_file::empty_file(mac_file_info* file)
{
    for (unsigned offset : {hfs::fil::filExtRec, hfs::fil::filRExtRec}) {
        // An extent outside the volume can't be marked free; the record
        // forgets it all the same, and the check reports the volume.
        release_extent_blocks(*this, file->rec + offset);
        for (unsigned i = 0; i < hfs::ext::descriptors; ++i)
            extent::put(file->rec + offset, i, {0, 0});
    }
    for (unsigned offset : {hfs::fil::filLgLen, hfs::fil::filPyLen, hfs::fil::filRLgLen, hfs::fil::filRPyLen})
        put_be32(file->rec, offset, 0);
    // Records that can't be deleted keep their blocks, used by no file; the
    // emptied file no longer reaches them either way.
    release_file_blocks(get_be32(file->rec, hfs::fil::filFlNum));
    file->changed = 1;
}

// The file exists: only a file record can be opened (a folder's 70-byte
// record or a thread is not one).
int mac_file::open_existing(mac_file_info* file, catalog_copy& found, int flags)
{
    if (record_type(found) != hfs::cdr::file_type)
        return mac_results::invalid;
    if (!(flags & open_flags::empty) && (flags & open_flags::create))
        return mac_results::exists;
    file->key = found.release_key();
    file->rec = found.release_data();
    if (flags & open_flags::empty)
        empty_file(file);
    return mac_results::ok;
}

// The file does not exist: a new, empty file record in the folder.
int mac_file::create_file(mac_file_info* file)
{
    // A path through a folder that does not exist gives folder 0, and
    // climbing above the root folder 1: no file can be made there, nor one
    // without a name.
    if (file->dir_id < hfs::root_folder_id)
        return mac_results::not_found;
    if (file->name[0] == 0)
        return mac_results::invalid;
    file->key = new (std::nothrow) cat_key{};
    file->rec = new (std::nothrow) unsigned char[hfs::cdr::file_size]{};
    if (!file->key || !file->rec)
        return mac_results::invalid;
    *file->key = catalog::make_key(file->dir_id, file->name);
    unsigned char* r = file->rec;
    r[hfs::cdr::cdrType] = hfs::cdr::file_type;
    // get_mac_time hands back the date in disk order already.
    const uint32_t now = uint32_t(get_mac_time());
    std::memcpy(r + hfs::fil::filCrDat, &now, 4);
    std::memcpy(r + hfs::fil::filMdDat, &now, 4);
    put_be32(r, hfs::fil::filFlNum, uint32_t(get_next_id()));
    put_be16(r, hfs::fil::filClpSize, uint16_t(3 * block_size));
    if (insert_catalog_node(file->key, file->rec) == volume_results::failed)
        return mac_results::not_inserted;
    // The file exists from here on; a folder whose valence can't be counted
    // up is left to the volume check, as Macs leave it.
    update_directory_valence(file->dir_id, 1);
    file->changed = 1;
    return mac_results::ok;
}

int mac_file::mac_open(unsigned char* path, int flags, mac_file_info*& file)
{
    file = nullptr;
    if ((flags & (open_flags::write | open_flags::create | open_flags::empty)) && volume_read_only())
        return mac_results::read_only;
    owned_record f = new_record(*this);
    if (!f || !path)
        return mac_results::invalid;
    filename_to_name_and_dir(path, f->name, f->dir_id);

    catalog_copy found;
    const int search = find_catalog_node(f->dir_id, f->name, found.key, found.data);
    int result = mac_results::not_found; // not found without 0x80, or a catalog that can't be read
    if (search == search_results::found)
        result = open_existing(f.get(), found, flags);
    else if (search == search_results::not_found && (flags & open_flags::create))
        result = create_file(f.get());
    if (result != mac_results::ok)
        return result;

    f->mode = flags & (open_flags::read | open_flags::write);
    if (!build_maps(*this, f.get())) {
        // Out of memory while reading the map: a new or emptied file has no
        // extent records, so this only happens to files left as they were;
        // still, a changed file is written back before it is given up. The
        // failure to open is what is reported, whatever that write gives.
        if (f->changed) {
            f->mode = open_flags::write;
            mac_close(f.release());
        }
        return mac_results::invalid;
    }
    file = f.release();
    return mac_results::ok;
}

// True when (dir_id, name) still leads to this file's own catalog record,
// with the search position left on it for update_catalog_node.
static bool record_still_ours(mac_file& vol, mac_file_info* file, uint32_t file_id)
{
    catalog_copy found;
    return vol.find_catalog_node(file->dir_id, file->name, found.key, found.data) == search_results::found &&
           record_type(found) == hfs::cdr::file_type && get_be32(found.data, hfs::fil::filFlNum) == file_id;
}

// Stores the extents of the map's further nodes into their extent records,
// which follow each other in key order as the nodes do. Each record's key is
// checked against its node: a record that is missing must not let the next
// file's record be overwritten. mac_results::ok or the first failure.
int mac_file::store_map_tail(fork_view fork, uint32_t file_id)
{
    mac_file_desc* node = fork.map ? fork.map->next : nullptr;
    if (!node)
        return mac_results::ok;
    extent_copy found;
    if (find_extent_node(fork.fork_type, file_id, node->first_block, found.key, found.data) != search_results::found)
        return mac_results::bad_map;
    first_failure result;
    while (node) {
        if (!extent_key_is(found.key, fork.fork_type, file_id, node->first_block) || !found.data) {
            result.note(mac_results::bad_map);
            break;
        }
        store_extents(node, found.data->bytes);
        if (update_extent_node(found.data) == volume_results::failed)
            result.note(mac_results::io_error);
        node = node->next;
        found.clear();
        if (!node)
            break;
        if (find_next_extent_node(found.key, found.data) == step_results::end) {
            result.note(mac_results::bad_map);
            break;
        }
    }
    return result.result();
}

int mac_file::mac_close(mac_file_info* file)
{
    if (!valid_record(file))
        return mac_results::invalid;
    const owned_record record(file, record_release{this});
    if (!(file->mode & open_flags::write) && !file->changed)
        return mac_results::ok;

    const uint32_t file_id = get_be32(file->rec, hfs::fil::filFlNum);
    // A file deleted (or renamed away) while open has nothing left to
    // write to: its blocks may already belong to someone else, and the
    // name may now be another file's or a folder's. The volume information
    // is written all the same; the lost file is what is reported.
    if (!record_still_ours(*this, file, file_id)) {
        write_vol_info();
        return mac_results::invalid;
    }
    first_failure result;
    for (fork_view fork : {data_fork(file), resource_fork(file)}) {
        result.note(flush_fork_buffer(*this, fork));
        result.note(store_map_tail(fork, file_id));
    }
    store_extents(file->data_map, file->rec + hfs::fil::filExtRec);
    store_extents(file->res_map, file->rec + hfs::fil::filRExtRec);

    // Searched again: the extents-tree calls above moved the position.
    if (!record_still_ours(*this, file, file_id) || update_catalog_node(file->rec) == volume_results::failed)
        result.note(mac_results::io_error);
    if (write_vol_info() == volume_results::failed)
        result.note(mac_results::io_error);
    return result.result();
}
