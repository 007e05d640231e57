// Reading, checking and writing the nodes of one tree, and the device
// buffers nodes are read into.
#include "classes/btree_io.h"

#include <cstring>

#include "classes/macvol.h"

namespace btree {

node_buffer::node_buffer(mac_volume& volume) : owner(&volume), bytes(volume.get_buffer(hfs::node_size))
{
    if (bytes)
        std::memset(bytes, 0, hfs::node_size);
}

node_buffer::node_buffer(node_buffer&& other) noexcept : owner(other.owner), bytes(other.bytes)
{
    other.bytes = nullptr;
}

node_buffer& node_buffer::operator=(node_buffer&& other) noexcept
{
    if (this != &other) {
        if (bytes)
            owner->free_buffer(bytes);
        owner = other.owner;
        bytes = other.bytes;
        other.bytes = nullptr;
    }
    return *this;
}

node_buffer::~node_buffer()
{
    if (bytes)
        owner->free_buffer(bytes);
}

unsigned long node_io::sector_of(unsigned long node)
{
    return kind == tree_kind::catalog ? volume.get_catalog_block(node) : volume.get_extent_block(node);
}

// Node 0 is the header node, read once at mount; it is never an index, leaf
// or map node.
bool node_io::read_sector(unsigned long node, unsigned char* buffer)
{
    if (node == 0)
        return false;
    const unsigned long sector = sector_of(node);
    return sector != no_sector && volume.read_sectors(sector, 1, buffer) == 0;
}

node_state node_io::read(unsigned long node, unsigned char* buffer, layout records)
{
    if (!read_sector(node, buffer))
        return node_state::unreadable;
    return check_node(buffer, kind, records) ? node_state::sound : node_state::damaged;
}

node_state node_io::read_map(unsigned long node, unsigned char* buffer)
{
    if (!read_sector(node, buffer))
        return node_state::unreadable;
    return check_map_node(buffer) ? node_state::sound : node_state::damaged;
}

bool node_io::write(unsigned long node, unsigned char* buffer)
{
    const unsigned long sector = sector_of(node);
    return sector != no_sector && volume.write_sectors(sector, 1, buffer) == 0;
}

} // namespace btree
