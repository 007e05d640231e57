#include "transfer/room_words.h"

#include "classes/macvol.h"

const char* catalog_room_words(mac_volume& volume)
{
    // With more free nodes than any one change reserves (a split on every
    // level for a record and for a thread record) the catalog had room.
    if (!volume.is_mounted())
        return nullptr;
    const unsigned char* header = volume.catalog_header_bytes();
    if (header != nullptr &&
        get_be32(header, hfs::header::bthFree) > 2 * (get_be16(header, hfs::header::bthDepth) + 1u) + 1)
        return nullptr;
    switch (volume.tree_room(btree::tree_kind::catalog)) {
    case btree::tree_room::volume_full:
        return "the volume is full";
    case btree::tree_room::file_full:
        return "the catalog is full";
    case btree::tree_room::damaged:
        return "the catalog is damaged";
    case btree::tree_room::can_grow:
        break;
    }
    return nullptr;
}
