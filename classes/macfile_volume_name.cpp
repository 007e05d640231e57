// Renaming the mounted volume. A volume's name lives in three places: the
// key of the root folder's record (parent 1, the name), the root's thread
// record (its thdCName) and drVN of the Master Directory Block; all three
// change together, as when a Mac renames a disk.
#include <cstring>

#include "classes/macfile.h"
#include "classes/new_volume.h"

namespace {

// The key copies and data copies a search hands back, freed on every path.
struct found_record {
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    found_record() = default;
    found_record(const found_record&) = delete;
    found_record& operator=(const found_record&) = delete;
    ~found_record()
    {
        delete key;
        delete[] data;
    }
};

cat_key root_key(const unsigned char* name, unsigned length)
{
    cat_key key{};
    key.bytes[hfs::catkey::ckrKeyLen] = uint8_t(hfs::catkey::name_length + length);
    put_be32(key.bytes, hfs::catkey::ckrParID, hfs::root_parent_id);
    key.bytes[hfs::catkey::name_length] = uint8_t(length);
    std::memcpy(key.bytes + hfs::catkey::ckrCName, name, length);
    return key;
}

} // namespace

int mac_file::mac_rename_volume(const unsigned char* name)
{
    if (!mounted)
        return mac_results::invalid;
    const unsigned length = unsigned(strnlen(reinterpret_cast<const char*>(name), hfs::max_volume_name_length + 1));
    if (!valid_volume_name(name, length))
        return mac_results::invalid;

    // The root's thread record names the root: its name is the old one.
    unsigned char empty[1] = {0};
    found_record thread;
    if (find_catalog_node(hfs::root_folder_id, empty, thread.key, thread.data) != 0 || !thread.data ||
        thread.data[hfs::cdr::cdrType] != hfs::cdr::folder_thread_type)
        return mac_results::not_found;
    unsigned old_length = thread.data[hfs::thd::name_length];
    if (old_length > hfs::max_name_length)
        return mac_results::invalid;
    unsigned char old_name[hfs::max_name_length + 1] = {};
    std::memcpy(old_name, thread.data + hfs::thd::thdCName, old_length);

    found_record root;
    if (find_catalog_node(hfs::root_parent_id, old_name, root.key, root.data) != 0 || !root.data ||
        root.data[hfs::cdr::cdrType] != hfs::cdr::folder_type)
        return mac_results::not_found;

    // The root folder's record under its new key: out with the old one
    // first (a change of letter case alone keeps the key's place), back in
    // when the new one can't go in.
    cat_key old_key = *root.key;
    cat_key new_key = root_key(name, length);
    if (delete_catalog_node(&old_key) == 0) {
        write_vol_info();
        return mac_results::invalid;
    }
    if (insert_catalog_node(&new_key, root.data) == 0) {
        insert_catalog_node(&old_key, root.data);
        write_vol_info();
        return mac_results::invalid;
    }
    // The thread record keeps its size (thread records are stored at their
    // full 46 bytes), so it is rewritten in place.
    found_record again;
    if (find_catalog_node(hfs::root_folder_id, empty, again.key, again.data) != 0 || !again.data) {
        write_vol_info();
        return mac_results::invalid;
    }
    // The copy holds only the old name's bytes: the new record is built in
    // a whole thread area.
    unsigned char area[hfs::cdr::thread_area_size] = {};
    std::memcpy(area, again.data, hfs::thd::fixed_size + old_length);
    area[hfs::thd::name_length] = uint8_t(length);
    std::memset(area + hfs::thd::thdCName, 0, hfs::max_name_length);
    std::memcpy(area + hfs::thd::thdCName, name, length);
    if (update_catalog_node(area) == 0) {
        write_vol_info();
        return mac_results::io_error;
    }
    mdb[hfs::mdb::drVN] = uint8_t(length);
    std::memset(mdb + hfs::mdb::drVN + 1, 0, hfs::max_volume_name_length);
    std::memcpy(mdb + hfs::mdb::drVN + 1, name, length);
    return write_vol_info() == 0 ? mac_results::io_error : mac_results::ok;
}
