// Damaged volumes through the file layer: random bytes in the trees, the
// Master Directory Block and the catalog records must give failure results,
// never a crash, a hang or an access outside a buffer (the suite runs under
// AddressSanitizer).
#include <gtest/gtest.h>

#include <random>

#include "support/hfs_tools.h"
#include "support/macfile_image.h"

using namespace macfile_test;

namespace {

// Builds one HFS diskette image with nested folders, a two-fork file and a file scattered over
// free-space holes, then damages copies of it and runs the usual front-end operations on each.
// base_image makes the image once per process with hfs commands and caches its bytes, and every
// test copies those bytes into an image_volume before changing them. exercise mounts, lists the
// root, reads both forks of each name in paths and writes a new file, with fixed limits on every
// loop. The random test aims its changes at the catalog tree, the extents tree and the Master
// Directory Block, located through an undamaged probe mount. The record test writes out-of-range
// values into single file records through the catalog calls.
const char* const paths[] = {"Plain", "Both", "Dir:Inner", "Dir:Sub:Deep", "Frag", "Dir"};

// A diskette with folders, files with both forks and a file whose data fork
// has extent records.
std::string base_image()
{
    // Cached across calls; an empty string means the build failed, and a later call then tries
    // again.
    static std::string image;
    if (!image.empty())
        return image;
    hfs_tools::temp_dir dir;
    hfs_tools::hfs_image img(dir, "base.img");
    if (!img.create(1440 * 1024, "Damage"))
        return "";
    img.mkdir(":Dir");
    img.mkdir(":Dir:Sub");
    img.put_file(":Plain", hfs_tools::pattern_bytes(3000, 1));
    img.put_file(":Dir:Inner", hfs_tools::pattern_bytes(700, 2));
    img.put_file(":Dir:Sub:Deep", hfs_tools::pattern_bytes(10000, 3));
    std::string host = dir.file("both.bin");
    hfs_tools::write_file(host, hfs_tools::macbinary("Both", "TEXT", "ttxt", hfs_tools::pattern_bytes(2000, 4),
                                                     hfs_tools::pattern_bytes(900, 5)));
    img.copy_in_macbinary(host, ":Both");
    img.put_file(":Filler", std::string(700 * 1024, 'f'));
    img.mkdir(":S");
    // 200 files of 1 KiB, with every second one deleted below, leave the free space in small
    // holes, so the 60000-byte Frag written afterwards is split into many pieces.
    for (int i = 0; i < 200; ++i)
        hfs_tools::write_file(dir.file("s" + std::to_string(1000 + i)), std::string(1024, 's'));
    img.hfs("hcopy -r " + dir.path() + "/s1* :S:");
    std::string doomed;
    for (int i = 0; i < 200; i += 2)
        doomed += " :S:s" + std::to_string(1000 + i);
    img.hfs("hdel" + doomed);
    img.put_file(":Frag", hfs_tools::pattern_bytes(60000, 6));
    img.unmount();
    image = hfs_tools::read_file(img.path());
    return image;
}

// Counted over every call of exercise in the process and never reset, so the checks after each
// seed see the totals of all seeds run so far.
int mounted_volumes = 0, opened_files = 0;

// Everything a front end would do on the volume, bounded.
void exercise(image_volume& vol)
{
    if (!vol.mount())
        return;
    ++mounted_volumes;
    std::string root = "";
    vol.mac_chdir(mac_path(root));
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    int steps = 0;
    // The 5000-step limit ends a listing that loops in a damaged tree; each record's key and data
    // belong to the caller and must be deleted.
    for (int r = vol.mac_first_dir(key, data); r != 0 && steps < 5000; r = vol.mac_next_dir(key, data), ++steps) {
        delete key;
        delete[] data;
    }
    // Stopping at the limit leaves the last record returned undeleted, because the loop ended
    // before its body ran.
    if (steps == 5000) {
        delete key;
        delete[] data;
    }
    unsigned char* buf = vol.get_buffer(16384);
    ASSERT_NE(buf, nullptr);
    for (const char* p : paths) {
        std::string path = p;
        mac_file_info* f = nullptr;
        if (vol.mac_open(mac_path(path), open_flags::read, f) != 0)
            continue;
        for (int fork = 0; fork < 2; ++fork) {
            // At most 300 reads of 16 KiB per fork; a short read ends that fork early.
            for (int i = 0; i < 300; ++i) {
                long n = fork ? vol.mac_res_read(f, buf, 16384) : vol.mac_data_read(f, buf, 16384);
                if (n < 16384)
                    break;
            }
        }
        ++opened_files;
        vol.mac_data_seek(f, 100, 2);
        vol.mac_data_read(f, buf, 1000);
        vol.mac_close(f);
    }
    // A write into the damaged volume: whatever it reports, it must not
    // crash.
    std::string target = "Written";
    mac_file_info* f = nullptr;
    if (vol.mac_open(mac_path(target), 0xC2, f) == 0) {
        std::memset(buf, 'w', 16384);
        for (int i = 0; i < 4; ++i)
            if (vol.mac_data_write(f, buf, 16384) != 16384)
                break;
        vol.mac_res_write(f, buf, 700);
        vol.mac_close(f);
    }
    std::string frag = "Frag";
    if (vol.mac_open(mac_path(frag), 0xC2, f) == 0)
        vol.mac_close(f);
    vol.free_buffer(buf);
}

class MacDamage : public ::testing::TestWithParam<int> {};

TEST_P(MacDamage, RandomBytesInTreesAndRecordsFailCleanly)
{
    const std::string base = base_image();
    ASSERT_FALSE(base.empty());
    // Each seed gives its own repeatable damage; seed 1, for example, starts the generator at
    // 7936.
    std::mt19937 rng(unsigned(GetParam()) * 7919u + 17u);
    image_volume probe;
    probe.image = base;
    ASSERT_TRUE(probe.mount());
    const unsigned long first = probe.mdb16(hfs::mdb::drAlBlSt);
    const unsigned long spb = probe.sectors_per_allocation_block();
    // A tree starts at the first allocation block's sector plus its first extent's start block
    // times the sectors per block, all times 512. With drAlBlSt 16, two sectors per block and
    // start block 3, that is (16 + 3 * 2) * 512 = 11264.
    auto tree_range = [&](unsigned offset) {
        unsigned long start = (first + get_be16(probe.mdb_bytes(), offset) * spb) * 512;
        unsigned long length = get_be16(probe.mdb_bytes(), offset + 2) * spb * 512;
        return std::make_pair(start, length);
    };
    const auto catalog = tree_range(hfs::mdb::drCTExtRec);
    const auto extents = tree_range(hfs::mdb::drXTExtRec);

    for (int round = 0; round < 20; ++round) {
        image_volume vol;
        vol.image = base;
        int flips = 1 + int(rng() % 12);
        for (int i = 0; i < flips; ++i) {
            // Six in ten changes go into the catalog, three into the first 2048 bytes of the
            // extents tree, and one into the 162 bytes of the Master Directory Block from offset
            // 1024.
            unsigned where = rng() % 10;
            unsigned long at;
            if (where < 6)
                at = catalog.first + rng() % catalog.second;
            else if (where < 9)
                at = extents.first + rng() % std::min<unsigned long>(extents.second, 2048);
            else
                at = 1024 + rng() % 162;
            // Mostly small changes to counts and offsets, sometimes any byte.
            if (rng() % 3)
                vol.image[at] = char(uint8_t(vol.image[at]) ^ (1u << (rng() % 8)));
            else
                vol.image[at] = char(rng());
        }
        exercise(vol);
    }
    // Most damaged volumes still mount and most files still open: the
    // damage reached the code under test.
    EXPECT_GT(mounted_volumes, 10);
    EXPECT_GT(opened_files, 20);
}

// Twelve seeds, 0 to 11, each running 20 rounds of damage.
INSTANTIATE_TEST_SUITE_P(Seeds, MacDamage, ::testing::Range(0, 12));

TEST(MacDamageRecords, ImpossibleLengthsAndExtentsInAFileRecord)
{
    const std::string base = base_image();
    ASSERT_FALSE(base.empty());
    struct {
        unsigned offset;
        uint32_t value;
        int width;
    } damage[] = {
        {hfs::fil::filLgLen, 0xFFFFFFFFu, 4},      {hfs::fil::filRLgLen, 0x7FFFFFFFu, 4},
        {hfs::fil::filExtRec, 0xFFFF, 2},           {hfs::fil::filExtRec + 2, 0xFFFF, 2},
        {hfs::fil::filExtRec + 4, 0xFFFE, 2},       {hfs::fil::filExtRec + 6, 0xFFFF, 2},
        {hfs::fil::filRExtRec + 2, 0x8000, 2},      {hfs::fil::filPyLen, 0, 4},
        {hfs::fil::filFlNum, 3, 4},                 {hfs::fil::filFlNum, 0xFFFFFFFFu, 4},
    };
    // Each value goes into the record of each of three root files, in a fresh copy every time.
    // update_catalog_node is expected to return -1 as it writes the record back, and then the
    // whole volume is exercised.
    for (auto& d : damage) {
        for (const char* name : {"Plain", "Frag", "Both"}) {
            image_volume vol;
            vol.image = base;
            ASSERT_TRUE(vol.mount());
            cat_key* key = nullptr;
            unsigned char* data = nullptr;
            std::string n = name;
            // Parent ID 2 is the root folder; the call hands back the record's key and data, which
            // are deleted after the update.
            ASSERT_EQ(vol.find_catalog_node(2, mac_path(n), key, data), 0);
            if (d.width == 4)
                put_be32(data, d.offset, d.value);
            else
                put_be16(data, d.offset, uint16_t(d.value));
            ASSERT_EQ(vol.update_catalog_node(data), -1);
            delete key;
            delete[] data;
            exercise(vol);
        }
    }
}

} // namespace
