/*
 * Builds HFS structures byte by byte into strings: big-endian fields, catalog and extent keys and
 * records, and B-tree nodes of 512 bytes. It can also build a whole empty volume with both tree
 * header nodes. memory_volume serves an engine's sector reads and writes from such an image. A
 * test can make any request covering one sector fail, or make every write fail.
 */
#include "support/memory_volume.h"

#include <cstring>

namespace hfs_build {

// Big-endian: high byte first.
void put16(bytes& b, std::size_t offset, uint16_t value)
{
    b[offset] = char(value >> 8);
    b[offset + 1] = char(value & 0xFF);
}

void put32(bytes& b, std::size_t offset, uint32_t value)
{
    put16(b, offset, uint16_t(value >> 16));
    put16(b, offset + 2, uint16_t(value & 0xFFFF));
}

uint16_t get16(const bytes& b, std::size_t offset)
{
    return uint16_t((uint8_t(b[offset]) << 8) | uint8_t(b[offset + 1]));
}

uint32_t get32(const bytes& b, std::size_t offset)
{
    return (uint32_t(get16(b, offset)) << 16) | get16(b, offset + 2);
}

bytes catalog_key(uint32_t parent, const bytes& name, bool index_form)
{
    // Index keys have a fixed 38 bytes with the name zero-padded; leaf keys are 7 bytes plus the
    // name. A 5-byte name gives a 12-byte leaf key whose length byte is 11. Byte 1 stays zero.
    bytes key(index_form ? 38 : 7 + name.size(), '\0');
    key[0] = char(index_form ? 37 : 6 + name.size());
    put32(key, 2, parent);
    key[6] = char(name.size());
    std::memcpy(key.data() + 7, name.data(), name.size());
    return key;
}

// Eight bytes: the length byte 7, the fork type, the file number and the fork-relative start
// block.
bytes extent_key(uint8_t fork, uint32_t file, uint16_t start)
{
    bytes key(8, '\0');
    key[0] = 7;
    key[1] = char(fork);
    put32(key, 2, file);
    put16(key, 6, start);
    return key;
}

// Type 1 with the valence at offset 4 and the folder ID at 6; every other byte is zero.
bytes folder_record(uint32_t id, uint16_t valence)
{
    bytes record(70, '\0');
    record[0] = 1;
    put16(record, 4, valence);
    put32(record, 6, id);
    return record;
}

// At most three pairs are used; extra pairs are ignored and missing ones stay zero.
bytes extent_record(const std::vector<std::pair<uint16_t, uint16_t>>& extents)
{
    bytes record(12, '\0');
    for (std::size_t i = 0; i < extents.size() && i < 3; ++i) {
        put16(record, i * 4, extents[i].first);
        put16(record, i * 4 + 2, extents[i].second);
    }
    return record;
}

// Type 2 with the ID at 20, the data length at 26 and the data extents at 74; the resource fork is
// left empty.
bytes file_record(uint32_t id, uint32_t data_length, const std::vector<std::pair<uint16_t, uint16_t>>& data_extents)
{
    bytes record(102, '\0');
    record[0] = 2;
    std::memcpy(record.data() + 4, "TEXTttxt", 8);
    put32(record, 20, id);
    put32(record, 26, data_length);
    const bytes extents = extent_record(data_extents);
    std::memcpy(record.data() + 74, extents.data(), 12);
    return record;
}

// Type 3 with the parent ID at 10 and the name, led by its length byte, at 14.
bytes thread_record(uint32_t parent, const bytes& name)
{
    bytes record(15 + name.size(), '\0');
    record[0] = 3;
    put32(record, 10, parent);
    record[14] = char(name.size());
    std::memcpy(record.data() + 15, name.data(), name.size());
    return record;
}

bytes leaf_record(const bytes& key, const bytes& data)
{
    // The key is padded to an even length before the data. A leaf key of 7 + 4 = 11 bytes gains
    // one pad byte, while 7 + 5 = 12 gains none.
    bytes record = key;
    if (record.size() % 2 != 0)
        record += '\0';
    record += data;
    // Records start at even offsets: an odd-length one (a thread record of
    // 15 + an even name length) is followed by a pad byte.
    if (record.size() % 2 != 0)
        record += '\0';
    return record;
}

bytes index_record(const bytes& key, uint32_t child)
{
    // The child node number follows the key padded to an even length.
    bytes record = key;
    if (record.size() % 2 != 0)
        record += '\0';
    bytes number(4, '\0');
    put32(number, 0, child);
    return record + number;
}

bytes make_node(uint8_t type, uint8_t height, uint32_t forward, uint32_t backward, const std::vector<bytes>& records)
{
    bytes node(512, '\0');
    put32(node, 0, forward);
    put32(node, 4, backward);
    node[8] = char(type);
    node[9] = char(height);
    put16(node, 10, uint16_t(records.size()));
    // Records are packed upward from offset 14 while their offsets fill the table downward from
    // 510, with one extra entry for the free space. For records of 12 and 20 bytes, 510 holds 14,
    // 508 holds 26 and 506 holds 46. Nothing checks that the records fit.
    std::size_t offset = 14;
    for (std::size_t i = 0; i < records.size(); ++i) {
        put16(node, 510 - 2 * i, uint16_t(offset));
        std::memcpy(node.data() + offset, records[i].data(), records[i].size());
        offset += records[i].size();
    }
    put16(node, 510 - 2 * records.size(), uint16_t(offset));
    return node;
}

bytes header_node(uint16_t depth, uint32_t root, uint32_t leaf_records, uint32_t first_leaf, uint32_t last_leaf,
                  uint32_t node_count, uint32_t free_nodes, uint16_t key_length, uint32_t used_nodes)
{
    bytes node(512, '\0');
    // A header node of type 1 holding three records: header fields at 14, a region at 120 left
    // zero, and the node bitmap at 248. Offset 504 marks the free space.
    node[8] = 1;
    put16(node, 10, 3);
    put16(node, 14, depth);
    put32(node, 16, root);
    put32(node, 20, leaf_records);
    put32(node, 24, first_leaf);
    put32(node, 28, last_leaf);
    put16(node, 32, 512);
    put16(node, 34, key_length);
    put32(node, 36, node_count);
    put32(node, 40, free_nodes);
    // Marks the first used_nodes nodes as in use, capped at the 2048 bits that 256 bytes of bitmap
    // hold.
    for (uint32_t n = 0; n < used_nodes && n < 2048; ++n)
        node[248 + n / 8] = char(uint8_t(node[248 + n / 8]) | (0x80 >> (n % 8)));
    put16(node, 510, 14);
    put16(node, 508, 120);
    put16(node, 506, 248);
    put16(node, 504, 504);
    return node;
}

bytes empty_volume(const layout& l)
{
    // The image runs through the last allocation block. Every block size is assumed a multiple of
    // 512.
    const uint32_t sectors_per_block = l.block_size / 512;
    bytes image((l.first_block_sector + uint64_t(l.block_count) * sectors_per_block) * 512, '\0');
    bytes mdb(512, '\0');
    put16(mdb, 0, 0x4244);
    put16(mdb, 14, l.bitmap_sector);
    put16(mdb, 18, l.block_count);
    put32(mdb, 20, l.block_size);
    put32(mdb, 24, l.clump_size);
    put16(mdb, 28, l.first_block_sector);
    put32(mdb, 30, l.next_id);
    mdb[36] = char(l.name.size());
    std::memcpy(mdb.data() + 37, l.name.data(), l.name.size());
    put32(mdb, 74, l.clump_size);
    put32(mdb, 78, l.clump_size);
    uint32_t used = 0;
    // Writes a tree file's extents into the MDB, sets their bitmap bits and its physical size. It
    // returns the file's sector count, which equals its node count since nodes are 512 bytes. For
    // example, extents {(4, 3)} with 1024-byte blocks give 3 blocks, a size of 3072 and 6 nodes.
    auto tree = [&](unsigned size_offset, unsigned record_offset,
                    const std::vector<std::pair<uint16_t, uint16_t>>& extents) {
        uint32_t blocks = 0;
        for (std::size_t i = 0; i < extents.size() && i < 3; ++i) {
            put16(mdb, record_offset + 4 * i, extents[i].first);
            put16(mdb, record_offset + 4 * i + 2, extents[i].second);
            blocks += extents[i].second;
            for (uint32_t b = extents[i].first; b < uint32_t(extents[i].first) + extents[i].second; ++b)
                image[size_t(l.bitmap_sector) * 512 + b / 8] |= char(0x80 >> (b % 8));
        }
        put32(mdb, size_offset, blocks * l.block_size);
        used += blocks;
        return blocks * sectors_per_block;
    };
    const uint32_t extents_nodes = tree(130, 134, l.extents_extents);
    const uint32_t catalog_nodes = tree(146, 150, l.catalog_extents);
    // The free count leaves out only the two tree files' blocks.
    put16(mdb, 34, uint16_t(l.block_count - used));
    // The MDB goes in at byte 1024, sector 2.
    std::memcpy(image.data() + 1024, mdb.data(), 512);
    auto first_sector = [&](const std::vector<std::pair<uint16_t, uint16_t>>& extents) {
        // Throws std::out_of_range when a tree has no extents.
        return (l.first_block_sector + size_t(extents.at(0).first) * sectors_per_block) * 512;
    };
    // Only node 0, the header, is in use, so all other nodes are counted free.
    const bytes extents_header = header_node(0, 0, 0, 0, 0, extents_nodes, extents_nodes - 1, 7, 1);
    const bytes catalog_header = header_node(0, 0, 0, 0, 0, catalog_nodes, catalog_nodes - 1, 37, 1);
    std::memcpy(image.data() + first_sector(l.extents_extents), extents_header.data(), 512);
    std::memcpy(image.data() + first_sector(l.catalog_extents), catalog_header.data(), 512);
    return image;
}

} // namespace hfs_build

