// Checks and key order for B*-tree nodes of both trees.
#include "classes/btree_node.h"

#include "classes/macvol.h"

namespace btree {

namespace {

int compare_unsigned(uint32_t a, uint32_t b)
{
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    return 0;
}

// One record of a node, [start, end) from the offsets table.
bool check_catalog_record(const unsigned char* node, unsigned start, unsigned end, bool leaf)
{
    const unsigned length = end - start;
    const unsigned key_length = node[start + hfs::catkey::ckrKeyLen];
    if (key_length < min_catalog_key_length || key_length > max_catalog_key_length)
        return false;
    if (key_length + 1 > length)
        return false;
    const unsigned name_length = node[start + hfs::catkey::name_length];
    if (name_length > hfs::max_name_length || name_length > key_length - min_catalog_key_length)
        return false;
    const unsigned data = key_span(key_length);
    if (!leaf)
        return data + 4 <= length;
    if (data >= length)
        return false;
    const unsigned char* record = node + start + data;
    const unsigned available = length - data;
    if (record[hfs::cdr::cdrType] == hfs::cdr::folder_thread_type) {
        if (available < hfs::thd::fixed_size || record[hfs::thd::name_length] > hfs::max_name_length)
            return false;
    }
    return catalog_data_length(record) <= available;
}

bool check_extent_record(const unsigned char* node, unsigned start, unsigned end, bool leaf)
{
    const unsigned length = end - start;
    if (node[start + hfs::extkey::xkrKeyLen] != extent_key_length)
        return false;
    const unsigned need = hfs::extkey::size + (leaf ? hfs::ext::record_size : 4);
    return need <= length;
}

} // namespace

unsigned catalog_data_length(const unsigned char* data)
{
    switch (data[hfs::cdr::cdrType]) {
    case hfs::cdr::folder_type:
        return hfs::cdr::folder_size;
    case hfs::cdr::file_type:
        return hfs::cdr::file_size;
    case hfs::cdr::folder_thread_type:
        return hfs::thd::fixed_size + data[hfs::thd::name_length];
    default:
        return 0;
    }
}

bool check_node(const unsigned char* node, tree_kind kind)
{
    const uint8_t type = node_type(node);
    if (type != hfs::node::type_index && type != hfs::node::type_leaf)
        return false;
    const bool leaf = type == hfs::node::type_leaf;
    const unsigned count = record_count(node);
    // The records and the offsets table (count + 1 words) must both fit.
    if (hfs::node::first_record + 2 * (count + 1) > hfs::node_size)
        return false;
    if (!leaf && count == 0)
        return false;
    const unsigned table_start = hfs::node_size - 2 * (count + 1);
    unsigned previous = 0;
    for (unsigned i = 0; i <= count; ++i) {
        const unsigned offset = record_offset(node, i);
        if (offset < hfs::node::first_record || offset > table_start || (offset & 1) != 0)
            return false;
        if (i > 0 && offset <= previous)
            return false;
        previous = offset;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned start = record_offset(node, i);
        const unsigned end = record_offset(node, i + 1);
        const bool sound = kind == tree_kind::catalog ? check_catalog_record(node, start, end, leaf)
                                                      : check_extent_record(node, start, end, leaf);
        if (!sound)
            return false;
    }
    return true;
}

int compare_catalog_key(const unsigned char* key, uint32_t parent, const unsigned char* name, unsigned name_length)
{
    const int by_parent = compare_unsigned(get_be32(key, hfs::catkey::ckrParID), parent);
    if (by_parent != 0)
        return by_parent;
    return compare_catalog_names(key + hfs::catkey::ckrCName, key[hfs::catkey::name_length], name, name_length);
}

int compare_extent_key(const unsigned char* key, uint8_t fork, uint32_t file, uint16_t start)
{
    const int by_file = compare_unsigned(get_be32(key, hfs::extkey::xkrFNum), file);
    if (by_file != 0)
        return by_file;
    const int by_fork = compare_unsigned(key[hfs::extkey::xkrFkType], fork);
    if (by_fork != 0)
        return by_fork;
    return compare_unsigned(get_be16(key, hfs::extkey::xkrFABN), start);
}

} // namespace btree
