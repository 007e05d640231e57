// Checks of B*-tree nodes and record placement inside a node.
#include "classes/btree_node.h"

#include <cstring>

namespace btree {

using namespace hfs;

namespace {

// The offsets table: its count + 1 words fit below the records; every offset
// is even, lies between the descriptor and the table, and is above the one
// before it; with a packed layout record 0 starts right after the
// descriptor.
bool offsets_sound(const unsigned char* n, layout records)
{
    const unsigned count = record_count(n);
    if (node::first_record + 2 * (count + 1) > node_size)
        return false;
    if (records == layout::packed && record_offset(n, 0) != node::first_record)
        return false;
    const unsigned table_start = node_size - 2 * (count + 1);
    unsigned previous = 0;
    for (unsigned i = 0; i <= count; ++i) {
        const unsigned offset = record_offset(n, i);
        if (offset < node::first_record || offset > table_start || (offset & 1) != 0)
            return false;
        if (i > 0 && offset <= previous)
            return false;
        previous = offset;
    }
    return true;
}

// Record i of an index or leaf node whose offsets are sound: its key, and
// after it the child number (index) or the whole data record (leaf).
bool record_sound(const unsigned char* n, unsigned i, tree_kind kind, bool leaf)
{
    const unsigned char* record = record_key(n, i);
    const unsigned length = record_size(n, i);
    if (!key_well_formed(kind, record, length))
        return false;
    const unsigned data = key_span(record[0]);
    if (!leaf)
        return data + 4 <= length;
    if (kind == tree_kind::extents)
        return data + ext::record_size <= length;
    if (data >= length)
        return false;
    const unsigned char* catalog_data = record + data;
    const unsigned available = length - data;
    if (catalog_data[cdr::cdrType] == cdr::folder_thread_type &&
        (available < thd::fixed_size || catalog_data[thd::name_length] > max_name_length))
        return false;
    return catalog_data_length(catalog_data) <= available;
}

} // namespace

unsigned catalog_data_length(const unsigned char* data)
{
    switch (data[cdr::cdrType]) {
    case cdr::folder_type:
        return cdr::folder_size;
    case cdr::file_type:
        return cdr::file_size;
    case cdr::folder_thread_type:
        return thd::fixed_size + data[thd::name_length];
    default:
        return 0;
    }
}

bool check_node(const unsigned char* n, tree_kind kind, layout records)
{
    const uint8_t type = node_type(n);
    if (type != node::type_index && type != node::type_leaf)
        return false;
    const bool leaf = type == node::type_leaf;
    if (!offsets_sound(n, records))
        return false;
    const unsigned count = record_count(n);
    if (!leaf && count == 0)
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (!record_sound(n, i, kind, leaf))
            return false;
    return true;
}

bool check_map_node(const unsigned char* n)
{
    return node_type(n) == node::type_map && offsets_sound(n, layout::packed) && record_count(n) >= 1;
}

void insert_record(unsigned char* n, unsigned p, const unsigned char* piece, unsigned size)
{
    const unsigned count = record_count(n);
    const unsigned free_offset = record_offset(n, count);
    const unsigned at = p == count ? free_offset : record_offset(n, p);
    std::memmove(n + at + size, n + at, free_offset - at);
    // From the top down, so that each word is read before it is replaced.
    for (unsigned j = count + 1; j-- > p;)
        set_record_offset(n, j + 1, record_offset(n, j) + size);
    set_record_offset(n, p, at);
    std::memcpy(n + at, piece, size);
    put_be16(n, node::ndNRecs, uint16_t(count + 1));
}

void remove_record(unsigned char* n, unsigned p)
{
    unsigned count = record_count(n);
    const unsigned at = record_offset(n, p);
    const unsigned next = record_offset(n, p + 1);
    const unsigned free_offset = record_offset(n, count);
    const unsigned size = next - at;
    std::memmove(n + at, n + next, free_offset - next);
    for (unsigned j = p; j < count; ++j)
        set_record_offset(n, j, record_offset(n, j + 1) - size);
    --count;
    put_be16(n, node::ndNRecs, uint16_t(count));
    // Clear from the new free space to the table (the old free-space word
    // lies in this range now).
    const unsigned new_free = free_offset - size;
    const unsigned table = node_size - 2 * (count + 1);
    std::memset(n + new_free, 0, table - new_free);
}

void pack_records(unsigned char* n, const std::vector<piece_ref>& pieces)
{
    std::memset(n + node::first_record, 0, node_size - node::first_record);
    unsigned at = node::first_record;
    unsigned i = 0;
    for (const piece_ref& piece : pieces) {
        set_record_offset(n, i++, at);
        std::memcpy(n + at, piece.bytes, piece.size);
        at += piece.size;
    }
    set_record_offset(n, i, at);
    put_be16(n, node::ndNRecs, uint16_t(pieces.size()));
}

unsigned packed_size(const std::vector<piece_ref>& pieces, unsigned first, unsigned last)
{
    unsigned bytes = 2; // the free-space word
    for (unsigned i = first; i < last; ++i)
        bytes += pieces[i].size + 2;
    return bytes;
}

} // namespace btree