memory_volume::memory_volume(hfs_build::bytes i) : image(std::move(i)) {}

int memory_volume::read_sectors(unsigned long first, unsigned count, unsigned char* buffer)
{
    reads.push_back(first);
    // Any request covering failing_sector fails, not only one starting there. The first sector is
    // logged before this check.
    if (failing_sector >= 0 && first <= (unsigned long)failing_sector && (unsigned long)failing_sector < first + count)
        return 4;
    // The second test catches first + count wrapping around.
    if ((first + count) * 512 > image.size() || first + count < first)
        return 4;
    std::memcpy(buffer, image.data() + first * 512, size_t(count) * 512);
    return 0;
}

int memory_volume::write_sectors(unsigned long first, unsigned count, unsigned char* buffer)
{
    // Checked before anything else; writes are never logged.
    if (fail_writes)
        return 3;
    if (failing_sector >= 0 && first <= (unsigned long)failing_sector && (unsigned long)failing_sector < first + count)
        return 4;
    if ((first + count) * 512 > image.size() || first + count < first)
        return 4;
    std::memcpy(image.data() + first * 512, buffer, size_t(count) * 512);
    return 0;
}

void memory_volume::put_sector(unsigned long n, const hfs_build::bytes& bytes)
{
    // Copies at most 512 bytes; shorter input leaves the rest of the sector as it was.
    std::memcpy(image.data() + n * 512, bytes.data(), bytes.size() < 512 ? bytes.size() : 512);
}

// Returns a copy of the sector's 512 bytes.
hfs_build::bytes memory_volume::sector(unsigned long n) const { return image.substr(n * 512, 512); }
