// mac_file: the HFS file layer. Current folder and paths, listing, opening,
// reading, seeking and writing both forks, folder and file management.
//
// Results: mac_results (0 success, negative codes for failure) for every
// operation but those that say otherwise below: fork reads and writes
// return byte counts, the listing listing_results, mac_chdir always -1,
// update_directory_valence valence_results, and release_file_blocks the
// volume layer's results (-1 done, 0 failed).
#pragma once

#include <cstdint>

#include "classes/macvol.h"
#include "classes/search_copy.h"

namespace mac_results {
constexpr int ok = 0;
constexpr int invalid = -1;
constexpr int not_found = -2;
constexpr int exists = -3;
constexpr int not_inserted = -4;
constexpr int not_empty = -5;
constexpr int wrong_mode = -7;
constexpr int volume_full = -8;
// A device read or write failed while a fork was read or written or a file
// closed (read_blocks, write_blocks, update_catalog_node, write_vol_info), or
// a new extent record could not be inserted into the extents tree. A write
// that ends so keeps the lengths of what was written, as for volume_full.
constexpr int io_error = -9;
// The file's map does not cover a block inside the fork's length, or its
// extent records no longer match its map: a damaged catalog or extents tree.
// Reads and writes stop at that block.
constexpr int bad_map = -10;
// The volume can't be changed: it is on a CD-ROM, or it is locked (the
// hardware or software lock bit of drAtrb: a write-protected disk as a Mac
// marks it, or a volume locked in the Finder). Nothing was tried.
constexpr int read_only = -11;
} // namespace mac_results

// mac_first_dir and mac_next_dir: nonzero while an entry was handed back.
namespace listing_results {
constexpr int first = 1;  // mac_first_dir: the folder's own thread record
constexpr int next = -1;  // mac_next_dir: the next entry of the folder
constexpr int end = 0;    // nothing handed back
} // namespace listing_results

// update_directory_valence.
namespace valence_results {
// The valence changed by delta, or the ID's thread record is not a folder's
// (a file thread), which has no valence to change.
constexpr int changed = 1;
// No thread record, no folder record where it points, a valence that would
// leave 0 to 65535, or a failed write.
constexpr int failed = 0;
} // namespace valence_results

namespace open_flags {
constexpr int read = 0x01;
constexpr int write = 0x02;
constexpr int empty = 0x40;
constexpr int create = 0x80;
} // namespace open_flags

constexpr uint16_t mac_file_signature = 0x4D46;

struct mac_file_desc {
    unsigned first_block;
    unsigned end_block;
    struct {
        unsigned start;
        unsigned count;
    } extents[3];
    mac_file_desc* next;
};

struct mac_file_info {
    uint16_t signature;
    unsigned long dir_id;
    unsigned char name[32];
    int mode;
    cat_key* key;
    unsigned char* rec;
    unsigned char* data_buf;
    int data_buf_state;
    unsigned data_buf_block;
    unsigned char* res_buf;
    int res_buf_state;
    unsigned res_buf_block;
    unsigned long data_pos;
    unsigned long res_pos;
    mac_file_desc* data_map;
    mac_file_desc* res_map;
    // Set when mac_open created or emptied the file: mac_close then writes
    // the catalog record and the volume information back whatever the mode.
    int changed;
};

namespace macfile_detail {
struct fork_view;
}

class mac_file : public mac_volume {
public:
    mac_file();
    ~mac_file();

    // Open and close. mac_open: 0; -1 no memory, or the name is not a file
    // (a folder or a thread), or is empty; -2 not found, or to be created in
    // a folder that is not there; -3; -4. mac_close: 0; -1 invalid
    // record (nothing freed) or the catalog record is gone; io_error when a
    // buffer, extent record, catalog record or the volume information could
    // not be written; bad_map when the extent records no longer match.
    int mac_open(unsigned char* path, int flags, mac_file_info*& file);
    int mac_close(mac_file_info* file);

    // Reading and seeking. Reads: bytes read, -1, -7, or io_error / bad_map
    // (the read stops there and the position is left unchanged).
    void file_abn_to_disk_abn(mac_file_desc* map, unsigned fork_block, unsigned& disk_block, unsigned& count);
    long mac_data_read(mac_file_info* file, unsigned char* buf, unsigned long count);
    long mac_res_read(mac_file_info* file, unsigned char* buf, unsigned long count);
    long mac_data_seek(mac_file_info* file, long offset, int whence);
    long mac_res_seek(mac_file_info* file, long offset, int whence);

    // Writing: `count`, -1, -7, -8, or io_error / bad_map. After -8,
    // io_error and bad_map the position is unchanged and the logical length
    // covers just the bytes that were copied.
    long mac_data_write(mac_file_info* file, unsigned char* buf, unsigned long count);
    long mac_res_write(mac_file_info* file, unsigned char* buf, unsigned long count);

    // Current folder, paths and listing. Paths: components separated by
    // ':'; a leading ':' starts at the current folder, else at the root; each
    // ':' beyond the one that ends a component climbs one level ("::" is the
    // parent). A component over 31 characters names nothing (result 0).
    unsigned long mac_parse_pathname(unsigned char* path);
    int mac_chdir(unsigned char* path);
    unsigned long mac_get_dir();
    void filename_to_name_and_dir(unsigned char* path, unsigned char* name, unsigned long& dir);
    int mac_first_dir(cat_key*& key, unsigned char*& data);
    int mac_next_dir(cat_key*& key, unsigned char*& data);
    unsigned long get_mac_time();

    // Folder and file management.
    int mac_mkdir(unsigned char* path);
    int mac_rmdir(unsigned char* path);
    // A new name that differs from the old one only in letter case respells
    // the item, as a Mac does; the very same name gives exists.
    int mac_rename(unsigned char* old_path, unsigned char* new_path);
    int mac_delete(unsigned char* path);
    // Renames the mounted volume: the root folder's record and thread and
    // the Master Directory Block's drVN (macfile_volume_name.cpp). `name` is
    // 1 to 27 MacRoman characters without ':'. 0; -1 a refused name or a
    // catalog change that failed (undone); -2 no root folder record.
    int mac_rename_volume(const unsigned char* name);
    int update_directory_valence(unsigned long dir, int delta);
    int release_file_blocks(unsigned long file_id);

protected:
    unsigned long cur_dir;

private:
    // Management (macfile_manage.cpp): whether the catalog can give the
    // nodes that inserting the record (parent, name) of `data_length` bytes
    // takes, and, with `and_thread`, a folder thread record after it.
    bool catalog_has_room(unsigned long parent, const unsigned char* name, unsigned data_length, bool and_thread);
    bool folder_holds_entries(unsigned long id);
    // Opening and closing (macfile_open.cpp).
    int open_existing(mac_file_info* file, catalog_copy& found, int flags);
    int create_file(mac_file_info* file);
    void empty_file(mac_file_info* file);
    int store_map_tail(macfile_detail::fork_view fork, uint32_t file_id);
    struct rename_plan;
    int plan_rename(unsigned char* old_path, unsigned char* new_path, rename_plan& plan);
    bool replace_folder_thread(rename_plan& plan);
    int respell_name(rename_plan& plan);
};

// The one engine object of a program.
extern mac_file volume;
