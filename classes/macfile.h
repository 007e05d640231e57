// mac_file: the HFS file layer. Current folder and paths, listing, opening,
// reading, seeking and writing both forks, folder and file management.
//
// Results: 0 success; -1 invalid record, no memory or a refused catalog
// change, -2 not found, -3 already exists, -4 record not inserted, -5 folder
// not empty, -7 wrong open mode, -8 volume full. Fork reads and writes
// return byte counts.
#pragma once

#include <cstdint>

#include "classes/macvol.h"

namespace mac_results {
constexpr int ok = 0;
constexpr int invalid = -1;
constexpr int not_found = -2;
constexpr int exists = -3;
constexpr int not_inserted = -4;
constexpr int not_empty = -5;
constexpr int wrong_mode = -7;
constexpr int volume_full = -8;
} // namespace mac_results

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
};

class mac_file : public mac_volume {
public:
    mac_file();
    ~mac_file();

    // Open and close.
    int mac_open(unsigned char* path, int flags, mac_file_info*& file);
    int mac_close(mac_file_info* file);

    // Reading and seeking.
    void file_abn_to_disk_abn(mac_file_desc* map, unsigned fork_block, unsigned& disk_block, unsigned& count);
    long mac_data_read(mac_file_info* file, unsigned char* buf, unsigned long count);
    long mac_res_read(mac_file_info* file, unsigned char* buf, unsigned long count);
    long mac_data_seek(mac_file_info* file, long offset, int whence);
    long mac_res_seek(mac_file_info* file, long offset, int whence);

    // Writing.
    long mac_data_write(mac_file_info* file, unsigned char* buf, unsigned long count);
    long mac_res_write(mac_file_info* file, unsigned char* buf, unsigned long count);

    // Current folder, paths and listing.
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
    int mac_rename(unsigned char* old_path, unsigned char* new_path);
    int mac_delete(unsigned char* path);
    int update_directory_valence(unsigned long dir, int delta);
    int release_file_blocks(unsigned long file_id);

protected:
    unsigned long cur_dir;
};

// The one engine object of a program.
extern mac_file volume;
