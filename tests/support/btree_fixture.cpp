/*
 * Builds small HFS volumes in memory for B-tree tests. A tree_volume holds hand-written catalog
 * and extents nodes keyed by node number, and build() copies them over an empty volume's tree
 * extents, then opens the result as a memory_volume. If no catalog node 0 was given, build() makes
 * a header from the fixture's depth, root, leaf count and leaf links, and marks the used nodes.
 * Every member method other than the constructor and build() dereferences volume, so build() must
 * have run first.
 */
#include "support/btree_fixture.h"

#include <cstring>

#include "transfer/check_report.h"

namespace btree_test {

// Pads the record with zeros up to size; a longer record is kept whole.
bytes filler(uint32_t parent, const std::string& name, unsigned size)
{
    bytes record = hfs_build::leaf_record(hfs_build::catalog_key(parent, name), hfs_build::thread_record(0, ""));
    if (record.size() < size)
        record.resize(size, '\0');
    return record;
}

bytes small(const std::string& name, uint32_t parent) { return filler(parent, name, 24); }

bytes index_entry(const std::string& name, uint32_t child, uint32_t parent)
{
    return hfs_build::index_record(hfs_build::catalog_key(parent, name, true), child);
}

// The catalog is 40 blocks from block 8 of a 1000-block volume; the extents layout keeps its
// default.
tree_volume::tree_volume()
{
    layout.catalog_extents = {{8, 40}};
    layout.block_count = 1000;
}

bool tree_volume::build()
{
    bytes image = hfs_build::empty_volume(layout);
    const unsigned catalog_nodes = layout.catalog_extents[0].second;
    const unsigned long catalog_start = layout.first_block_sector + layout.catalog_extents[0].first;
    const unsigned long extents_start = layout.first_block_sector + layout.extents_extents[0].first;
    if (!catalog.count(0)) {
        // used ends up one past the highest node number given, and is never less than 1.
        unsigned used = 1;
        for (const auto& [n, node] : catalog)
            used = std::max(used, n + 1);
        bytes header = hfs_build::header_node(depth, root, leaf_records, first_leaf, last_leaf, catalog_nodes, 0, 37, 0);
        unsigned in_use = 0;
        for (unsigned n = 0; n < used; ++n)
            if (n == 0 || catalog.count(n)) {
                // Sets node n's bit, high bit first: node 9 is mask 0x40 in byte 249.
                header[248 + n / 8] = char(uint8_t(header[248 + n / 8]) | (0x80 >> (n % 8)));
                ++in_use;
            }
        // Offset 40 gets the unused count; for example, nodes 0 to 2 give 40 - 3 = 37.
        hfs_build::put32(header, 40, catalog_nodes - in_use);
        // Stored in catalog, so a later build() keeps this header rather than making a new one.
        catalog[0] = header;
    }
    for (const auto& [n, node] : catalog)
        std::memcpy(image.data() + (catalog_start + n) * 512, node.data(), 512);
    if (!extents_header.empty())
        extents[0] = extents_header;
    for (const auto& [n, node] : extents)
        std::memcpy(image.data() + (extents_start + n) * 512, node.data(), 512);
    volume = std::make_unique<memory_volume>(image);
    // Succeeds only when read_vol_info returns nonzero.
    return volume->read_vol_info() != 0;
}

bytes tree_volume::catalog_node(unsigned long node)
{
    return volume->sector(volume->get_catalog_block(node));
}

bytes tree_volume::extents_node(unsigned long node) { return volume->sector(volume->get_extent_block(node)); }

std::vector<std::string> tree_volume::names(const bytes& node)
{
    std::vector<std::string> out;
    const unsigned count = hfs_build::get16(node, 10);
    // Record offsets run back from byte 510. Each name is the length byte at offset + 6 and the
    // bytes after it, capped at 31. The walk stops after 255 records or at an offset past the
    // node.
    for (unsigned i = 0; i < count && i < 255; ++i) {
        unsigned offset = hfs_build::get16(node, 510 - 2 * i);
        if (offset + 7 > node.size())
            break;
        unsigned length = uint8_t(node[offset + 6]);
        out.push_back(node.substr(offset + 7, std::min<unsigned>(length, 31)));
    }
    return out;
}

uint32_t tree_volume::child(const bytes& node, unsigned record, bool catalog)
{
    unsigned offset = hfs_build::get16(node, 510 - 2 * record);
    // The child pointer follows the key: at 38 in catalog records, at 8 in extents records.
    return hfs_build::get32(node, offset + (catalog ? 38 : 8));
}

uint32_t tree_volume::header32(unsigned offset, bool catalog)
{
    return get_be32(catalog ? volume->catalog_header_bytes() : volume->extents_header_bytes(), offset);
}

uint16_t tree_volume::header16(unsigned offset, bool catalog)
{
    return get_be16(catalog ? volume->catalog_header_bytes() : volume->extents_header_bytes(), offset);
}

bool tree_volume::map_bit(unsigned node, bool catalog)
{
    const unsigned char* header = catalog ? volume->catalog_header_bytes() : volume->extents_header_bytes();
    return (header[hfs::header::map_record + node / 8] & (0x80u >> (node % 8))) != 0;
}

int tree_volume::insert(const std::string& name, uint32_t parent)
{
    return insert_record(name, hfs_build::thread_record(0, ""), parent);
}

int tree_volume::insert_record(const std::string& name, bytes data, uint32_t parent)
{
    bytes key = hfs_build::catalog_key(parent, name);
    cat_key k{};
    std::memcpy(k.bytes, key.data(), key.size());
    return volume->insert_catalog_node(&k, reinterpret_cast<unsigned char*>(data.data()));
}

int tree_volume::remove(const std::string& name, uint32_t parent)
{
    bytes key = hfs_build::catalog_key(parent, name);
    cat_key k{};
    std::memcpy(k.bytes, key.data(), key.size());
    return volume->delete_catalog_node(&k);
}

bool tree_volume::find(const std::string& name, uint32_t parent)
{
    std::string z = name;
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // The name is copied because the call takes a mutable pointer; the key and data it returns are
    // deleted.
    int r = volume->find_catalog_node(parent, reinterpret_cast<unsigned char*>(z.data()), key, data);
    delete key;
    delete[] data;
    return r == 0;
}

std::string tree_volume::problems(bool catalog)
{
    std::string out;
    // Joins run_tree_check's findings one per line; no problems gives an empty string.
    for (const std::string& line : run_tree_check(*volume, catalog))
        out += line + "\n";
    return out;
}

} // namespace btree_test
