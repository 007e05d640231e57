// B*-tree node bytes, shared by the catalog and extents trees: the node
// descriptor, the offsets table, record bounds, the one check every node
// passes when it is read, and placing records in a node.
//
// A node is 512 bytes: a 14-byte descriptor, records packed upward from
// offset 14, and the offsets table growing down from the end (the word at
// 510 - 2i holds the offset of record i; the word after the last record's
// holds the offset of the free space). Inside Macintosh: Files, "B*-Trees".
//
// The accessors below assume a node that passed check_node, so every offset
// they return lies inside the node.
#pragma once

#include <cstdint>
#include <vector>

#include "classes/btree.h"
#include "classes/btree_keys.h"
#include "classes/hfs.h"

namespace btree {

// Node descriptor.
inline uint8_t node_type(const unsigned char* node) { return node[hfs::node::ndType]; }
inline unsigned node_height(const unsigned char* node) { return node[hfs::node::ndNHeight]; }
inline unsigned record_count(const unsigned char* node) { return get_be16(node, hfs::node::ndNRecs); }
inline uint32_t forward_link(const unsigned char* node) { return get_be32(node, hfs::node::ndFLink); }
inline uint32_t backward_link(const unsigned char* node) { return get_be32(node, hfs::node::ndBLink); }

// Offset of record i; i == record_count gives the first free byte.
inline unsigned record_offset(const unsigned char* node, unsigned i)
{
    return get_be16(node, hfs::node::offset_slot(i));
}
inline void set_record_offset(unsigned char* node, unsigned i, unsigned offset)
{
    put_be16(node, hfs::node::offset_slot(i), uint16_t(offset));
}
inline const unsigned char* record_key(const unsigned char* node, unsigned i) { return node + record_offset(node, i); }
// Bytes of record i (the distance to the next offset).
inline unsigned record_size(const unsigned char* node, unsigned i)
{
    return record_offset(node, i + 1) - record_offset(node, i);
}
// Where the data of record i (leaf) or its child node number (index) begins.
inline unsigned data_offset(const unsigned char* node, unsigned i)
{
    return record_offset(node, i) + key_span(node[record_offset(node, i)]);
}
inline uint32_t child_node(const unsigned char* node, unsigned i) { return get_be32(node, data_offset(node, i)); }

// Length of a catalog data record by its type: 70 (folder), 102 (file),
// 15 + name length (folder thread); 0 for any other type, which is handed
// back without data.
unsigned catalog_data_length(const unsigned char* data);

// How a node's records must lie. Every node this engine writes has its
// records packed from the end of the descriptor, and the node edits and the
// volume check hold a node to that; a search also reads a node whose first
// record starts later, since it only follows the offsets.
enum class layout { any, packed };

// Checks an index or leaf node of the given tree: node type, record count,
// offsets inside the node, even and increasing, key lengths within the
// record and the tree's bounds, index records carrying a child number and
// leaf records carrying the whole data record their type calls for.
bool check_node(const unsigned char* node, tree_kind kind, layout records = layout::any);

// Checks a map node: its type, a packed offsets table and a map record.
bool check_map_node(const unsigned char* node);

// Placing records. The bytes records may take, between the descriptor and
// the end of the node.
constexpr unsigned record_area = hfs::node_size - hfs::node::first_record; // 498

// Room for one more record of `need` bytes, counting its table word.
inline bool has_room(const unsigned char* node, unsigned need)
{
    const unsigned count = record_count(node);
    return record_offset(node, count) + need + 2 * (count + 2) <= hfs::node_size;
}

// Puts `size` bytes at index p, moving the records from p up. The caller has
// checked the room.
void insert_record(unsigned char* node, unsigned p, const unsigned char* piece, unsigned size);

// Takes record p out, moving the later records down, and clears the space
// it leaves between the records and the offsets table.
void remove_record(unsigned char* node, unsigned p);

// Fills `node` with the records of `pieces` in order, packed from offset 14,
// keeping the node's descriptor. The records must fit.
struct piece_ref {
    const unsigned char* bytes;
    unsigned size;
};
void pack_records(unsigned char* node, const std::vector<piece_ref>& pieces);

// Bytes the records of `pieces` [first, last) take in a node, with their
// table words and the free-space word.
unsigned packed_size(const std::vector<piece_ref>& pieces, unsigned first, unsigned last);

} // namespace btree
