// Mounting, the allocation bitmap, catalog node IDs, block and node
// mapping, and node allocation with tree growth, on volumes held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "classes/extent_record.h"
#include "support/memory_volume.h"

namespace {

using hfs_build::bytes;
using hfs_build::get16;
using hfs_build::get32;
using hfs_build::put16;
using hfs_build::put32;

constexpr unsigned long none = 0xFFFFFFFFul;

// Builds a volume image from `l`, lets `tweak` change its bytes, and mounts it.
std::unique_ptr<memory_volume> mount(const hfs_build::layout& l,
                                     const std::function<void(bytes&)>& tweak = [](bytes&) {})
{
    bytes image = hfs_build::empty_volume(l);
    tweak(image);
    auto volume = std::make_unique<memory_volume>(image);
    EXPECT_EQ(volume->read_vol_info(), -1);
    return volume;
}

void set_bits(memory_volume& v, unsigned first, unsigned last, bool used)
{
    for (unsigned b = first; b <= last; ++b) {
        if (used)
            v.bitmap[b / 8] |= uint8_t(0x80 >> (b % 8));
        else
            v.bitmap[b / 8] &= uint8_t(~(0x80 >> (b % 8)));
    }
}

bool bit(const memory_volume& v, unsigned b) { return (v.bitmap[b / 8] & (0x80 >> (b % 8))) != 0; }

struct run {
    unsigned first, last;
};
struct allocate_case {
    const char* what;
    unsigned block_count;
    std::vector<run> free_runs; // everything else is in use
    unsigned count;
    unsigned expected_length;
    unsigned expected_start;
};

class Allocate : public testing::TestWithParam<allocate_case> {};

TEST_P(Allocate, ChoosesTheFirstLongEnoughRunOrTheLongest)
{
    const allocate_case& c = GetParam();
    hfs_build::layout l;
    l.block_count = uint16_t(c.block_count);
    auto v = mount(l);
    set_bits(*v, 0, c.block_count - 1, true);
    // Bits past drNmAlBlks are clear: they must never count as free blocks.
    for (unsigned b = c.block_count; b < 512 * 8; ++b)
        v->bitmap[b / 8] &= uint8_t(~(0x80 >> (b % 8)));
    for (const run& r : c.free_runs)
        set_bits(*v, r.first, r.last, false);
    const bytes before(reinterpret_cast<char*>(v->bitmap), 512);
    unsigned start = 12345;
    EXPECT_EQ(v->allocate(c.count, start), c.expected_length) << c.what;
    EXPECT_EQ(start, c.expected_start) << c.what;
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->bitmap), 512), before) << "allocate leaves the bitmap alone";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Allocate,
    testing::Values(allocate_case{"nothing in use", 200, {{0, 199}}, 10, 10, 0},
                    allocate_case{"first long run wins", 200, {{100, 104}, {106, 199}}, 20, 20, 106},
                    allocate_case{"longest when none is long enough", 200, {{100, 104}, {106, 199}}, 200, 94, 106},
                    allocate_case{"steps bit by bit across a byte", 200, {{0, 5}, {10, 29}}, 8, 8, 10},
                    allocate_case{"earliest of equal runs", 200, {{3, 6}, {20, 23}, {50, 52}}, 10, 4, 3},
                    allocate_case{"exact fit", 200, {{3, 6}, {20, 29}}, 10, 10, 20},
                    allocate_case{"volume full", 200, {}, 5, 0, 0},
                    allocate_case{"stops at drNmAlBlks", 203, {{198, 202}}, 10, 5, 198},
                    allocate_case{"last block alone", 203, {{202, 202}}, 1, 1, 202},
                    allocate_case{"zero blocks asked", 200, {{0, 199}}, 0, 0, 0}));

TEST(MarkBlocks, SetsAndClearsExactlyTheRunAndCountsFreeBlocks)
{
    hfs_build::layout l;
    l.block_count = 100;
    auto v = mount(l);
    set_bits(*v, 0, 99, false);
    put_be16(v->mdb, hfs::mdb::drFreeBks, 100);
    EXPECT_EQ(v->mark_used(9, 7), -1);
    for (unsigned b = 0; b < 100; ++b)
        EXPECT_EQ(bit(*v, b), b >= 9 && b < 16) << b;
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drFreeBks), 93);
    EXPECT_EQ(v->mark_unused(10, 3), -1);
    for (unsigned b = 0; b < 100; ++b)
        EXPECT_EQ(bit(*v, b), b == 9 || (b >= 13 && b < 16)) << b;
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drFreeBks), 96);
    // drFreeBks follows the count asked for, whatever the bits were.
    EXPECT_EQ(v->mark_used(9, 2), -1);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drFreeBks), 94);
}

