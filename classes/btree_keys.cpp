// Key order and index records of the catalog and extents trees.
#include "classes/btree_keys.h"

#include <algorithm>
#include <cstring>

#include "classes/name_order.h"

namespace btree {

using namespace hfs;

namespace {

// Three-way comparison without subtracting, so fields that differ by more than an int can hold,
// such as file IDs near 2^32, still give the right sign.
int compare_unsigned(uint32_t a, uint32_t b)
{
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    return 0;
}

// A key's name length as the order reads it: never past the 31 characters
// a name may have (a checked node never holds more).
unsigned catalog_name_length(const unsigned char* key)
{
    // A damaged length byte of 40 reads as 31 here, so neither comparing nor copying a name goes
    // past the 31 name bytes a key can hold.
    return std::min<unsigned>(key[catkey::name_length], max_name_length);
}

} // namespace

int compare_catalog_key(const unsigned char* key, uint32_t parent, const unsigned char* name, unsigned name_length)
{
    // The parent ID decides first: parent 2 with name "Z" sorts before parent 3 with name "A", and
    // the name only breaks ties within one parent.
    const int by_parent = compare_unsigned(get_be32(key, catkey::ckrParID), parent);
    if (by_parent != 0)
        return by_parent;
    return compare_catalog_names(key + catkey::ckrCName, catalog_name_length(key), name, name_length);
}

int compare_extent_key(const unsigned char* key, uint8_t fork, uint32_t file, uint16_t start)
{
    const int by_file = compare_unsigned(get_be32(key, extkey::xkrFNum), file);
    if (by_file != 0)
        return by_file;
    const int by_fork = compare_unsigned(key[extkey::xkrFkType], fork);
    if (by_fork != 0)
        return by_fork;
    return compare_unsigned(get_be16(key, extkey::xkrFABN), start);
}

int compare_keys(tree_kind kind, const unsigned char* a, const unsigned char* b)
{
    // Key b is split into its fields, so the same field-by-field order serves both a key sought
    // and a key in a node; b's name length is clamped like a's.
    if (kind == tree_kind::extents)
        return compare_extent_key(a, b[extkey::xkrFkType], get_be32(b, extkey::xkrFNum), get_be16(b, extkey::xkrFABN));
    return compare_catalog_key(a, get_be32(b, catkey::ckrParID), b + catkey::ckrCName, catalog_name_length(b));
}

bool keys_identical(tree_kind kind, const unsigned char* a, const unsigned char* b)
{
    // Byte 0, the key length, is skipped; the 7 bytes after it are the file ID, fork type and
    // start block that the order reads.
    if (kind == tree_kind::extents)
        return std::memcmp(a + 1, b + 1, extkey::size - 1) == 0;
    // The key length byte is not compared, since an index copy always says 37 while the leaf key
    // it copies keeps its own length; the length <= 31 test also stops the name comparison from
    // reading past the key.
    unsigned length = a[catkey::name_length];
    return std::memcmp(a + catkey::ckrParID, b + catkey::ckrParID, 4) == 0 && length == b[catkey::name_length] &&
           length <= max_name_length && std::memcmp(a + catkey::ckrCName, b + catkey::ckrCName, length) == 0;
}

bool key_well_formed(tree_kind kind, const unsigned char* record, unsigned size)
{
    if (kind == tree_kind::extents)
        return size >= extkey::size && record[extkey::xkrKeyLen] == extent_key_length;
    // Below ckrCName bytes the name length byte may lie outside the record, so it is not read.
    if (size < catkey::ckrCName)
        return false;
    const unsigned key_length = record[catkey::ckrKeyLen];
    const unsigned name_length = record[catkey::name_length];
    // The length byte does not count itself, hence the + 1; a name of 5 characters needs a key
    // length of at least 11 and a record of at least 12 bytes.
    return key_length + 1 <= size && key_length <= max_catalog_key_length && name_length <= max_name_length &&
           min_catalog_key_length + name_length <= key_length;
}

unsigned index_record_size(tree_kind kind)
{
    return kind == tree_kind::catalog ? catkey::index_record_size : extkey::index_record_size;
}

unsigned index_child_offset(tree_kind kind)
{
    return kind == tree_kind::catalog ? catkey::index_child : extkey::index_child;
}

void build_index_record(tree_kind kind, const unsigned char* first, unsigned long child, unsigned char* out)
{
    // The whole record is cleared first, so the bytes between the key and the child that neither
    // call sets are zero.
    std::memset(out, 0, index_record_size(kind));
    rewrite_index_key(kind, out, first);
    put_be32(out, index_child_offset(kind), uint32_t(child));
}

void rewrite_index_key(tree_kind kind, unsigned char* record, const unsigned char* first)
{
    if (kind == tree_kind::extents) {
        record[extkey::xkrKeyLen] = extent_key_length;
        // The length byte is written as 7 rather than copied from `first`; only the 7 key bytes
        // after it come from the child's key.
        std::memcpy(record + 1, first + 1, extkey::size - 1);
        return;
    }
    // Catalog index keys always have the full length, the name zero-padded.
    std::memset(record, 0, catkey::size);
    record[catkey::ckrKeyLen] = max_catalog_key_length;
    std::memcpy(record + catkey::ckrParID, first + catkey::ckrParID, 4);
    const unsigned length = catalog_name_length(first);
    record[catkey::name_length] = uint8_t(length);
    std::memcpy(record + catkey::ckrCName, first + catkey::ckrCName, length);
}

} // namespace btree
