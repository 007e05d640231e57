// B*-tree insertion: one record into the catalog or the extents tree.
//
// The search finds the record's place and leaves the path from the root;
// btree::insert_leaf_record does the node work (splits, a new root, index
// keys kept equal to their child's first key). The header node and the
// Master Directory Block change in memory only; the caller writes them with
// write_vol_info.
#include <cstring>

#include "classes/btree_edit.h"
#include "classes/catalog_record.h"
#include "classes/macvol.h"
#include "classes/search_copy.h"

namespace {

// A catalog leaf record as it goes into a node: the key padded to even,
// then the data padded to even.
struct catalog_piece {
    unsigned char bytes[hfs::catkey::size + hfs::cdr::file_size + 2] = {};
    unsigned size = 0;
};

// The data record's type and length must be one the catalog holds: a
// folder, a file, or a folder thread with a name of at most 31 characters.
bool insertable_data(const unsigned char* data)
{
    const unsigned type = data[hfs::cdr::cdrType];
    if (type == hfs::cdr::folder_thread_type)
        return data[hfs::thd::name_length] <= hfs::max_name_length;
    return type == hfs::cdr::folder_type || type == hfs::cdr::file_type;
}

// A thread record is stored whole, its name in a full 32-byte Str31 field
// (46 bytes), as Macs and hfsutils write it: they rewrite a folder's thread
// in place at that size, so a shorter one would let them overwrite the
// record after it.
catalog_piece make_catalog_piece(const cat_key& key, const unsigned char* data)
{
    using namespace hfs;
    const unsigned data_length = btree::catalog_data_length(data);
    const unsigned stored_length = data[cdr::cdrType] == cdr::folder_thread_type && data_length < cdr::thread_area_size
                                       ? cdr::thread_area_size
                                       : data_length;
    const unsigned key_bytes = btree::key_span(key.bytes[catkey::ckrKeyLen]);
    catalog_piece piece;
    piece.size = key_bytes + ((stored_length + 1) & ~1u);
    std::memcpy(piece.bytes, key.bytes, key.bytes[catkey::ckrKeyLen] + 1u);
    std::memcpy(piece.bytes + key_bytes, data, data_length);
    return piece;
}

} // namespace

int mac_volume::insert_catalog_node(cat_key* key, unsigned char* data)
{
    using namespace hfs;
    if (!mounted || key == nullptr || data == nullptr || !insertable_data(data))
        return volume_results::failed;
    // No rough room check here: the insertion reserves exactly the nodes its
    // splits need before it changes anything, and refuses when it can't.
    // (A rough check on free nodes and blocks would also refuse the undo
    // steps of the file layer, which put back a record just taken out.)
    const unsigned name_length = key->bytes[catkey::name_length];
    unsigned char name[max_name_length + 1] = {};
    if (key->bytes[catkey::ckrKeyLen] != catkey::name_length + name_length ||
        !catalog::searchable_name(key->bytes + catkey::ckrCName, name_length, name))
        return volume_results::failed;
    const uint32_t parent = get_be32(key->bytes, catkey::ckrParID);

    // Keys are unique: the search must end at the record's place.
    catalog_copy found;
    if (find_catalog_node(parent, name, found.key, found.data) != search_results::not_found)
        return volume_results::failed;

    const catalog_piece piece = make_catalog_piece(*key, data);
    btree::tree_edit tree(*this, btree::tree_kind::catalog, cat_header);
    if (!btree::insert_leaf_record(tree, search_path(), piece.bytes, piece.size))
        return volume_results::failed;
    catalog::count_record(mdb, data[cdr::cdrType], parent, 1);
    return volume_results::ok;
}

// An empty extents tree: the record becomes the only leaf, which is also the
// root (node 1 on a tree that has never had another).
int mac_volume::start_extents_tree(const unsigned char* piece, unsigned size)
{
    using namespace hfs;
    btree::tree_edit tree(*this, btree::tree_kind::extents, ext_header);
    const unsigned long node = tree.allocate();
    if (node == btree::no_node)
        return volume_results::failed;
    btree::node_buffer leaf(*this);
    if (!leaf) {
        tree.release(node);
        return volume_results::failed;
    }
    unsigned char* n = leaf.get();
    n[node::ndType] = node::type_leaf;
    n[node::ndNHeight] = 1;
    btree::pack_records(n, {{piece, size}});
    if (!tree.nodes.write(node, n)) {
        tree.release(node);
        return volume_results::failed;
    }
    put_be32(ext_header, header::bthRoot, uint32_t(node));
    put_be32(ext_header, header::bthFNode, uint32_t(node));
    put_be32(ext_header, header::bthLNode, uint32_t(node));
    put_be16(ext_header, header::bthDepth, 1);
    put_be32(ext_header, header::bthNRecs, 1);
    return volume_results::ok;
}

int mac_volume::insert_extent_node(ext_key* key, ext_rec* rec)
{
    using namespace hfs;
    if (!mounted || key == nullptr || rec == nullptr)
        return volume_results::failed;
    unsigned char piece[extkey::size + ext::record_size];
    std::memcpy(piece, key->bytes, extkey::size);
    piece[extkey::xkrKeyLen] = btree::extent_key_length;
    std::memcpy(piece + extkey::size, rec->bytes, ext::record_size);
    if (get_be32(ext_header, header::bthRoot) == 0)
        return start_extents_tree(piece, unsigned(sizeof piece));

    // Keys are unique: the search must end at the record's place.
    extent_copy found;
    if (find_extent_node(key->bytes[extkey::xkrFkType], get_be32(key->bytes, extkey::xkrFNum),
                         get_be16(key->bytes, extkey::xkrFABN), found.key, found.data) != search_results::not_found)
        return volume_results::failed;
    btree::tree_edit tree(*this, btree::tree_kind::extents, ext_header);
    if (!btree::insert_leaf_record(tree, search_path(), piece, unsigned(sizeof piece)))
        return volume_results::failed;
    return volume_results::ok;
}