TEST(MarkBlocks, RefusesARunPastTheLastBlock)
{
    hfs_build::layout l;
    l.block_count = 100;
    auto v = mount(l);
    set_bits(*v, 0, 99, false);
    put_be16(v->mdb, hfs::mdb::drFreeBks, 100);
    EXPECT_EQ(v->mark_used(99, 1), -1);
    EXPECT_TRUE(bit(*v, 99));
    EXPECT_EQ(v->mark_used(99, 2), 0);
    EXPECT_EQ(v->mark_unused(98, 3), 0);
    EXPECT_EQ(v->mark_used(0xFFFFFFFFu, 2), 0) << "no wrap-around of start + count";
    EXPECT_TRUE(bit(*v, 99));
    EXPECT_FALSE(bit(*v, 98));
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drFreeBks), 99);
    // Bits past drNmAlBlks are never touched.
    for (unsigned b = 100; b < 512 * 8; ++b)
        ASSERT_FALSE(bit(*v, b)) << b;
}

TEST(NextId, MountRaisesLowValuesTo17)
{
    struct {
        uint32_t on_disk;
        uint32_t first;
    } cases[] = {{0, 17}, {5, 17}, {16, 17}, {17, 17}, {18, 18}, {5000, 5000}};
    for (const auto& c : cases) {
        hfs_build::layout l;
        l.next_id = c.on_disk;
        auto v = mount(l);
        EXPECT_EQ(v->get_next_id(), c.first) << c.on_disk;
        EXPECT_EQ(v->get_next_id(), c.first + 1) << c.on_disk;
        EXPECT_EQ(get_be32(v->mdb, hfs::mdb::drNxtCNID), c.first + 2) << c.on_disk;
        // Nothing reaches the disk before write_vol_info.
        EXPECT_EQ(get32(v->image, 1024 + 30), c.on_disk);
        EXPECT_EQ(v->write_vol_info(), -1);
        EXPECT_EQ(get32(v->image, 1024 + 30), c.first + 2);
    }
}

TEST(Blocks, ReadBlocksAddsTheFirstBlockSector)
{
    // drAlBlSt 16, drAlBlkSiz 1024: blocks 10 and 11 are sectors 36 to 39.
    hfs_build::layout l;
    l.block_size = 1024;
    l.first_block_sector = 16;
    l.block_count = 60;
    l.extents_extents = {{0, 4}};
    l.catalog_extents = {{4, 4}};
    bytes image = hfs_build::empty_volume(l);
    for (unsigned s = 36; s < 40; ++s)
        image[s * 512 + 7] = char(s);
    memory_volume v(image);
    ASSERT_EQ(v.read_vol_info(), -1);
    EXPECT_EQ(v.sectors_per_block, 2u);
    EXPECT_EQ(v.first_block_sector, 16u);
    EXPECT_EQ(v.block_size, 1024ul);
    unsigned char* buffer = v.get_buffer(2048 + 16);
    std::memset(buffer, 0xEE, 2048 + 16);
    v.reads.clear();
    EXPECT_EQ(v.read_blocks(10, 2, buffer), 0);
    ASSERT_EQ(v.reads.size(), 1u);
    EXPECT_EQ(v.reads[0], 36ul);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(buffer[i * 512 + 7], 36 + i);
    EXPECT_EQ(buffer[2048], 0xEE) << "nothing beyond 2 blocks";
    // Writing goes to the same sectors.
    buffer[7] = 0x55;
    EXPECT_EQ(v.write_blocks(10, 1, buffer), 0);
    EXPECT_EQ(uint8_t(v.image[36 * 512 + 7]), 0x55);
    EXPECT_EQ(uint8_t(v.image[38 * 512 + 7]), 38);
    v.free_buffer(buffer);
}

struct mount_case {
    const char* what;
    std::function<void(bytes&)> damage;
};

class MountRefused : public testing::TestWithParam<mount_case> {};

TEST_P(MountRefused, HoldsNoBuffers)
{
    bytes image = hfs_build::empty_volume(hfs_build::layout{});
    GetParam().damage(image);
    memory_volume v(image);
    EXPECT_EQ(v.read_vol_info(), 0) << GetParam().what;
    EXPECT_EQ(v.mounted, 0);
    EXPECT_EQ(v.mdb, nullptr);
    EXPECT_EQ(v.bitmap, nullptr);
    EXPECT_EQ(v.cat_header, nullptr);
    EXPECT_EQ(v.ext_header, nullptr);
    EXPECT_EQ(v.write_vol_info(), 0);
    unsigned start;
    EXPECT_EQ(v.allocate(1, start), 0u);
    EXPECT_EQ(v.get_catalog_block(1), none);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, MountRefused,
    testing::Values(mount_case{"not HFS", [](bytes& i) { i[1024] = 'H'; }},
                    mount_case{"MDB past the end", [](bytes& i) { i.resize(1024); }},
                    mount_case{"block size 0", [](bytes& i) { put32(i, 1024 + 20, 0); }},
                    mount_case{"block size not sectors", [](bytes& i) { put32(i, 1024 + 20, 700); }},
                    mount_case{"bitmap after the blocks", [](bytes& i) { put16(i, 1024 + 14, 4); }},
                    mount_case{"bitmap too small", [](bytes& i) { put16(i, 1024 + 18, 4097); }},
                    mount_case{"catalog without blocks", [](bytes& i) { put16(i, 1024 + 152, 0); }},
                    mount_case{"extents without blocks", [](bytes& i) { put16(i, 1024 + 136, 0); }},
                    mount_case{"bitmap unreadable", [](bytes& i) { i.resize(3 * 512 + 100); }},
                    mount_case{"catalog header unreadable", [](bytes& i) { put16(i, 1024 + 150, 60000); }}));

