// B*-tree deletion: one record out of the catalog or the extents tree.
//
// The search finds the record and leaves the path from the root;
// btree::delete_leaf_record takes it out, releases emptied nodes (unlinked
// from their level's chain), rewrites the index keys above a node whose
// first record changed, and drops a root left with a single child. The
// header node and the Master Directory Block change in memory only; the
// caller writes them with write_vol_info.
#include <cstring>

#include "classes/btree_edit.h"
#include "classes/macvol.h"



int mac_volume::delete_catalog_node(cat_key* key)
{
    using namespace hfs;
    if (!mounted || key == nullptr)
        return 0;
    const unsigned name_length = key->bytes[catkey::name_length];
    if (name_length > max_name_length)
        return 0;
    unsigned char name[max_name_length + 1] = {};
    std::memcpy(name, key->bytes + catkey::ckrCName, name_length);
    if (std::memchr(name, 0, name_length) != nullptr)
        return 0;
    const uint32_t parent = get_be32(key->bytes, catkey::ckrParID);

    cat_key* found_key = nullptr;
    unsigned char* found_data = nullptr;
    if (find_catalog_node(parent, name, found_key, found_data) != 0)
        return 0;
    // A record of another type than 1 to 3 comes back without data.
    const unsigned type = found_data != nullptr ? found_data[cdr::cdrType] : 0;
    delete found_key;
    delete[] found_data;

    btree::node_io io(*this, btree::tree_kind::catalog, cat_header);
    if (!btree::delete_leaf_record(io, btree::make_path(path_depth, path_node, path_record)))
        return 0;
    btree::adjust_catalog_counters(mdb, type, parent, -1);
    return -1;
}

// A node write that fails gives 0 here too: the callers then stop instead
// of counting a record as gone that may still be there.
int mac_volume::delete_extent_node(ext_key* key)
{
    using namespace hfs;
    if (!mounted || key == nullptr)
        return 0;
    ext_key* found_key = nullptr;
    ext_rec* found_rec = nullptr;
    const int found = find_extent_node(key->bytes[extkey::xkrFkType], get_be32(key->bytes, extkey::xkrFNum),
                                       get_be16(key->bytes, extkey::xkrFABN), found_key, found_rec);
    if (found != -2) {
        delete found_key;
        delete found_rec;
    }
    if (found != 0)
        return 0;
    btree::node_io io(*this, btree::tree_kind::extents, ext_header);
    if (!btree::delete_leaf_record(io, btree::make_path(path_depth, path_node, path_record)))
        return 0;
    return -1;
}
