// The file layer's object, and opening and closing files: the open-file
// record, the fork maps built from the catalog record and the extents tree,
// and the write-back of buffers, extent records, the catalog record and the
// volume information at close.
#include <cstring>
#include <new>

#include "classes/macfile.h"
#include "classes/macfile_internal.h"

using namespace macfile_detail;

mac_file::mac_file() : cur_dir(hfs::root_folder_id) {}

mac_file::~mac_file() {}

namespace {

// Copies handed back by a tree search, released when the guard goes.
struct catalog_copies {
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    ~catalog_copies() { release(); }
    void release()
    {
        delete key;
        delete[] data;
        key = nullptr;
        data = nullptr;
    }
};

struct extent_copies {
    ext_key* key = nullptr;
    ext_rec* rec = nullptr;
    ~extent_copies() { release(); }
    void release()
    {
        delete key;
        delete rec;
        key = nullptr;
        rec = nullptr;
    }
};

// Loads the three descriptors of an ext_rec into a map node. Descriptors
// after the first unused one are ignored (used slots come first), and so is
// an extent that leaves the volume: the blocks it would cover are unmapped,
// and reading them reports a damaged map.
void load_extents(mac_file_desc* node, const unsigned char* rec, unsigned total_blocks)
{
    node->end_block = node->first_block;
    bool ended = false;
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        const unsigned char* d = rec + i * hfs::ext::descriptor_size;
        unsigned start = get_be16(d, hfs::ext::xdrStABN);
        unsigned count = get_be16(d, hfs::ext::xdrNumABlks);
        if (ended || count == 0 || start + count > total_blocks) {
            ended = true;
            node->extents[i].start = 0;
            node->extents[i].count = 0;
            continue;
        }
        node->extents[i].start = start;
        node->extents[i].count = count;
        node->end_block += count;
    }
}

void store_extents(const mac_file_desc* node, unsigned char* rec)
{
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        unsigned char* d = rec + i * hfs::ext::descriptor_size;
        put_be16(d, hfs::ext::xdrStABN, uint16_t(node->extents[i].start));
        put_be16(d, hfs::ext::xdrNumABlks, uint16_t(node->extents[i].count));
    }
}

bool extent_key_is(const ext_key* key, uint8_t fork_type, uint32_t file_id, unsigned first_block)
{
    return key && key->bytes[hfs::extkey::xkrFkType] == fork_type &&
           get_be32(key->bytes, hfs::extkey::xkrFNum) == file_id &&
           get_be16(key->bytes, hfs::extkey::xkrFABN) == first_block;
}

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

} // namespace

// Builds the rest of a fork's map from its extent records in the extents
// tree: one node per record of this fork of this file, in key order. The walk
// stops at a record that does not continue the map where it ends (a gap, an
// overlap, or an empty record left by a write that never reached close).
static bool build_map_tail(mac_file& vol, fork_view fork, uint32_t file_id, unsigned total_blocks)
{
    mac_file_desc* last = fork.map;
    extent_copies found;
    int result = vol.find_extent_node(fork.fork_type, file_id, 0, found.key, found.rec);
    if (result == -2)
        return true;
    // Each node covers at least one block and a fork has at most 65,535.
    for (unsigned guard = 0; guard <= max_fork_block; ++guard) {
        if (!found.key || !found.rec)
            break;
        const unsigned char* k = found.key->bytes;
        if (get_be32(k, hfs::extkey::xkrFNum) != file_id || k[hfs::extkey::xkrFkType] != fork.fork_type)
            break;
        unsigned first_block = get_be16(k, hfs::extkey::xkrFABN);
        if (first_block == 0 || first_block != last->end_block)
            break;
        auto* node = new (std::nothrow) mac_file_desc{};
        if (!node)
            return false;
        node->first_block = first_block;
        load_extents(node, found.rec->bytes, total_blocks);
        if (node->end_block == node->first_block) {
            delete node;
            break;
        }
        last->next = node;
        last = node;
        found.release();
        if (vol.find_next_extent_node(found.key, found.rec) == 0)
            break;
    }
    return true;
}