TEST(Mount, SecondMountGivesTheSameContents)
{
    auto v = mount(hfs_build::layout{});
    const bytes mdb(reinterpret_cast<char*>(v->mdb), 512);
    const bytes catalog(reinterpret_cast<char*>(v->cat_header), 512);
    const bytes bitmap(reinterpret_cast<char*>(v->bitmap), 512);
    EXPECT_EQ(v->read_vol_info(), -1);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->mdb), 512), mdb);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->cat_header), 512), catalog);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->bitmap), 512), bitmap);
    EXPECT_EQ(v->mounted, -1);
}

TEST(WriteVolInfo, WritesMdbBitmapAndHeadersBack)
{
    auto v = mount(hfs_build::layout{});
    v->mdb[92] = 0x11;                      // drFndrInfo
    v->bitmap[100] = 0x22;
    v->cat_header[120] = 0x33;              // user data record
    v->ext_header[120] = 0x44;
    EXPECT_EQ(v->write_vol_info(), -1);
    EXPECT_EQ(uint8_t(v->image[1024 + 92]), 0x11);
    EXPECT_EQ(uint8_t(v->image[3 * 512 + 100]), 0x22);
    EXPECT_EQ(uint8_t(v->image[(4 + 8) * 512 + 120]), 0x33);
    EXPECT_EQ(uint8_t(v->image[4 * 512 + 120]), 0x44);
}

TEST(WriteVolInfo, ReportsFailures)
{
    auto v = mount(hfs_build::layout{});
    v->bitmap[100] = 0x22;
    v->failing_sector = 2;                  // the MDB: nothing else is written
    EXPECT_EQ(v->write_vol_info(), 0);
    EXPECT_EQ(uint8_t(v->image[3 * 512 + 100]), 0);
    v->failing_sector = 3;                  // the bitmap: the rest is written, the failure reported
    v->cat_header[120] = 0x33;
    EXPECT_EQ(v->write_vol_info(), 0);
    EXPECT_EQ(uint8_t(v->image[(4 + 8) * 512 + 120]), 0x33);
    v->failing_sector = -1;
    EXPECT_EQ(v->write_vol_info(), -1);
}

// Node to sector through the Master Directory Block's extents.
TEST(NodeMapping, NodesWithinTheMdbExtents)
{
    {
        // sectors_per_block 1, catalog first extent (40, 10): node 5 is sector 45 + 4.
        hfs_build::layout l;
        l.catalog_extents = {{40, 10}};
        auto v = mount(l);
        EXPECT_EQ(v->get_catalog_block(5), 45ul + 4);
        EXPECT_EQ(v->get_catalog_block(0), 40ul + 4);
        EXPECT_EQ(v->get_catalog_block(9), 49ul + 4);
    }
    {
        // sectors_per_block 2, extents (100, 3) and (200, 5): node 9 is fork
        // block 4, sector 1: allocation block 201, sector 201 * 2 + 1 + 4.
        hfs_build::layout l;
        l.block_size = 1024;
        l.catalog_extents = {{100, 3}, {200, 5}};
        l.extents_extents = {{0, 4}, {10, 2}, {20, 1}};
        auto v = mount(l);
        struct {
            unsigned long node, sector;
        } cases[] = {{0, 204}, {5, 100 * 2 + 5 + 4}, {6, 200 * 2 + 4}, {9, 201 * 2 + 1 + 4}, {15, 204 * 2 + 1 + 4}};
        for (const auto& c : cases)
            EXPECT_EQ(v->get_catalog_block(c.node), c.sector) << c.node;
        // The extents file: (0, 4), (10, 2), (20, 1) in blocks of two nodes.
        EXPECT_EQ(v->get_extent_block(7), 3ul * 2 + 1 + 4);
        EXPECT_EQ(v->get_extent_block(8), 10ul * 2 + 4);
        EXPECT_EQ(v->get_extent_block(13), 20ul * 2 + 1 + 4);
        // Past the extents file's three descriptors there is nothing, and the
        // extents tree is not searched for it.
        v->reads.clear();
        EXPECT_EQ(v->get_extent_block(14), none);
        EXPECT_EQ(v->get_extent_block(0xFFFFFFFFul), none);
        EXPECT_TRUE(v->reads.empty());
        // The catalog past its extents, with an empty extents tree: none.
        EXPECT_EQ(v->get_catalog_block(16), none);
    }
}

