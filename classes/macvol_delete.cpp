// B*-tree deletion: one record out of the catalog or the extents tree.
//
// The search finds the record and leaves the path from the root;
// btree::delete_leaf_record takes it out, releases emptied nodes (unlinked
// from their level's chain), rewrites the index keys above a node whose
// first record changed, and drops a root left with a single child. The
// header node and the Master Directory Block change in memory only; the
// caller writes them with write_vol_info.
#include "classes/btree_edit.h"
#include "classes/catalog_record.h"
#include "classes/macvol.h"
#include "classes/search_copy.h"

int mac_volume::delete_catalog_node(cat_key* key)
{
    using namespace hfs;
    if (!mounted || key == nullptr)
        return volume_results::failed;
    unsigned char name[max_name_length + 1] = {};
    if (!catalog::searchable_name(key->bytes + catkey::ckrCName, key->bytes[catkey::name_length], name))
        return volume_results::failed;
    const uint32_t parent = get_be32(key->bytes, catkey::ckrParID);

    catalog_copy found;
    if (find_catalog_node(parent, name, found.key, found.data) != search_results::found)
        return volume_results::failed;
    const unsigned type = record_type(found);

    btree::tree_edit tree(*this, btree::tree_kind::catalog, cat_header);
    if (!btree::delete_leaf_record(tree, search_path()))
        return volume_results::failed;
    catalog::count_record(mdb, type, parent, -1);
    return volume_results::ok;
}

// A node write that fails gives 0 here too: the callers then stop instead
// of counting a record as gone that may still be there.
int mac_volume::delete_extent_node(ext_key* key)
{
    using namespace hfs;
    if (!mounted || key == nullptr)
        return volume_results::failed;
    extent_copy found;
    if (find_extent_node(key->bytes[extkey::xkrFkType], get_be32(key->bytes, extkey::xkrFNum),
                         get_be16(key->bytes, extkey::xkrFABN), found.key, found.data) != search_results::found)
        return volume_results::failed;
    btree::tree_edit tree(*this, btree::tree_kind::extents, ext_header);
    if (!btree::delete_leaf_record(tree, search_path()))
        return volume_results::failed;
    return volume_results::ok;
}
