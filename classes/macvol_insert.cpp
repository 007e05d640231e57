// B*-tree insertion: one record into the catalog or the extents tree.
//
// The search finds the record's place and leaves the path from the root;
// btree::insert_leaf_record does the node work (splits, a new root, index
// keys kept equal to their child's first key). The header node and the
// Master Directory Block change in memory only; the caller writes them with
// write_vol_info.
#include <cstring>

#include "classes/btree_edit.h"
#include "classes/macvol.h"


int mac_volume::insert_catalog_node(cat_key* key, unsigned char* data)
{
    using namespace hfs;
    if (!mounted || key == nullptr || data == nullptr)
        return 0;
    // No rough room check here: the insertion reserves exactly the nodes its
    // splits need before it changes anything, and refuses when it can't.
    // (A rough check on free nodes and blocks would also refuse the undo
    // steps of the file layer, which put back a record just taken out.)

    const unsigned type = data[cdr::cdrType];
    if (type != cdr::folder_type && type != cdr::file_type && type != cdr::folder_thread_type)
        return 0;
    if (type == cdr::folder_thread_type && data[thd::name_length] > max_name_length)
        return 0;
    const unsigned data_length = btree::catalog_data_length(data);
    const unsigned name_length = key->bytes[catkey::name_length];
    if (name_length > max_name_length || key->bytes[catkey::ckrKeyLen] != catkey::name_length + name_length)
        return 0;
    // The search takes the name as a zero-terminated string.
    unsigned char name[max_name_length + 1] = {};
    std::memcpy(name, key->bytes + catkey::ckrCName, name_length);
    if (std::memchr(name, 0, name_length) != nullptr)
        return 0;
    const uint32_t parent = get_be32(key->bytes, catkey::ckrParID);

    cat_key* found_key = nullptr;
    unsigned char* found_data = nullptr;
    const int found = find_catalog_node(parent, name, found_key, found_data);
    if (found == 0) {
        delete found_key;
        delete[] found_data;
        return 0; // keys are unique
    }
    if (found != -1)
        return 0;

    // The leaf record: the key padded to even, then the data padded to even.
    // A thread record is stored whole, its name in a full 32-byte Str31 field
    // (46 bytes), as Macs and hfsutils write it: they rewrite a folder's
    // thread in place at that size, so a shorter one would let them overwrite
    // the record after it.
    const unsigned stored_length =
        type == cdr::folder_thread_type && data_length < cdr::thread_area_size ? cdr::thread_area_size : data_length;
    const unsigned key_bytes = btree::key_span(key->bytes[catkey::ckrKeyLen]);
    const unsigned piece_size = key_bytes + ((stored_length + 1) & ~1u);
    unsigned char piece[catkey::size + cdr::file_size + 2] = {};
    std::memcpy(piece, key->bytes, key->bytes[catkey::ckrKeyLen] + 1u);
    std::memcpy(piece + key_bytes, data, data_length);

    btree::node_io io(*this, btree::tree_kind::catalog, cat_header);
    if (!btree::insert_leaf_record(io, btree::make_path(path_depth, path_node, path_record), piece, piece_size))
        return 0;
    btree::adjust_catalog_counters(mdb, type, parent, 1);
    return -1;
}

int mac_volume::insert_extent_node(ext_key* key, ext_rec* rec)
{
    using namespace hfs;
    if (!mounted || key == nullptr || rec == nullptr)
        return 0;
    unsigned char piece[extkey::size + ext::record_size];
    std::memcpy(piece, key->bytes, extkey::size);
    piece[extkey::xkrKeyLen] = extkey::size - 1;
    std::memcpy(piece + extkey::size, rec->bytes, ext::record_size);
    btree::node_io io(*this, btree::tree_kind::extents, ext_header);

    if (get_be32(ext_header, header::bthRoot) == 0) {
        // An empty tree: the record becomes the only leaf, which is also the
        // root (node 1 on a tree that has never had another).
        const unsigned long node = io.allocate();
        if (node == btree::no_node)
            return 0;
        btree::node_buffer leaf(*this);
        if (!leaf) {
            io.release(node);
            return 0;
        }
        unsigned char* n = leaf.get();
        n[node::ndType] = node::type_leaf;
        n[node::ndNHeight] = 1;
        btree::pack_records(n, {{piece, unsigned(sizeof piece)}});
        if (!io.write(node, n)) {
            io.release(node);
            return 0;
        }
        put_be32(ext_header, header::bthRoot, uint32_t(node));
        put_be32(ext_header, header::bthFNode, uint32_t(node));
        put_be32(ext_header, header::bthLNode, uint32_t(node));
        put_be16(ext_header, header::bthDepth, 1);
        put_be32(ext_header, header::bthNRecs, 1);
        return -1;
    }

    ext_key* found_key = nullptr;
    ext_rec* found_rec = nullptr;
    const int found = find_extent_node(key->bytes[extkey::xkrFkType], get_be32(key->bytes, extkey::xkrFNum),
                                       get_be16(key->bytes, extkey::xkrFABN), found_key, found_rec);
    if (found != -2) {
        delete found_key;
        delete found_rec;
    }
    if (found != -1)
        return 0;
    if (!btree::insert_leaf_record(io, btree::make_path(path_depth, path_node, path_record), piece, unsigned(sizeof piece)))
        return 0;
    return -1;
}