// Catalog nodes beyond the MDB's three extents, through extents-tree records
// of file 4's data fork.
class OverflowMapping : public testing::Test {
protected:
    void SetUp() override
    {
        hfs_build::layout l;
        l.block_count = 400;
        l.extents_extents = {{0, 8}};
        l.catalog_extents = {{8, 2}, {20, 2}, {30, 2}};   // catalog nodes 0 to 5
        image = hfs_build::empty_volume(l);
        using namespace hfs_build;
        // Extents tree: root index node 1 over leaves 2 and 3. Leaf 2 has a
        // record of file 3 and the first record of file 4; leaf 3 the second
        // record of file 4 (its xkrFABN deliberately wrong: records are taken
        // in tree order), file 4's resource fork and file 30.
        const bytes leaf2 = make_node(0xFF, 1, 3, 0,
                                      {leaf_record(extent_key(0, 3, 8), extent_record({{300, 1}})),
                                       leaf_record(extent_key(0, 4, 6), extent_record({{40, 1}, {50, 3}}))});
        const bytes leaf3 = make_node(0xFF, 1, 0, 2,
                                      {leaf_record(extent_key(0, 4, 999), extent_record({{60, 2}, {0, 0}, {70, 1}})),
                                       leaf_record(extent_key(0xFF, 4, 0), extent_record({{80, 5}})),
                                       leaf_record(extent_key(0, 30, 0), extent_record({{90, 5}}))});
        const bytes root = make_node(0x00, 2, 0, 0,
                                     {index_record(extent_key(0, 3, 8), 2), index_record(extent_key(0, 4, 999), 3)});
        put_node(0, 1, root);
        put_node(0, 2, leaf2);
        put_node(0, 3, leaf3);
        bytes header = header_node(2, 1, 5, 2, 3, 8, 4, 7, 4);
        put_node(0, 0, header);
    }
    void put_node(unsigned block, unsigned node, const bytes& b)
    {
        std::memcpy(image.data() + (4 + block + node) * 512, b.data(), 512);
    }
    bytes image;
};

TEST_F(OverflowMapping, NodesInExtentsRecordsInTreeOrder)
{
    memory_volume v(image);
    ASSERT_EQ(v.read_vol_info(), -1);
    struct {
        unsigned long node, block;
    } cases[] = {{0, 8}, {5, 31}, {6, 40}, {7, 50}, {9, 52}, {10, 60}, {11, 61}, {12, 70}};
    for (const auto& c : cases)
        EXPECT_EQ(v.get_catalog_block(c.node), c.block + 4) << c.node;
    // Past the last record of file 4's data fork: the resource fork record
    // and file 30 are not the catalog's.
    EXPECT_EQ(v.get_catalog_block(13), none);
    EXPECT_EQ(v.get_catalog_block(100000), none);
}

TEST_F(OverflowMapping, KeepsTheCallersPosition)
{
    memory_volume v(image);
    ASSERT_EQ(v.read_vol_info(), -1);
    // A position as a search would leave it, with marker bytes in node_buf.
    for (unsigned i = 0; i < 512; ++i)
        v.node_buf[i] = uint8_t(i * 7);
    v.cur_node = 77;
    v.cur_record = 3;
    v.path_depth = 2;
    for (unsigned i = 0; i < 10; ++i) {
        v.path_node[i] = 1000 + i;
        v.path_record[i] = 20 + i;
    }
    EXPECT_EQ(v.get_catalog_block(12), 74ul);
    for (unsigned i = 0; i < 512; ++i)
        ASSERT_EQ(v.node_buf[i], uint8_t(i * 7)) << i;
    EXPECT_EQ(v.cur_node, 77ul);
    EXPECT_EQ(v.cur_record, 3u);
    EXPECT_EQ(v.path_depth, 2);
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_EQ(v.path_node[i], 1000ul + i);
        EXPECT_EQ(v.path_record[i], 20u + i);
    }
}

// Node allocation through the header's map record, and tree growth.
class NodeAllocation : public testing::Test {
protected:
    std::unique_ptr<memory_volume> grow_case()
    {
        // Catalog of 8 nodes (4 blocks of 1024 bytes) in its first descriptor,
        // all nodes in use, bthFree 0; a clump is 4 blocks.
        hfs_build::layout l;
        l.block_size = 1024;
        l.block_count = 100;
        l.extents_extents = {{0, 2}};
        l.catalog_extents = {{2, 4}};
        l.clump_size = 4096;
        auto v = mount(l, [](bytes& image) {
            // Catalog header at block 2 = sector 4 + 4.
            const bytes header = hfs_build::header_node(1, 1, 0, 1, 1, 8, 0, 37, 8);
            std::memcpy(image.data() + 8 * 512, header.data(), 512);
            // Stale bytes where the new blocks will be, to see them zeroed.
            for (unsigned s = 4 + 12; s < 4 + 20; ++s)
                image[s * 512 + 5] = 0x5A;
        });
        return v;
    }
};

