// Extent records: the three (xdrStABN, xdrNumABlks) descriptors of an
// ext_rec, as the Master Directory Block keeps them for the tree files, a
// catalog file record for each fork, and the extents tree for the rest of a
// fork. Used descriptors come first; a block count of 0 marks an unused one.
#pragma once

#include "classes/hfs.h"

namespace extent {

struct descriptor {
    unsigned start_block;  // xdrStABN, an allocation block of the volume
    unsigned count_blocks; // xdrNumABlks
};

inline descriptor get(const unsigned char* record, unsigned i)
{
    const unsigned char* d = record + i * hfs::ext::descriptor_size;
    return {get_be16(d, hfs::ext::xdrStABN), get_be16(d, hfs::ext::xdrNumABlks)};
}

inline void put(unsigned char* record, unsigned i, descriptor value)
{
    unsigned char* d = record + i * hfs::ext::descriptor_size;
    put_be16(d, hfs::ext::xdrStABN, uint16_t(value.start_block));
    put_be16(d, hfs::ext::xdrNumABlks, uint16_t(value.count_blocks));
}

} // namespace extent
