// A tree's map: the header node's map record and the chain of map nodes.
#include "classes/btree_map.h"

#include <algorithm>
#include <cstring>

#include "classes/bit_map.h"
#include "classes/btree_io.h"

namespace btree {

using namespace hfs;

// Slot 0 holds 14 and slot 1 holds 506, so record_size reads 492 bytes, which load and append
// count as 3936 nodes.
void build_map_node(unsigned char* n)
{
    std::memset(n, 0, node_size);
    n[node::ndType] = node::type_map;
    n[node::ndNHeight] = 0;
    put_be16(n, node::ndNRecs, 1);
    put_be16(n, node::offset_slot(0), uint16_t(node::first_record));
    put_be16(n, node::offset_slot(1), uint16_t(node::first_record + map_node_record_size));
}

bool node_map::load(node_io& nodes)
{
    // The chain is read once and kept; a failed load leaves it unloaded and empty, so the next
    // call tries again.
    if (chain.loaded)
        return true;
    chain.nodes.clear();
    const uint32_t node_count = get_be32(header, header::bthNNodes);
    node_buffer buffer(nodes.volume);
    if (!buffer)
        return false;
    // The header's map record covers the nodes below header::map_nodes, so the first map node's
    // record starts there.
    uint32_t first = header::map_nodes;
    for (uint32_t next = forward_link(header); next != 0;) {
        const bool seen = std::any_of(chain.nodes.begin(), chain.nodes.end(),
                                      [next](const map_node_copy& c) { return c.node == next; });
        // A node number outside the tree, one met before (which would loop forever) or a node that
        // isn't a sound map node drops the whole chain, so no partial map is ever used.
        if (next >= node_count || seen || nodes.read_map(next, buffer.get()) != node_state::sound) {
            chain.nodes.clear();
            return false;
        }
        const unsigned char* n = buffer.get();
        map_node_copy copy;
        copy.node = next;
        copy.first = first;
        // The count comes from the record's own length in the offsets table: 492 bytes give 3936
        // nodes, and 494 bytes give 3952.
        copy.count = record_size(n, 0) * 8;
        copy.bytes.assign(n, n + node_size);
        // Each record goes on where the one before it ends: with a first record at 2048 of 3936
        // nodes, the next starts at 5984.
        first += copy.count;
        next = forward_link(n);
        chain.nodes.push_back(std::move(copy));
    }
    chain.loaded = true;
    return true;
}

uint32_t node_map::reach() const
{
    return chain.nodes.empty() ? header::map_nodes : chain.nodes.back().first + chain.nodes.back().count;
}

unsigned char* node_map::bits_of(uint32_t node, uint32_t& bit, map_node_copy*& owner) const
{
    owner = nullptr;
    // The header node's bits are not tracked by dirty flags, so owner stays null and write_changed
    // leaves them alone.
    if (node < header::map_nodes) {
        bit = node;
        return header + header::map_record;
    }
    // The chain's records follow each other: find the one that starts at or
    // before `node`.
    auto after = std::upper_bound(chain.nodes.begin(), chain.nodes.end(), node,
                                  [](uint32_t n, const map_node_copy& c) { return n < c.first; });
    if (after == chain.nodes.begin())
        return nullptr;
    map_node_copy& c = *(after - 1);
    // A node past the last record's count is beyond the map's reach; mark and clear then do
    // nothing.
    if (node - c.first >= c.count)
        return nullptr;
    bit = node - c.first;
    owner = &c;
    return c.bytes.data() + record_offset(c.bytes.data(), 0);
}

bool node_map::in_use(uint32_t node) const
{
    uint32_t bit = 0;
    map_node_copy* owner = nullptr;
    const unsigned char* bits = bits_of(node, bit, owner);
    return bits != nullptr && bit_map::in_use(bits, bit);
}

void node_map::mark(uint32_t node)
{
    uint32_t bit = 0;
    map_node_copy* owner = nullptr;
    if (unsigned char* bits = bits_of(node, bit, owner)) {
        bit_map::mark(bits, bit);
        if (owner)
            owner->dirty = true;
    }
}

void node_map::clear(uint32_t node)
{
    uint32_t bit = 0;
    map_node_copy* owner = nullptr;
    if (unsigned char* bits = bits_of(node, bit, owner)) {
        bit_map::clear(bits, bit);
        if (owner)
            owner->dirty = true;
    }
}

namespace {

// The first clear bit among `count` bits; `count` when all are set. Whole
// bytes of used nodes are skipped at once: a tree in use is mostly full.
uint32_t first_clear_bit(const unsigned char* bits, uint32_t count)
{
    uint32_t bit = 0;
    while (bit < count) {
        if (bit % 8 == 0 && bit + 8 <= count && bits[bit / 8] == 0xFF)
            bit += 8;
        else if (bit_map::in_use(bits, bit))
            ++bit;
        else
            return bit;
    }
    return count;
}

} // namespace

unsigned long node_map::first_free(uint32_t node_count) const
{
    // With 1000 tree nodes only the header's first 1000 bits are scanned, so a clear bit past the
    // tree's end is never returned.
    const uint32_t in_header = std::min<uint32_t>(node_count, header::map_nodes);
    const uint32_t bit = first_clear_bit(header + header::map_record, in_header);
    if (bit < in_header)
        return bit;
    for (const map_node_copy& c : chain.nodes) {
        if (c.first >= node_count)
            break;
        // The last record that reaches past the tree is cut off at node_count: with 3000 nodes,
        // the record starting at 2048 is scanned for 952 bits.
        const uint32_t count = std::min(c.count, node_count - c.first);
        const uint32_t free_bit = first_clear_bit(c.bytes.data() + record_offset(c.bytes.data(), 0), count);
        if (free_bit < count)
            return c.first + free_bit;
    }
    return no_node;
}

void node_map::append(uint32_t node)
{
    map_node_copy copy;
    copy.node = node;
    copy.first = reach();
    // The count is fixed at 3936 because build_map_node lays out a 492-byte record.
    copy.count = map_node_reach;
    copy.bytes.resize(node_size);
    build_map_node(copy.bytes.data());
    copy.dirty = true;
    if (chain.nodes.empty()) {
        // The header node's link changes only in memory here and reaches the disk with the header.
        // The node that was last before it is marked dirty, so write_changed writes its new link.
        put_be32(header, node::ndFLink, node);
    } else {
        put_be32(chain.nodes.back().bytes.data(), node::ndFLink, node);
        chain.nodes.back().dirty = true;
    }
    chain.nodes.push_back(std::move(copy));
}

bool node_map::write_changed(node_io& nodes)
{
    bool written = true;
    node_buffer buffer(nodes.volume);
    for (map_node_copy& c : chain.nodes) {
        if (!c.dirty)
            continue;
        // Without a buffer, every changed node stays dirty and the result is false.
        if (!buffer) {
            written = false;
            continue;
        }
        // Device transfers need a buffer in conventional memory.
        std::memcpy(buffer.get(), c.bytes.data(), node_size);
        // The dirty flag is cleared only after a write succeeds, so a later call writes the node
        // again.
        if (nodes.write(c.node, buffer.get()))
            c.dirty = false;
        else
            written = false;
    }
    return written;
}

} // namespace btree