TEST_F(NodeAllocation, GrowsIntoTheNextDescriptor)
{
    auto v = grow_case();
    // Block 6, right after the catalog, is taken: the clump can't extend the
    // last extent and goes into the second descriptor, at the first free run.
    ASSERT_EQ(v->mark_used(6, 1), -1);
    const uint16_t free_before = get_be16(v->mdb, hfs::mdb::drFreeBks);
    EXPECT_EQ(v->alloc_catalog_node(), 8ul);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 4), 7);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 6), 4);
    EXPECT_EQ(get_be32(v->mdb, hfs::mdb::drCTFlSize), 8u * 1024);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drFreeBks), free_before - 4);
    for (unsigned b = 7; b < 11; ++b)
        EXPECT_TRUE(bit(*v, b)) << b;
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthNNodes), 16u);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 7u);
    // New blocks were zeroed on disk (allocation blocks 7 to 10 = sectors 18 to 25).
    for (unsigned s = 18; s < 20; ++s)
        EXPECT_EQ(v->image[s * 512 + 5], 0) << s;
    // Node 9 maps into the new blocks; the next allocation needs no growth.
    EXPECT_EQ(v->get_catalog_block(9), 7ul * 2 + 1 + 4);
    EXPECT_EQ(v->alloc_catalog_node(), 9ul);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 6u);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 10), 0) << "third descriptor untouched";
}

TEST_F(NodeAllocation, ExtendsTheLastExtentWhenTheBlocksAfterItAreFree)
{
    auto v = grow_case();
    const uint16_t free_before = get_be16(v->mdb, hfs::mdb::drFreeBks);
    EXPECT_EQ(v->alloc_catalog_node(), 8ul);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 0), 2);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 2), 8);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 6), 0) << "second descriptor still unused";
    EXPECT_EQ(get_be32(v->mdb, hfs::mdb::drCTFlSize), 8u * 1024);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drFreeBks), free_before - 4);
    for (unsigned b = 6; b < 10; ++b)
        EXPECT_TRUE(bit(*v, b)) << b;
    for (unsigned s = 16; s < 20; ++s)
        EXPECT_EQ(v->image[s * 512 + 5], 0) << s;
    EXPECT_EQ(v->get_catalog_block(9), 6ul * 2 + 1 + 4);
}

TEST_F(NodeAllocation, WithAllDescriptorsUsedTheLastExtentTakesWhatFollowsIt)
{
    auto v = grow_case();
    // Catalog in (2,4), (20,1), (40,1); blocks 41 and 42 free, 43 used.
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 4, 20);
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 6, 1);
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 8, 40);
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 10, 1);
    ASSERT_EQ(v->mark_used(20, 1), -1);
    ASSERT_EQ(v->mark_used(40, 1), -1);
    ASSERT_EQ(v->mark_used(43, 1), -1);
    put_be32(v->mdb, hfs::mdb::drCTFlSize, 6 * 1024);
    put_be32(v->cat_header, hfs::header::bthNNodes, 12);
    v->cat_header[hfs::header::map_record + 1] = 0xF0;
    EXPECT_EQ(v->alloc_catalog_node(), 12ul);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 10), 3);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthNNodes), 16u);
    EXPECT_EQ(v->get_catalog_block(15), 42ul * 2 + 1 + 4);
}

TEST_F(NodeAllocation, RefusalsChangeNothing)
{
    struct refusal {
        const char* what;
        std::function<void(memory_volume&)> setup;
    } cases[] = {
        {"all three descriptors in use",
         [](memory_volume& v) {
             put_be16(v.mdb, hfs::mdb::drCTExtRec + 6, 1);
             put_be16(v.mdb, hfs::mdb::drCTExtRec + 4, 90);
             put_be16(v.mdb, hfs::mdb::drCTExtRec + 10, 1);
             put_be16(v.mdb, hfs::mdb::drCTExtRec + 8, 99); // nothing follows the last block
         }},
        {"volume full", [](memory_volume& v) { std::memset(v.bitmap, 0xFF, 512); }},
        {"a map node link to a node that is no map node", [](memory_volume& v) { put_be32(v.cat_header, hfs::node::ndFLink, 5); }},
        {"node size 1024", [](memory_volume& v) { put_be16(v.cat_header, hfs::header::bthNodeSize, 1024); }},
        {"more nodes than the map tells about", [](memory_volume& v) { put_be32(v.cat_header, hfs::header::bthNNodes, 2049); }},
        {"not a header node", [](memory_volume& v) { v.cat_header[hfs::node::ndType] = 0xFF; }},
        {"bad header offsets", [](memory_volume& v) { put_be16(v.cat_header, 508, 122); }},
        {"size fields disagree", [](memory_volume& v) { put_be32(v.mdb, hfs::mdb::drCTFlSize, 9000); }},
        {"clump below a block", [](memory_volume& v) { put_be32(v.mdb, hfs::mdb::drCTClpSiz, 1000); }},
    };
    for (const refusal& c : cases) {
        auto v = grow_case();
        c.setup(*v);
        const bytes mdb(reinterpret_cast<char*>(v->mdb), 512);
        const bytes bitmap(reinterpret_cast<char*>(v->bitmap), 512);
        const bytes header(reinterpret_cast<char*>(v->cat_header), 512);
        const bytes image = v->image;
        EXPECT_EQ(v->alloc_catalog_node(), none) << c.what;
        EXPECT_EQ(bytes(reinterpret_cast<char*>(v->mdb), 512), mdb) << c.what;
        EXPECT_EQ(bytes(reinterpret_cast<char*>(v->bitmap), 512), bitmap) << c.what;
        EXPECT_EQ(bytes(reinterpret_cast<char*>(v->cat_header), 512), header) << c.what;
        EXPECT_TRUE(v->image == image) << c.what;
    }
}