int mac_file::mac_open(unsigned char* path, int flags, mac_file_info*& file)
{
    file = nullptr;
    auto* f = new (std::nothrow) mac_file_info{};
    if (!f)
        return mac_results::invalid;
    f->signature = mac_file_signature;
    f->data_buf_state = buffer_empty;
    f->res_buf_state = buffer_empty;

    // Everything the record needs is taken before the volume is changed, so
    // that running out of memory never leaves a half-made file behind.
    if (mounted && block_size > 0) {
        f->data_buf = get_buffer(block_size);
        f->res_buf = get_buffer(block_size);
    }
    f->data_map = new (std::nothrow) mac_file_desc{};
    f->res_map = new (std::nothrow) mac_file_desc{};
    if (!f->data_buf || !f->res_buf || !f->data_map || !f->res_map || !path) {
        release_record(*this, f);
        return mac_results::invalid;
    }

    filename_to_name_and_dir(path, f->name, f->dir_id);

    catalog_copies found;
    int search = find_catalog_node(f->dir_id, f->name, found.key, found.data);
    if (search == 0) {
        // Only a file record can be opened: a folder's 70-byte record (or a
        // thread) is not one.
        if (!found.data || found.data[hfs::cdr::cdrType] != hfs::cdr::file_type) {
            release_record(*this, f);
            return mac_results::invalid;
        }
        if (!(flags & open_flags::empty) && (flags & open_flags::create)) {
            release_record(*this, f);
            return mac_results::exists;
        }
        f->key = found.key;
        f->rec = found.data;
        found.key = nullptr;
        found.data = nullptr;
        if (flags & open_flags::empty) {
            for (unsigned offset : {hfs::fil::filExtRec, hfs::fil::filRExtRec}) {
                for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
                    unsigned char* d = f->rec + offset + i * hfs::ext::descriptor_size;
                    unsigned start = get_be16(d, hfs::ext::xdrStABN);
                    unsigned count = get_be16(d, hfs::ext::xdrNumABlks);
                    if (count)
                        mark_unused(start, count);
                    put_be16(d, hfs::ext::xdrStABN, 0);
                    put_be16(d, hfs::ext::xdrNumABlks, 0);
                }
            }
            for (unsigned offset : {hfs::fil::filLgLen, hfs::fil::filPyLen, hfs::fil::filRLgLen, hfs::fil::filRPyLen})
                put_be32(f->rec, offset, 0);
            release_file_blocks(get_be32(f->rec, hfs::fil::filFlNum));
            f->changed = 1;
        }
    } else if (search == -1 && (flags & open_flags::create)) {
        // A path through a folder that does not exist gives folder 0, and
        // climbing above the root folder 1: no file can be made there, nor
        // one without a name.
        if (f->dir_id < hfs::root_folder_id || f->name[0] == 0) {
            const int refused = f->dir_id < hfs::root_folder_id ? mac_results::not_found : mac_results::invalid;
            release_record(*this, f);
            return refused;
        }
        f->key = new (std::nothrow) cat_key{};
        f->rec = new (std::nothrow) unsigned char[hfs::cdr::file_size]{};
        if (!f->key || !f->rec) {
            release_record(*this, f);
            return mac_results::invalid;
        }
        unsigned name_length = unsigned(std::strlen(reinterpret_cast<char*>(f->name)));
        unsigned char* k = f->key->bytes;
        k[hfs::catkey::ckrKeyLen] = uint8_t(6 + name_length);
        k[hfs::catkey::ckrResrv1] = 0;
        put_be32(k, hfs::catkey::ckrParID, uint32_t(f->dir_id));
        k[hfs::catkey::name_length] = uint8_t(name_length);
        std::memcpy(k + hfs::catkey::ckrCName, f->name, name_length);

        unsigned char* r = f->rec;
        r[hfs::cdr::cdrType] = hfs::cdr::file_type;
        // get_mac_time hands back the date in disk order already.
        uint32_t now = uint32_t(get_mac_time());
        std::memcpy(r + hfs::fil::filCrDat, &now, 4);
        std::memcpy(r + hfs::fil::filMdDat, &now, 4);
        put_be32(r, hfs::fil::filFlNum, uint32_t(get_next_id()));
        put_be16(r, hfs::fil::filClpSize, uint16_t(3 * block_size));
        if (insert_catalog_node(f->key, f->rec) == 0) {
            release_record(*this, f);
            return mac_results::not_inserted;
        }
        update_directory_valence(f->dir_id, 1);
        f->changed = 1;
    } else {
        // Not found without 0x80, or a catalog that cannot be read.
        release_record(*this, f);
        return mac_results::not_found;
    }

    f->mode = flags & (open_flags::read | open_flags::write);
    f->data_pos = 0;
    f->res_pos = 0;
    f->data_buf_block = 0;
    f->res_buf_block = 0;

    // The extents kept in the catalog record always begin at fork block 0;
    // filStBlk is a leftover of the flat file system and is not a fork block
    // (some writers store the first extent's volume block there).
    const unsigned total_blocks = get_be16(mdb, hfs::mdb::drNmAlBlks);
    const uint32_t file_id = get_be32(f->rec, hfs::fil::filFlNum);
    bool maps_built = true;
    for (fork_view fork : {data_fork(f), resource_fork(f)}) {
        fork.map->first_block = 0;
        fork.map->next = nullptr;
        load_extents(fork.map, f->rec + fork.extents_offset, total_blocks);
        if (!build_map_tail(*this, fork, file_id, total_blocks))
            maps_built = false;
    }
    if (!maps_built) {
        // Out of memory while reading the map: a new or emptied file has no
        // extent records, so this only happens to files left as they were;
        // still, a changed file is written back before it is given up.
        if (f->changed) {
            f->mode = open_flags::write;
            mac_close(f);
        } else {
            release_record(*this, f);
        }
        return mac_results::invalid;
    }
    file = f;
    return mac_results::ok;
}

