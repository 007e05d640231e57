// The map of a B*-tree beyond its header node: map nodes (ndType 2), chained
// from the header node's ndFLink, each holding one map record that goes on
// where the one before it ends (the header's record covers nodes 0 to 2047).
// Inside Macintosh: Files, "B*-Trees", map nodes.
//
// mac_volume keeps a copy of each tree's chain while the volume is mounted,
// read at the first allocation or release that needs it. Changed map nodes
// reach the disk with write_vol_info, as the header node does, so a change
// that is given up half-way puts back its map bits in memory and nothing of
// it is on disk.
#pragma once

#include <cstdint>
#include <vector>

#include "classes/hfs.h"

namespace btree {

// A map node as hformat writes it (and as the nodes this engine adds are
// laid out): the descriptor, one map record from offset 14 to 506, and the
// two table words (14 and 506). A Mac may leave the record 494 bytes long;
// the reading side takes the record's length from the offsets table.
constexpr unsigned map_node_record_size = 492;
constexpr uint32_t map_node_reach = map_node_record_size * 8; // 3936 nodes

// Builds an empty map node in `node` (512 bytes): ndType 2, height 0, no
// links, one map record with every bit clear.
void build_map_node(unsigned char* node);

// Map nodes a tree of `node_count` nodes needs besides its header's record.
inline uint32_t map_nodes_needed(uint32_t node_count)
{
    if (node_count <= hfs::header::map_nodes)
        return 0;
    return (node_count - hfs::header::map_nodes + map_node_reach - 1) / map_node_reach;
}

// A copy of one map node of the chain.
struct map_node_copy {
    uint32_t node = 0;  // its node number
    uint32_t first = 0; // the first tree node its map record tells about
    uint32_t count = 0; // how many (the record's bytes x 8)
    std::vector<unsigned char> bytes; // the whole node, 512 bytes
    bool dirty = false; // changed since it was read or written
};

// A tree's chain of map nodes in memory, in chain order.
struct map_chain {
    bool loaded = false;
    std::vector<map_node_copy> nodes;
    void reset()
    {
        loaded = false;
        nodes.clear();
    }
};

class node_io;

// The whole map of one tree: the header node's map record, then the chain.
// Works on the header node in memory and the chain's copies; node numbers
// beyond the reach of the map are never in use.
class node_map {
public:
    node_map(unsigned char* header, map_chain& chain) : header(header), chain(chain) {}

    // Reads the chain when it is not in memory yet: every map node must be
    // inside the tree, sound, and met once. False when it can't be read.
    bool load(node_io& nodes);
    // Nodes the map can tell about: 2048 and the chain's records.
    uint32_t reach() const;
    bool in_use(uint32_t node) const;
    void mark(uint32_t node);
    void clear(uint32_t node);
    // The first node below `node_count` not in use; no_node when none is.
    unsigned long first_free(uint32_t node_count) const;
    // Puts a new, empty map node numbered `node` at the end of the chain and
    // links it from the node before it (or from the header node).
    void append(uint32_t node);
    // Writes the map nodes changed since they were read; false when a write
    // failed (the others are still written).
    bool write_changed(node_io& nodes);

private:
    // The byte array and bit index that hold `node`'s bit; null beyond the
    // map's reach.
    unsigned char* bits_of(uint32_t node, uint32_t& bit, map_node_copy*& owner) const;

    unsigned char* header;
    map_chain& chain;
};

} // namespace btree