// A tree whose map record is full grows past node 2047: the first new node
// becomes a map node, linked from the header node and marked in use, and
// the nodes beyond 2047 are handed out and taken back through its record.
// The map node reaches the disk with write_vol_info.
TEST_F(NodeAllocation, GrowthPast2048NodesAddsAMapNode)
{
    auto v = grow_case();
    put_be32(v->cat_header, hfs::header::bthNNodes, 2044);
    std::memset(v->cat_header + hfs::header::map_record, 0xFF, 255);
    v->cat_header[hfs::header::map_record + 255] = 0xF0;   // nodes 2040 to 2043
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 2, 1022);
    put_be32(v->mdb, hfs::mdb::drCTFlSize, 2044 * 512);
    // The clump of 4 blocks (8 nodes) goes into the second descriptor.
    EXPECT_EQ(v->alloc_catalog_node(), 2045ul);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 6), 4);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthNNodes), 2052u);
    EXPECT_EQ(get_be32(v->cat_header, hfs::node::ndFLink), 2044u) << "the header links the map node";
    EXPECT_EQ(v->cat_header[hfs::header::map_record + 255], 0xFC) << "map node 2044 and node 2045 in use";
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 6u);
    for (unsigned long want = 2046; want < 2052; ++want)
        EXPECT_EQ(v->alloc_catalog_node(), want);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 0u);
    v->free_catalog_node(2049);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 1u);
    ASSERT_EQ(v->write_vol_info(), -1);
    const unsigned long sector = v->get_catalog_block(2044);
    ASSERT_NE(sector, none);
    const bytes map_node = v->image.substr(sector * 512, 512);
    EXPECT_EQ(uint8_t(map_node[hfs::node::ndType]), hfs::node::type_map);
    EXPECT_EQ(hfs_build::get16(map_node, hfs::node::ndNRecs), 1);
    EXPECT_EQ(hfs_build::get16(map_node, 510), 14);
    EXPECT_EQ(hfs_build::get16(map_node, 508), 506);
    EXPECT_EQ(hfs_build::get32(map_node, hfs::node::ndFLink), 0u);
    // Its record covers nodes 2048 on: 2048, 2050 and 2051 in use.
    EXPECT_EQ(uint8_t(map_node[14]), 0xB0);
    // The freed node is handed out again, from the map node's record.
    EXPECT_EQ(v->alloc_catalog_node(), 2049ul);
}

// A chain of map nodes that can't be followed is damage: nothing is
// allocated or released beyond the header's record, and nothing changes.
TEST_F(NodeAllocation, ABrokenMapChainRefusesAllocation)
{
    struct damage {
        const char* what;
        std::function<void(memory_volume&)> setup;
    } cases[] = {
        {"the header links a leaf", [](memory_volume& v) { put_be32(v.cat_header, hfs::node::ndFLink, 5); }},
        {"the header links a node beyond the tree", [](memory_volume& v) { put_be32(v.cat_header, hfs::node::ndFLink, 9); }},
        {"more nodes than the map tells about", [](memory_volume& v) { put_be32(v.cat_header, hfs::header::bthNNodes, 2049); }},
    };
    for (const damage& c : cases) {
        auto v = grow_case();
        c.setup(*v);
        const bytes header(reinterpret_cast<char*>(v->cat_header), 512);
        const bytes image = v->image;
        EXPECT_EQ(v->alloc_catalog_node(), none) << c.what;
        EXPECT_EQ(bytes(reinterpret_cast<char*>(v->cat_header), 512), header) << c.what;
        EXPECT_TRUE(v->image == image) << c.what;
    }
}