// True when (dir_id, name) still leads to this file's own catalog record,
// with the search position left on it for update_catalog_node.
static bool record_still_ours(mac_file& vol, mac_file_info* file, uint32_t file_id)
{
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    bool ours = vol.find_catalog_node(file->dir_id, file->name, key, data) == 0 && data &&
                data[hfs::cdr::cdrType] == hfs::cdr::file_type && get_be32(data, hfs::fil::filFlNum) == file_id;
    delete key;
    delete[] data;
    return ours;
}

int mac_file::mac_close(mac_file_info* file)
{
    if (!valid_record(file))
        return mac_results::invalid;
    int result = mac_results::ok;
    auto note = [&result](int r) {
        if (result == mac_results::ok && r != mac_results::ok)
            result = r;
    };

    if ((file->mode & open_flags::write) || file->changed) {
        const uint32_t file_id = get_be32(file->rec, hfs::fil::filFlNum);
        // A file deleted (or renamed away) while open has nothing left to
        // write to: its blocks may already belong to someone else, and the
        // name may now be another file's or a folder's.
        if (!record_still_ours(*this, file, file_id)) {
            write_vol_info();
            release_record(*this, file);
            return mac_results::invalid;
        }
        for (fork_view fork : {data_fork(file), resource_fork(file)}) {
            note(flush_fork_buffer(*this, fork));

            // Store the extents of the map's further nodes into their extent
            // records, which follow each other in key order as the nodes do.
            // Each record's key is checked against its node: a record that
            // is missing must not let the next file's record be overwritten.
            mac_file_desc* node = fork.map ? fork.map->next : nullptr;
            if (!node)
                continue;
            extent_copies found;
            int search = find_extent_node(fork.fork_type, file_id, node->first_block, found.key, found.rec);
            if (search != 0) {
                note(mac_results::bad_map);
                continue;
            }
            while (node) {
                if (!extent_key_is(found.key, fork.fork_type, file_id, node->first_block) || !found.rec) {
                    note(mac_results::bad_map);
                    break;
                }
                store_extents(node, found.rec->bytes);
                if (update_extent_node(found.rec) == 0)
                    note(mac_results::io_error);
                node = node->next;
                found.release();
                if (!node)
                    break;
                if (find_next_extent_node(found.key, found.rec) == 0) {
                    note(mac_results::bad_map);
                    break;
                }
            }
        }
        store_extents(file->data_map, file->rec + hfs::fil::filExtRec);
        store_extents(file->res_map, file->rec + hfs::fil::filRExtRec);

        // Searched again: the extents-tree calls above moved the position.
        if (record_still_ours(*this, file, file_id)) {
            if (update_catalog_node(file->rec) == 0)
                note(mac_results::io_error);
        } else {
            note(mac_results::io_error);
        }
        if (write_vol_info() == 0)
            note(mac_results::io_error);
    }

    release_record(*this, file);
    return result;
}
