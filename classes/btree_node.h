// B*-tree node bytes shared by the catalog and extents trees: the offsets
// table, record bounds, keys and key order. A node read from disk is checked
// whole (check_node) before any of its records is used; the accessors below
// assume a node that passed the check, so every offset they return lies
// inside the node.
#pragma once

#include <cstdint>

#include "classes/hfs.h"

namespace btree {

enum class tree_kind { catalog, extents };

// Where each tree keeps its data in the Master Directory Block.
struct tree_fields {
    uint32_t file_id;
    unsigned ext_rec;     // drCTExtRec / drXTExtRec
    unsigned file_size;   // drCTFlSize / drXTFlSize
    unsigned clump_size;  // drCTClpSiz / drXTClpSiz
};
constexpr tree_fields catalog_fields{hfs::catalog_file_id, hfs::mdb::drCTExtRec, hfs::mdb::drCTFlSize,
                                     hfs::mdb::drCTClpSiz};
constexpr tree_fields extents_fields{hfs::extents_file_id, hfs::mdb::drXTExtRec, hfs::mdb::drXTFlSize,
                                     hfs::mdb::drXTClpSiz};
constexpr const tree_fields& fields_of(tree_kind kind)
{
    return kind == tree_kind::catalog ? catalog_fields : extents_fields;
}

// Largest catalog key length (bthKeyLen of a catalog) and the fixed extents
// key length.
constexpr unsigned max_catalog_key_length = 37;
constexpr unsigned min_catalog_key_length = 6;   // parent ID and name length
constexpr unsigned extent_key_length = 7;

inline uint8_t node_type(const unsigned char* node) { return node[hfs::node::ndType]; }
inline unsigned record_count(const unsigned char* node) { return get_be16(node, hfs::node::ndNRecs); }
inline uint32_t forward_link(const unsigned char* node) { return get_be32(node, hfs::node::ndFLink); }
// Offset of record i; i == record_count gives the first free byte.
inline unsigned record_offset(const unsigned char* node, unsigned i)
{
    return get_be16(node, hfs::node::offset_slot(i));
}
inline const unsigned char* record_key(const unsigned char* node, unsigned i) { return node + record_offset(node, i); }
// Bytes the key takes in the record, its length byte included, rounded up to
// even: the record's data (leaf) or child node number (index) follows.
inline unsigned key_span(unsigned key_length) { return (key_length + 2) & ~1u; }
inline unsigned data_offset(const unsigned char* node, unsigned i)
{
    return record_offset(node, i) + key_span(node[record_offset(node, i)]);
}
inline uint32_t child_node(const unsigned char* node, unsigned i) { return get_be32(node, data_offset(node, i)); }

// Length of a catalog data record by its type: 70 (folder), 102 (file),
// 15 + name length (folder thread); 0 for any other type, which is handed
// back without data.
unsigned catalog_data_length(const unsigned char* data);

// Checks an index or leaf node of the given tree: node type, record count,
// offsets inside the node, even and increasing, key lengths within the
// record and the tree's bounds, index records carrying a child number and
// leaf records carrying the whole data record their type calls for.
bool check_node(const unsigned char* node, tree_kind kind);

// Key order, record key against the key sought: -1, 0, 1.
// Catalog: parent ID (unsigned), then name in the Mac's name order.
int compare_catalog_key(const unsigned char* key, uint32_t parent, const unsigned char* name, unsigned name_length);
// Extents: file ID, then fork type (data 0x00 before resource 0xFF), then
// start block.
int compare_extent_key(const unsigned char* key, uint8_t fork, uint32_t file, uint16_t start);

} // namespace btree