// With its three MDB extents in use and nothing free after the last, the
// catalog file goes on in a record of the extents tree (file 4, data fork,
// keyed with the fork block where it starts), and its nodes there are found
// through that record.
TEST_F(NodeAllocation, TheCatalogGrowsIntoTheExtentsTree)
{
    auto v = grow_case();
    // Catalog (2,4), (20,1), (40,1): 12 nodes in use; block 41 taken.
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 4, 20);
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 6, 1);
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 8, 40);
    put_be16(v->mdb, hfs::mdb::drCTExtRec + 10, 1);
    ASSERT_EQ(v->mark_used(20, 1), -1);
    ASSERT_EQ(v->mark_used(40, 2), -1);
    put_be32(v->mdb, hfs::mdb::drCTFlSize, 6 * 1024);
    put_be32(v->cat_header, hfs::header::bthNNodes, 12);
    v->cat_header[hfs::header::map_record + 1] = 0xF0;
    const bytes mdb_record(reinterpret_cast<char*>(v->mdb) + hfs::mdb::drCTExtRec, 12);
    EXPECT_EQ(v->alloc_catalog_node(), 12ul);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->mdb) + hfs::mdb::drCTExtRec, 12), mdb_record);
    EXPECT_EQ(get_be32(v->mdb, hfs::mdb::drCTFlSize), 10u * 1024);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthNNodes), 20u);
    ext_key* key = nullptr;
    ext_rec* rec = nullptr;
    ASSERT_EQ(v->find_extent_node(0, hfs::catalog_file_id, 6, key, rec), 0);
    const extent::descriptor d = extent::get(rec->bytes, 0);
    delete key;
    delete rec;
    EXPECT_EQ(d.count_blocks, 4u);
    EXPECT_TRUE(bit(*v, d.start_block));
    // Node 12 is fork block 6, the record's first block.
    EXPECT_EQ(v->get_catalog_block(12), d.start_block * 2ul + 4);
    EXPECT_EQ(v->get_catalog_block(19), (d.start_block + 3) * 2ul + 1 + 4);
    // The next clump fills the record's first extent's neighbours or its
    // next descriptor: the record grows, no new one is inserted.
    for (unsigned i = 0; i < 7; ++i)
        ASSERT_NE(v->alloc_catalog_node(), none);
    ASSERT_EQ(v->mark_used(d.start_block + 4, 1), -1);
    EXPECT_EQ(v->alloc_catalog_node(), 20ul);
    EXPECT_EQ(get_be32(v->ext_header, hfs::header::bthNRecs), 1u);
    ASSERT_EQ(v->find_extent_node(0, hfs::catalog_file_id, 6, key, rec), 0);
    EXPECT_EQ(extent::get(rec->bytes, 1).count_blocks, 4u);
    delete key;
    delete rec;
}

// Why a tree can't grow, as a front end words a refusal: nothing changes.
TEST_F(NodeAllocation, TreeRoomTellsWhyATreeCantGrow)
{
    // The catalog in (2,4), (20,1), (40,1) with block 41 taken: it can grow
    // only into the extents tree.
    auto catalog_at_mdb_limit = [](memory_volume& v) {
        put_be16(v.mdb, hfs::mdb::drCTExtRec + 4, 20);
        put_be16(v.mdb, hfs::mdb::drCTExtRec + 6, 1);
        put_be16(v.mdb, hfs::mdb::drCTExtRec + 8, 40);
        put_be16(v.mdb, hfs::mdb::drCTExtRec + 10, 1);
        v.mark_used(20, 1);
        v.mark_used(40, 2);
        put_be32(v.mdb, hfs::mdb::drCTFlSize, 6 * 1024);
        put_be32(v.cat_header, hfs::header::bthNNodes, 12);
        v.cat_header[hfs::header::map_record + 1] = 0xF0;
    };
    struct room_case {
        const char* what;
        std::function<void(memory_volume&)> setup;
        btree::tree_room expected;
    } cases[] = {
        {"free blocks after the catalog", [](memory_volume&) {}, btree::tree_room::can_grow},
        {"no free block", [](memory_volume& v) { std::memset(v.bitmap, 0xFF, 512); }, btree::tree_room::volume_full},
        {"the catalog goes on in the extents tree", catalog_at_mdb_limit, btree::tree_room::can_grow},
        {"an extents tree that can take no record",
         [&](memory_volume& v) {
             catalog_at_mdb_limit(v);
             // Extents file (0,2): its 4 nodes in use, then (60,1), (70,1)
             // with blocks 61 and 71 taken.
             const bytes header = hfs_build::header_node(0, 0, 0, 0, 0, 8, 0, 7, 8);
             std::memcpy(v.ext_header, header.data(), 512);
             put_be16(v.mdb, hfs::mdb::drXTExtRec + 4, 60);
             put_be16(v.mdb, hfs::mdb::drXTExtRec + 6, 1);
             put_be16(v.mdb, hfs::mdb::drXTExtRec + 8, 70);
             put_be16(v.mdb, hfs::mdb::drXTExtRec + 10, 1);
             put_be32(v.mdb, hfs::mdb::drXTFlSize, 4 * 1024);
             v.mark_used(60, 2);
             v.mark_used(70, 2);
         },
         btree::tree_room::file_full},
        {"sizes that disagree", [](memory_volume& v) { put_be32(v.mdb, hfs::mdb::drCTFlSize, 9000); },
         btree::tree_room::damaged},
    };
    for (const room_case& c : cases) {
        auto v = grow_case();
        c.setup(*v);
        const bytes mdb(reinterpret_cast<char*>(v->mdb), 512);
        const bytes image = v->image;
        EXPECT_EQ(v->tree_room(btree::tree_kind::catalog), c.expected) << c.what;
        EXPECT_EQ(bytes(reinterpret_cast<char*>(v->mdb), 512), mdb) << c.what;
        EXPECT_TRUE(v->image == image) << c.what;
    }
}

