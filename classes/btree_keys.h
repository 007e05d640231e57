// Keys of the two B*-trees and the index records built from them: one key
// order per tree, the checks a key must pass before it is compared, and
// index records that copy their child's first key. A record starts with its
// key; the key's first byte is its length (ckrKeyLen, xkrKeyLen), not
// counting itself.
#pragma once

#include <cstdint>

#include "classes/btree.h"
#include "classes/hfs.h"

namespace btree {

// Largest catalog key length (bthKeyLen of a catalog), the smallest (parent
// ID and name length, no name) and the fixed extents key length.
constexpr unsigned max_catalog_key_length = 37;
constexpr unsigned min_catalog_key_length = 6;
constexpr unsigned extent_key_length = 7;

// Bytes the key takes in the record, its length byte included, rounded up to
// even: the record's data (leaf) or child node number (index) follows.
inline unsigned key_span(unsigned key_length) { return (key_length + 2) & ~1u; }

// The catalog's key order, a record's key against the key sought: parent ID
// (unsigned), then the name in the catalog's name order. -1, 0, 1.
int compare_catalog_key(const unsigned char* key, uint32_t parent, const unsigned char* name, unsigned name_length);
// The extents tree's key order: file ID, then fork type (data 0x00 before
// resource 0xFF), then start block. -1, 0, 1.
int compare_extent_key(const unsigned char* key, uint8_t fork, uint32_t file, uint16_t start);
// Two keys of one tree, in that tree's order.
int compare_keys(tree_kind kind, const unsigned char* a, const unsigned char* b);

// True when the two keys are the same bytes for what the key order reads
// (parent ID, name length and name; or the 7 bytes after the extents key
// length). Index keys copy their child's first key exactly.
bool keys_identical(tree_kind kind, const unsigned char* a, const unsigned char* b);

// True when the key at the start of a record of `size` bytes lies inside
// it and is well formed (catalog: key length 6 to 37, name of at most 31
// characters inside the key; extents: key length 7).
bool key_well_formed(tree_kind kind, const unsigned char* record, unsigned size);

// Index records: catalog 42 bytes (the key in index form, ckrKeyLen 37, the
// name zero-padded; the child at 38), extents 12 bytes (the key, the child
// at 8).
unsigned index_record_size(tree_kind kind);
unsigned index_child_offset(tree_kind kind);

// Builds the index record for `child`, whose first record starts at `first`.
void build_index_record(tree_kind kind, const unsigned char* first, unsigned long child, unsigned char* out);

// Replaces the key of the index record at `record` by the key at `first`,
// keeping its child number.
void rewrite_index_key(tree_kind kind, unsigned char* record, const unsigned char* first);

} // namespace btree
