// Node I/O of one B*-tree of the mounted volume: node numbers to sectors
// through the volume's node lookup (get_catalog_block, get_extent_block),
// and the one place where an index, leaf or map node is read from the
// volume and checked before any of its records is used.
#pragma once

#include "classes/btree.h"
#include "classes/btree_node.h"

class mac_volume;

namespace btree {

// A 512-byte buffer from disk::get_buffer (device transfers need one),
// zeroed, and returned in the destructor.
class node_buffer {
public:
    node_buffer() = default;
    explicit node_buffer(mac_volume& volume);
    node_buffer(node_buffer&& other) noexcept;
    node_buffer& operator=(node_buffer&& other) noexcept;
    node_buffer(const node_buffer&) = delete;
    node_buffer& operator=(const node_buffer&) = delete;
    ~node_buffer();

    unsigned char* get() const { return bytes; }
    explicit operator bool() const { return bytes != nullptr; }

private:
    mac_volume* owner = nullptr;
    unsigned char* bytes = nullptr;
};

// What reading a node came to. The buffer holds the bytes read whenever the
// read itself worked (sound or damaged), so a caller may still look at a
// damaged node's descriptor.
enum class node_state {
    sound,
    unreadable, // node 0 (the header), a node in no extent of the tree file, or a failed read
    damaged,    // read, but not a node of the kind asked for (check_node, check_map_node)
};

class node_io {
public:
    node_io(mac_volume& volume, tree_kind kind) : volume(volume), kind(kind) {}

    // An index or leaf node, checked whole.
    node_state read(unsigned long node, unsigned char* buffer, layout records = layout::any);
    // A map node.
    node_state read_map(unsigned long node, unsigned char* buffer);
    bool write(unsigned long node, unsigned char* buffer);

    mac_volume& volume;
    const tree_kind kind;

private:
    unsigned long sector_of(unsigned long node);
    bool read_sector(unsigned long node, unsigned char* buffer);
};

} // namespace btree