// The extents file describes itself only in the Master Directory Block:
// with its three descriptors in use and no free block after the last, it
// can't grow (a Mac refuses this too). The refusal changes nothing, and
// tells that the file, not the volume, is full.
TEST_F(NodeAllocation, TheExtentsFileNeverGoesBeyondItsThreeExtents)
{
    auto v = grow_case();
    // Extents file (0,2), (60,1), (70,1): its 4 nodes in use; blocks 61
    // and 71 taken by others.
    const bytes full_header = hfs_build::header_node(0, 0, 0, 0, 0, 8, 0, 7, 8);
    std::memcpy(v->ext_header, full_header.data(), 512);
    put_be16(v->mdb, hfs::mdb::drXTExtRec + 4, 60);
    put_be16(v->mdb, hfs::mdb::drXTExtRec + 6, 1);
    put_be16(v->mdb, hfs::mdb::drXTExtRec + 8, 70);
    put_be16(v->mdb, hfs::mdb::drXTExtRec + 10, 1);
    put_be32(v->mdb, hfs::mdb::drXTFlSize, 4 * 1024);
    ASSERT_EQ(v->mark_used(60, 2), -1);
    ASSERT_EQ(v->mark_used(70, 2), -1);
    const bytes mdb(reinterpret_cast<char*>(v->mdb), 512);
    const bytes bitmap(reinterpret_cast<char*>(v->bitmap), 512);
    const bytes header(reinterpret_cast<char*>(v->ext_header), 512);
    const bytes image = v->image;
    EXPECT_EQ(v->alloc_extent_node(), none);
    EXPECT_EQ(v->tree_room(btree::tree_kind::extents), btree::tree_room::file_full);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->mdb), 512), mdb);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->bitmap), 512), bitmap);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->ext_header), 512), header);
    EXPECT_TRUE(v->image == image);
    EXPECT_EQ(get_be32(v->ext_header, hfs::header::bthNRecs), 0u) << "no record of its own in the extents tree";
    // Once the block after its last extent is free, that extent takes it
    // (only it: block 72 is taken).
    ASSERT_EQ(v->mark_used(72, 1), -1);
    ASSERT_EQ(v->mark_unused(71, 1), -1);
    EXPECT_EQ(v->alloc_extent_node(), 8ul);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drXTExtRec + 10), 2);
    EXPECT_EQ(get_be32(v->mdb, hfs::mdb::drXTFlSize), 5u * 1024);
}

TEST_F(NodeAllocation, FreeingTwiceCountsOnce)
{
    auto v = grow_case();
    v->free_catalog_node(5);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 1u);
    v->free_catalog_node(5);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 1u);
    v->free_catalog_node(8);      // at bthNNodes: nothing
    v->free_catalog_node(0);      // the header node: nothing
    v->free_catalog_node(100000);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 1u);
    EXPECT_EQ(v->cat_header[hfs::header::map_record], 0xFB);
    // The freed node is handed out again, without growth.
    EXPECT_EQ(v->alloc_catalog_node(), 5ul);
    EXPECT_EQ(get_be32(v->cat_header, hfs::header::bthFree), 0u);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 6), 0);
}

// A map whose bit for the header node is clear is damaged: the header node
// is never handed out (an insertion would build a leaf over it), and
// nothing changes.
TEST_F(NodeAllocation, TheHeaderNodeIsNeverHandedOut)
{
    auto v = grow_case();
    v->free_catalog_node(5);
    v->cat_header[hfs::header::map_record] &= 0x7F; // node 0's bit
    const bytes header(reinterpret_cast<char*>(v->cat_header), 512);
    EXPECT_EQ(v->alloc_catalog_node(), none);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(v->cat_header), 512), header);
}

TEST_F(NodeAllocation, ExtentsTreeUsesItsOwnFields)
{
    auto v = grow_case();
    // Extents tree: 4 nodes (2 blocks), nodes 0 and 1 used, bthFree 2.
    const bytes header = hfs_build::header_node(0, 0, 0, 0, 0, 4, 2, 7, 2);
    std::memcpy(v->ext_header, header.data(), 512);
    EXPECT_EQ(v->alloc_extent_node(), 2ul);
    EXPECT_EQ(v->alloc_extent_node(), 3ul);
    EXPECT_EQ(get_be32(v->ext_header, hfs::header::bthFree), 0u);
    // Growth uses drXTClpSiz and drXTExtRec.
    put_be32(v->mdb, hfs::mdb::drXTClpSiz, 2048);
    EXPECT_EQ(v->alloc_extent_node(), 4ul);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drXTExtRec + 6), 2);
    EXPECT_EQ(get_be32(v->mdb, hfs::mdb::drXTFlSize), 4u * 1024);
    EXPECT_EQ(get_be16(v->mdb, hfs::mdb::drCTExtRec + 6), 0) << "the catalog's extents are left alone";
}

} // namespace
