// New HFS volumes: the layout for each size, the bytes written, and volumes
// that hfsutils and our own engine accept, with and without a partition map.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/new_volume.h"
#include "platform/machine.h"
#include "support/hfs_tools.h"
#include "transfer/check_report.h"

namespace {

using hfs_tools::hfs_image;
using hfs_tools::quote;
using hfs_tools::temp_dir;

// ---------------------------------------------------------------------------
// Layout

struct layout_case {
    // The volume size in 512-byte sectors. The other fields are the expected allocation block size
    // in bytes, drAlBlSt, drNmAlBlks, and the blocks given to each of the extents and catalog
    // trees.
    unsigned long sectors;
    unsigned long block_size;
    unsigned first_block_sector;
    unsigned count_blocks;
    unsigned tree_blocks;
};

// Block size, drAlBlSt and drNmAlBlks as hformat 3.2.6 writes them for the
// same sizes; tree files of one block in 128, as hformat makes them (their
// maps go on in map nodes beyond 2048 nodes).
const layout_case layout_cases[] = {
    {800, 512, 4, 794, 6},
    {1600, 512, 4, 1594, 12},           // 800K
    {2880, 512, 4, 2874, 22},           // 1440K
    {40960, 512, 13, 40945, 319},       // 20M
    {409600, 3584, 18, 58511, 457},     // 200M: 3199 nodes, one map node
    {2097152, 16384, 19, 65535, 511},   // 1G: 16352 nodes, 4 map nodes
    {4192256, 32768, 19, 65503, 511},   // 2047M: 32704 nodes, 8 map nodes
    {4194303, 32768, 19, 65535, 511},   // the largest size taken
};

class NewVolumeLayout : public ::testing::TestWithParam<layout_case> {};

// Example: 409600 sectors get 3584-byte blocks (7 sectors each) with a 15-sector bitmap from
// sector 3, so blocks start at sector 18. There are 58511 of them, and 18 + 58511*7 = 409595 stays
// within 409598.
TEST_P(NewVolumeLayout, MatchesMacLayout)
{
    const layout_case& c = GetParam();
    new_volume_layout layout;
    ASSERT_EQ(plan_new_volume(c.sectors, layout), new_volume_results::ok);
    EXPECT_EQ(layout.block_size, c.block_size);
    EXPECT_EQ(layout.sectors_per_block * 512ul, c.block_size);
    EXPECT_EQ(layout.bitmap_start_sector, 3u);
    EXPECT_EQ(layout.first_block_sector, c.first_block_sector);
    EXPECT_EQ(layout.count_blocks, c.count_blocks);
    EXPECT_EQ(layout.tree_blocks, c.tree_blocks);
    EXPECT_EQ(layout.tree_bytes, c.tree_blocks * c.block_size);
    // The header node's map covers 2048 tree nodes and each map node 3936 more, rounded up. At 1G:
    // 511 blocks of 16384 bytes are 16352 nodes, and (16352 - 2048 + 3935) / 3936 = 4 map nodes.
    EXPECT_EQ(layout.map_nodes, layout.tree_nodes <= 2048 ? 0u : (layout.tree_nodes - 2048 + 3935) / 3936);
    EXPECT_EQ(layout.clump_size, 4 * c.block_size);
    // The extents tree takes the first blocks and the catalog follows right after. Whatever the
    // two trees leave over is free.
    EXPECT_EQ(layout.extents_start_block, 0u);
    EXPECT_EQ(layout.catalog_start_block, c.tree_blocks);
    EXPECT_EQ(layout.free_blocks, c.count_blocks - 2 * c.tree_blocks);
    // Everything fits: the bitmap covers every block, and the last block
    // ends before the alternate MDB.
    EXPECT_GE(layout.bitmap_sectors * 4096ul, layout.count_blocks);
    EXPECT_EQ(layout.first_block_sector, 3 + layout.bitmap_sectors);
    // The allocation area must end before the last two sectors, which hold the alternate MDB and a
    // final clear sector.
    EXPECT_LE(layout.first_block_sector + (unsigned long)layout.count_blocks * layout.sectors_per_block,
              c.sectors - 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NewVolumeLayout, ::testing::ValuesIn(layout_cases));

// The smallest size taken is 800 sectors, and 4194303 is the largest, since 4194304 is refused.
TEST(NewVolumeLayoutLimits, RefusesTooSmallAndTooLarge)
{
    new_volume_layout layout;
    EXPECT_EQ(plan_new_volume(0, layout), new_volume_results::too_small);
    EXPECT_EQ(plan_new_volume(799, layout), new_volume_results::too_small);
    EXPECT_EQ(plan_new_volume(800, layout), new_volume_results::ok);
    EXPECT_EQ(plan_new_volume(4194304, layout), new_volume_results::too_large); // 2 GiB
    EXPECT_EQ(plan_new_volume(0xFFFFFFFFul, layout), new_volume_results::too_large);
}

TEST(NewVolumeLayoutLimits, BlockSizeIsTheSmallestThatFits)
{
    // Around each step of the block size, the smaller block would need more
    // than 65,535 blocks.
    for (unsigned long sectors = 800; sectors < 4194304; sectors = sectors * 3 / 2 + 7) {
        new_volume_layout layout;
        ASSERT_EQ(plan_new_volume(sectors, layout), new_volume_results::ok) << sectors;
        EXPECT_LE(layout.count_blocks, 65535u) << sectors;
        if (layout.sectors_per_block > 1) {
            // This is how many blocks one-sector-smaller blocks would give. The 5 counts the 3
            // sectors before the bitmap and the 2 at the end. Example: at 409600 sectors with 7
            // sectors per block and 15 bitmap sectors, (409600-5-15)/6 = 68263, which exceeds
            // 65535, so 7 is the least that fits.
            unsigned long smaller = (sectors - 5 - layout.bitmap_sectors) / (layout.sectors_per_block - 1);
            EXPECT_GT(smaller, 65535ul) << sectors;
        }
    }
}

// Volume names are 1 to 27 bytes with no ':'. Bytes above 0x7F are accepted as MacRoman.
TEST(VolumeName, OneTo27CharactersWithoutColon)
{
    struct name_case {
        std::string name;
        bool valid;
    };
    const name_case cases[] = {
        {"A", true},
        {"Untitled", true},
        {std::string(27, 'x'), true},
        {std::string(28, 'x'), false},
        {"", false},
        {"a:b", false},
        {":", false},
        {"\x8E" "t\x8E", true}, // "été" in MacRoman
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_volume_name(reinterpret_cast<const unsigned char*>(c.name.data()), unsigned(c.name.size())),
                  c.valid)
            << c.name;
}

// ---------------------------------------------------------------------------
// Writing through a unit of the stand-in PC

uint16_t be16(const std::string& bytes, size_t offset)
{
    // HFS stores every field big-endian, so image bytes are read high byte first.
    return uint16_t((uint8_t(bytes[offset]) << 8) | uint8_t(bytes[offset + 1]));
}
uint32_t be32(const std::string& bytes, size_t offset)
{
    return (uint32_t(be16(bytes, offset)) << 16) | be16(bytes, offset + 2);
}

class NewVolumeOnUnit : public ::testing::Test {
protected:
    void SetUp() override { pc::reset_machine(); }
    void TearDown() override
    {
        engine.reset();
        pc::reset_machine();
    }

    // Attaches `path` as `kind`, boots, and builds the engine over it.
    void attach(pc::device_kind kind, const std::string& path)
    {
        std::string error;
        // The image must be attached before boot, and the engine is built only after boot.
        ASSERT_TRUE(pc::attach(kind, path, error)) << error;
        pc::boot();
        engine = std::make_unique<mac_file>();
    }

    // Writes a volume of the whole image (or behind a map) on unit `unit`.
    void make_volume(unsigned unit, unsigned long image_sectors, bool partitioned, const std::string& name,
                     uint32_t date)
    {
        // set_unit returns 0 when the unit can't be selected. Tests use 0 for the floppy and 0x80
        // for the hard disk.
        ASSERT_NE(engine->set_unit(unit), 0u);
        unsigned long start = 0, sectors = image_sectors;
        // With a map, the map writer reports the HFS partition's start and length, and the volume
        // goes there. Otherwise it covers the whole image from sector 0.
        if (partitioned) {
            ASSERT_EQ(write_partition_map(*engine, image_sectors, start, sectors), new_volume_results::ok);
        }
        ASSERT_EQ(write_new_volume(*engine, start, sectors, reinterpret_cast<const unsigned char*>(name.data()),
                                   unsigned(name.size()), date),
                  new_volume_results::ok);
    }

    // Mounts volume `n` of the scan and checks what every new volume has.
    void expect_mountable(int n, const std::string& name)
    {
        // The devices are rescanned so a volume just written is listed.
        engine->get_devices();
        ASSERT_GT(engine->num_volumes(), n);
        ASSERT_NE(engine->set_volume(n), 0);
        // read_vol_info signals success with -1.
        ASSERT_EQ(engine->read_vol_info(), -1);
        const unsigned char* mdb = engine->mdb_bytes();
        // drVN is a length byte followed by the name bytes.
        EXPECT_EQ(mdb[hfs::mdb::drVN], name.size());
        EXPECT_EQ(std::memcmp(mdb + hfs::mdb::drVN + 1, name.data(), name.size()), 0);
        expect_clean();
        // An empty path selects the root folder.
        unsigned char root[] = "";
        engine->mac_chdir(root);
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        // The root's first catalog entry must be its folder thread. Key and data are then owned by
        // the caller and freed here.
        ASSERT_EQ(engine->mac_first_dir(key, data), 1);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[0], hfs::cdr::folder_thread_type);
        delete key;
        delete[] data;
        // Nothing follows the thread, so the new root folder is empty.
        EXPECT_EQ(engine->mac_next_dir(key, data), 0); // empty root folder
    }

    // Our own check finds nothing wrong with the mounted volume.
    void expect_clean()
    {
        // Each problem the check reports becomes a separate test failure, so all of them show.
        std::vector<std::string> problems = run_volume_check(*engine);
        for (const std::string& p : problems)
            ADD_FAILURE() << p;
    }

    std::unique_ptr<mac_file> engine;
};

TEST_F(NewVolumeOnUnit, DisketteBytesAsAMacWritesThem)
{
    temp_dir dir;
    std::string path = dir.file("floppy.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(path, 1474560));
    attach(pc::device_kind::floppy, path);
    // Stamped into the creation and modification dates and the root folder record, where the byte
    // checks below look for it.
    const uint32_t date = 0xE7432151; // as hformat stamped its sample volume
    make_volume(0, 2880, false, "Test", date);
    // The engine is gone and the machine reset before the image is read back from the host file.
    engine.reset();
    pc::reset_machine();

    std::string image = hfs_tools::read_file(path);
    ASSERT_EQ(image.size(), 1474560u);
    // Master Directory Block, field by field (hformat 3.2.6 on a 1440K image
    // writes the same, but for its dates).
    const std::string mdb = image.substr(1024, 512);
    EXPECT_EQ(be16(mdb, 0), 0x4244);
    EXPECT_EQ(be32(mdb, 2), date);
    EXPECT_EQ(be32(mdb, 6), date);
    EXPECT_EQ(be16(mdb, 10), 0x0100);   // drAtrb: unmounted cleanly
    EXPECT_EQ(be16(mdb, 12), 0);        // drNmFls
    EXPECT_EQ(be16(mdb, 14), 3);        // drVBMSt
    // drAllocPtr points past the 44 blocks of the two 22-block trees, and drFreeBks is 2874 - 44 =
    // 2830.
    EXPECT_EQ(be16(mdb, 16), 44);       // drAllocPtr
    EXPECT_EQ(be16(mdb, 18), 2874);     // drNmAlBlks
    EXPECT_EQ(be32(mdb, 20), 512u);     // drAlBlkSiz
    EXPECT_EQ(be32(mdb, 24), 2048u);    // drClpSiz
    EXPECT_EQ(be16(mdb, 28), 4);        // drAlBlSt
    EXPECT_EQ(be32(mdb, 30), 16u);      // drNxtCNID
    EXPECT_EQ(be16(mdb, 34), 2830);     // drFreeBks
    EXPECT_EQ(mdb.substr(36, 5), std::string("\x04Test", 5));
    // Each tree's clump and file size is its 22 blocks of 512 bytes, 11264.
    EXPECT_EQ(be32(mdb, 74), 11264u);   // drXTClpSiz
    EXPECT_EQ(be32(mdb, 78), 11264u);   // drCTClpSiz
    EXPECT_EQ(be16(mdb, 82), 0);
    EXPECT_EQ(be32(mdb, 84), 0u);
    EXPECT_EQ(be32(mdb, 88), 0u);
    EXPECT_EQ(be32(mdb, 130), 11264u);  // drXTFlSize
    EXPECT_EQ(be16(mdb, 134), 0);
    // The extents tree's first extent is start 0 with 22 blocks. The catalog's is start 22 with 22
    // blocks.
    EXPECT_EQ(be16(mdb, 136), 22);
    EXPECT_EQ(be32(mdb, 146), 11264u);  // drCTFlSize
    EXPECT_EQ(be16(mdb, 150), 22);
    EXPECT_EQ(be16(mdb, 152), 22);
    EXPECT_EQ(mdb.find_first_not_of('\0', 162), std::string::npos);
    // The alternate MDB in the second-to-last sector; the last one clear.
    EXPECT_EQ(image.substr(2878 * 512, 512), mdb);
    EXPECT_EQ(image.substr(2879 * 512).find_first_not_of('\0'), std::string::npos);
    // Boot blocks clear.
    EXPECT_EQ(image.substr(0, 1024).find_first_not_of('\0'), std::string::npos);
    // Bitmap: the 44 blocks of the two tree files.
    EXPECT_EQ(image.substr(3 * 512, 6), std::string("\xFF\xFF\xFF\xFF\xFF\xF0", 6));
    EXPECT_EQ(image.substr(3 * 512 + 6, 506).find_first_not_of('\0'), std::string::npos);
    // Extents header node: empty tree, node 0 in use.
    const std::string xt = image.substr(4 * 512, 512);
    EXPECT_EQ(uint8_t(xt[8]), 1);
    EXPECT_EQ(be16(xt, 10), 3);
    EXPECT_EQ(be16(xt, 14), 0);         // bthDepth
    EXPECT_EQ(be32(xt, 16), 0u);        // bthRoot
    EXPECT_EQ(be16(xt, 32), 512);
    EXPECT_EQ(be16(xt, 34), 7);
    EXPECT_EQ(be32(xt, 36), 22u);
    EXPECT_EQ(be32(xt, 40), 21u);
    // The node map starts at byte 248 of the header node, and its top bit marks node 0 in use.
    EXPECT_EQ(uint8_t(xt[248]), 0x80);
    // The last 8 bytes are the node's record offsets, stored backwards from the end of the node.
    EXPECT_EQ(xt.substr(504), std::string("\x01\xF8\x00\xF8\x00\x78\x00\x0E", 8));
    // Catalog header node and its one leaf.
    const std::string ct = image.substr(26 * 512, 512);
    EXPECT_EQ(be16(ct, 14), 1);
    EXPECT_EQ(be32(ct, 16), 1u);
    EXPECT_EQ(be32(ct, 20), 2u);
    EXPECT_EQ(be32(ct, 24), 1u);
    EXPECT_EQ(be32(ct, 28), 1u);
    EXPECT_EQ(be16(ct, 34), 37);
    EXPECT_EQ(be32(ct, 40), 20u);
    // 0xC0 marks nodes 0 and 1, the header and the leaf, in use.
    EXPECT_EQ(uint8_t(ct[248]), 0xC0);
    const std::string leaf = image.substr(27 * 512, 512);
    // Node 1 is a leaf (0xFF) at height 1 holding 2 records.
    EXPECT_EQ(uint8_t(leaf[8]), 0xFF);
    EXPECT_EQ(uint8_t(leaf[9]), 1);
    EXPECT_EQ(be16(leaf, 10), 2);
    // Leaf keys: ckrKeyLen is 6 + the name length, the data starts at the
    // next even offset.
    EXPECT_EQ(leaf.substr(14, 12), std::string("\x0A\x00\x00\x00\x00\x01\x04Test\x00", 12));
    EXPECT_EQ(uint8_t(leaf[26]), 1);    // folder record
    EXPECT_EQ(be32(leaf, 26 + 6), 2u);  // dirDirID
    EXPECT_EQ(be32(leaf, 26 + 10), date);
    // The root's thread follows its folder record at offset 96.
    EXPECT_EQ(leaf.substr(96, 8), std::string("\x06\x00\x00\x00\x00\x02\x00\x00", 8));
    EXPECT_EQ(uint8_t(leaf[104]), 3);   // thread
    EXPECT_EQ(be32(leaf, 104 + 10), 1u);
    EXPECT_EQ(leaf.substr(104 + 14, 5), std::string("\x04Test", 5));
    // The offset table at the end of the node lists records at 14 and 96, and free space from 150.
    EXPECT_EQ(be16(leaf, 510), 14);
    EXPECT_EQ(be16(leaf, 508), 96);
    EXPECT_EQ(be16(leaf, 506), 150);
}

TEST_F(NewVolumeOnUnit, MarkersOutsideTheStructuresSurvive)
{
    temp_dir dir;
    std::string path = dir.file("floppy.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(path, 1474560));
    // Sector 48 is the first free allocation block: 4 sectors before the blocks, plus 44 tree
    // blocks.
    const uint64_t free_area = (4 + 44) * 512;  // first free allocation block
    ASSERT_TRUE(hfs_tools::patch_file(path, free_area, "MARK"));
    // These are the last bytes of sector 2877, the final allocation sector before the alternate
    // MDB. Neither marker may be cleared by the writer.
    ASSERT_TRUE(hfs_tools::patch_file(path, 2877 * 512 + 508, "MARK"));
    attach(pc::device_kind::floppy, path);
    make_volume(0, 2880, false, "Keep", 1);
    engine.reset();
    pc::reset_machine();
    std::string image = hfs_tools::read_file(path);
    EXPECT_EQ(image.substr(free_area, 4), "MARK");
    EXPECT_EQ(image.substr(2877 * 512 + 508, 4), "MARK");
}

TEST_F(NewVolumeOnUnit, PartitionMapAsTheVolumeScanAndAMacReadIt)
{
    temp_dir dir;
    std::string path = dir.file("disk.img");
    const unsigned long sectors = 20 * 2048;
    ASSERT_TRUE(hfs_tools::make_blank_file(path, sectors * 512ull));
    // An old map entry beyond ours must not continue the map.
    ASSERT_TRUE(hfs_tools::patch_file(path, 3 * 512, "PM"));
    attach(pc::device_kind::hard_disk, path);
    make_volume(0x80, sectors, true, "Parted", 7);
    expect_mountable(0, "Parted");
    EXPECT_EQ(engine->num_volumes(), 1);
    // The HFS partition starts at sector 64, after the map entries.
    EXPECT_EQ(engine->volume_partition_start(), 64ul);
    engine.reset();
    pc::reset_machine();

    std::string image = hfs_tools::read_file(path);
    // Block 0 is the driver descriptor, holding its signature, a block size of 512 and the disk's
    // block count.
    EXPECT_EQ(be16(image, 0), 0x4552);
    EXPECT_EQ(be16(image, 2), 512);
    EXPECT_EQ(be32(image, 4), sectors);
    const std::string map = image.substr(512, 512), part = image.substr(1024, 512);
    EXPECT_EQ(be16(map, 0), 0x504D);
    // The map entry counts 2 entries and spans sectors 1 to 63.
    EXPECT_EQ(be32(map, 4), 2u);
    EXPECT_EQ(be32(map, 8), 1u);
    EXPECT_EQ(be32(map, 12), 63u);
    EXPECT_EQ(map.substr(48, 20), std::string("Apple_partition_map\0", 20));
    EXPECT_EQ(be16(part, 0), 0x504D);
    EXPECT_EQ(be32(part, 4), 2u);
    // The HFS partition runs from sector 64 to the end, so its MDB is at 64 + 2 = 66.
    EXPECT_EQ(be32(part, 8), 64u);
    EXPECT_EQ(be32(part, 12), sectors - 64);
    EXPECT_EQ(part.substr(48, 10), std::string("Apple_HFS\0", 10));
    EXPECT_EQ(be16(image, 3 * 512), 0);
    EXPECT_EQ(be16(image, 66 * 512), 0x4244);
}

// Each refusal must come before anything is written, so the image stays all zeros.
TEST_F(NewVolumeOnUnit, RefusesBadNamesAndSizesWithoutWriting)
{
    temp_dir dir;
    std::string path = dir.file("disk.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(path, 2048 * 512));
    attach(pc::device_kind::hard_disk, path);
    ASSERT_NE(engine->set_unit(0x80), 0u);
    auto write = [&](unsigned long sectors, const std::string& name) {
        return write_new_volume(*engine, 0, sectors, reinterpret_cast<const unsigned char*>(name.data()),
                                unsigned(name.size()), 0);
    };
    EXPECT_EQ(write(2048, ""), new_volume_results::bad_name);
    EXPECT_EQ(write(2048, "a:b"), new_volume_results::bad_name);
    EXPECT_EQ(write(2048, std::string(28, 'n')), new_volume_results::bad_name);
    EXPECT_EQ(write(799, "Small"), new_volume_results::too_small);
    EXPECT_EQ(write(4194304, "Large"), new_volume_results::too_large);
    unsigned long start = 0, count = 0;
    // 863 sectors leave 863 - 64 = 799 behind the map, one short of the 800-sector minimum.
    EXPECT_EQ(write_partition_map(*engine, 863, start, count), new_volume_results::too_small);
    engine.reset();
    pc::reset_machine();
    std::string image = hfs_tools::read_file(path);
    EXPECT_EQ(image.find_first_not_of('\0'), std::string::npos);
}

TEST_F(NewVolumeOnUnit, WriteFailureIsReported)
{
    temp_dir dir;
    std::string path = dir.file("disk.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(path, 4096 * 512));
    std::string error;
    // The last argument attaches the image read-only, so both writers must report write_failed
    // instead of success.
    ASSERT_TRUE(pc::attach(pc::device_kind::hard_disk, path, error, true)) << error; // read-only
    pc::boot();
    engine = std::make_unique<mac_file>();
    ASSERT_NE(engine->set_unit(0x80), 0u);
    const unsigned char name[] = "RO";
    EXPECT_EQ(write_new_volume(*engine, 0, 4096, name, 2, 0), new_volume_results::write_failed);
    unsigned long start = 0, count = 0;
    EXPECT_EQ(write_partition_map(*engine, 4096, start, count), new_volume_results::write_failed);
}

// ---------------------------------------------------------------------------
// Against hfsutils

struct peer_case {
    // label is the volume name and also the test name. bytes is the image size, and partitioned
    // says whether a map precedes the volume.
    const char* label;
    uint64_t bytes;
    bool partitioned;
};

class NewVolumeWithPeers : public NewVolumeOnUnit, public ::testing::WithParamInterface<peer_case> {};

TEST_P(NewVolumeWithPeers, HfsutilsMountsListsAndWritesIt)
{
    if (!hfs_tools::hfsutils_available())
        GTEST_SKIP() << "hfsutils not installed";
    const peer_case& c = GetParam();
    temp_dir dir;
    hfs_image image(dir, "vol.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(image.path(), c.bytes));
    const unsigned long sectors = (unsigned long)(c.bytes / 512);
    // Only an unmapped image of at most 1440K is attached as a floppy. Everything else is a hard
    // disk at unit 0x80.
    const bool floppy = c.bytes <= 1474560 && !c.partitioned;
    const pc::device_kind kind = floppy ? pc::device_kind::floppy : pc::device_kind::hard_disk;
    attach(kind, image.path());
    make_volume(floppy ? 0 : 0x80, sectors, c.partitioned, c.label, 0xC0000000);
    // Attached afresh, as a program would find it (a bare volume on a hard
    // disk is presented behind a map made up at attach time).
    engine.reset();
    // A fresh machine and engine prove the volume is found from the image alone, not from state
    // left by the writer.
    pc::reset_machine();
    attach(kind, image.path());
    expect_mountable(0, c.label);
    engine.reset();
    pc::reset_machine();

    // hfsutils mounts it and sees the empty volume...
    ASSERT_TRUE(image.mount(c.partitioned ? 1 : -1));
    auto vol = image.hfs("hvol");
    EXPECT_EQ(vol.status, 0) << vol.errors;
    EXPECT_NE(vol.output.find(c.label), std::string::npos) << vol.output;
    EXPECT_TRUE(image.list(":").empty());
    // ...and takes folders and files.
    ASSERT_TRUE(image.mkdir(":Folder"));
    // The 100000 bytes span several 16384-byte reads.
    const std::string bytes = hfs_tools::pattern_bytes(100000, 5);
    ASSERT_TRUE(image.put_file(":Folder:File", bytes));
    bool ok = false;
    EXPECT_TRUE(image.data_fork(":Folder:File", ok) == bytes);
    EXPECT_TRUE(ok);
    image.unmount();

    // Our engine reads back what hfsutils wrote.
    attach(kind, image.path());
    engine->get_devices();
    ASSERT_EQ(engine->set_volume(0) != 0, true);
    ASSERT_EQ(engine->read_vol_info(), -1);
    unsigned char file_path[] = "Folder:File";
    mac_file_info* file = nullptr;
    ASSERT_EQ(engine->mac_open(file_path, open_flags::read, file), 0);
    // Device buffers come from the disk layer (conventional memory).
    constexpr unsigned long chunk = 16384;
    unsigned char* buffer = engine->get_buffer(chunk);
    ASSERT_NE(buffer, nullptr);
    std::string back;
    // Reads continue until mac_data_read returns 0 or less.
    for (long got; (got = engine->mac_data_read(file, buffer, chunk)) > 0;)
        back.append(reinterpret_cast<char*>(buffer), size_t(got));
    engine->free_buffer(buffer);
    EXPECT_EQ(back.size(), bytes.size());
    EXPECT_TRUE(back == bytes);
    engine->mac_close(file);
    expect_clean();

    // We write into it too, and it still checks clean.
    unsigned char folder[] = "Ours";
    EXPECT_EQ(engine->mac_mkdir(folder), 0);
    unsigned char new_file[] = "Ours:New file";
    // The new file is created empty, and only its first chunk of the pattern is written.
    ASSERT_EQ(engine->mac_open(new_file, open_flags::create | open_flags::empty | open_flags::write, file), 0);
    buffer = engine->get_buffer(chunk);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, bytes.data(), chunk);
    EXPECT_EQ(engine->mac_data_write(file, buffer, chunk), long(chunk));
    engine->free_buffer(buffer);
    EXPECT_EQ(engine->mac_close(file), 0);
    expect_clean();
    engine.reset();
    pc::reset_machine();
    ASSERT_TRUE(image.mount(c.partitioned ? 1 : -1));
    // hfsutils must see exactly the chunk our engine wrote.
    EXPECT_TRUE(image.data_fork(":Ours:New file", ok) == bytes.substr(0, chunk));
    EXPECT_TRUE(ok);
    image.unmount();
}

const peer_case peer_cases[] = {
    {"Floppy", 1474560, false},
    {"Twenty", 20ull << 20, false},
    {"Twenty parted", 20ull << 20, true},
    {"Two hundred", 200ull << 20, false},
    {"Two hundred parted", 200ull << 20, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, NewVolumeWithPeers, ::testing::ValuesIn(peer_cases),
                         [](const auto& info) {
                             // Spaces are replaced so each label makes a valid test name.
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

TEST(NewVolumeFields, MatchHformatWhereItMatters)
{
    if (!hfs_tools::hfsutils_available())
        GTEST_SKIP() << "hfsutils not installed";
    // Sizes run from 800K to 2047M, crossing every block size up to the largest.
    for (uint64_t bytes : {uint64_t(819200), uint64_t(1474560), uint64_t(20) << 20, uint64_t(200) << 20,
                           uint64_t(500) << 20, uint64_t(1) << 30, uint64_t(2047) << 20}) {
        temp_dir dir;
        hfs_image theirs(dir, "theirs.img");
        ASSERT_TRUE(theirs.create(bytes, "Same"));
        theirs.unmount();
        std::string ours_path = dir.file("ours.img");
        ASSERT_TRUE(hfs_tools::make_blank_file(ours_path, bytes));
        pc::reset_machine();
        std::string error;
        bool floppy = bytes <= 1474560;
        ASSERT_TRUE(pc::attach(floppy ? pc::device_kind::floppy : pc::device_kind::hard_disk, ours_path, error))
            << error;
        pc::boot();
        {
            mac_file engine;
            ASSERT_NE(engine.set_unit(floppy ? 0 : 0x80), 0u);
            const unsigned char name[] = "Same";
            // write_new_volume gives 0 on success.
            ASSERT_EQ(write_new_volume(engine, 0, (unsigned long)(bytes / 512), name, 4, 0), 0);
        }
        pc::reset_machine();
        // The Master Directory Blocks only: the images are up to 2 GB.
        const auto mdb_of = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            // Only the 162 bytes of the MDB at byte 1024 are read, never the whole image.
            std::string mdb(162, '\0');
            in.seekg(1024);
            in.read(mdb.data(), 162);
            return mdb;
        };
        std::string a = mdb_of(theirs.path());
        std::string b = mdb_of(ours_path);
        ASSERT_EQ(a.substr(0, 2), "BD");
        SCOPED_TRACE(bytes);
        // drSigWord, drAtrb, drNmFls, drVBMSt, drNmAlBlks, drAlBlkSiz, drClpSiz,
        // drAlBlSt, drNxtCNID, drVN, the counters.
        for (auto [offset, width] : {std::pair{0, 2}, {10, 2}, {12, 2}, {14, 2}, {18, 2}, {20, 4}, {24, 4},
                                     {28, 2}, {30, 4}, {36, 28}, {82, 2}, {84, 4}, {88, 4}})
            EXPECT_EQ(a.substr(offset, width), b.substr(offset, width)) << "MDB offset " << offset;
        // Tree files and the free count.
        for (auto [offset, width] : {std::pair{16, 2}, {34, 2}, {74, 4}, {78, 4}, {130, 16}, {146, 16}})
            EXPECT_EQ(a.substr(offset, width), b.substr(offset, width)) << "MDB offset " << offset;
    }
}

} // namespace
