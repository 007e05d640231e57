// Opening files for reading, fork maps, fork reads and seeks, against files
// that hfsutils put on diskette-size, 20 MB and fragmented volumes.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hfs_tools.h"
#include "support/macfile_image.h"
#include "support/mounted_volume.h"

using namespace macfile_test;

namespace {

std::string bytes_of(std::size_t n, uint32_t seed) { return hfs_tools::pattern_bytes(n, seed); }

struct fork_case {
    std::string name;
    std::size_t data_size;
    std::size_t rsrc_size;
};

// Fork sizes at and around block and 128-byte boundaries.
const std::vector<fork_case> fork_cases = {
    {"empty", 0, 0},           {"one", 1, 0},          {"r511", 511, 1},       {"b512", 512, 512},
    {"b513", 513, 1023},       {"mixed", 5000, 3000},  {"r1200", 1200, 0},     {"onlyres", 0, 7000},
    {"big", 150000, 20000},
};

std::string open_and_read(mac_file& vol, const std::string& path, bool resource, int* result = nullptr)
{
    std::string p = path;
    mac_file_info* f = nullptr;
    int r = vol.mac_open(mac_path(p), open_flags::read, f);
    if (result)
        *result = r;
    if (r != 0)
        return "<open failed>";
    std::string out;
    if (!read_whole_fork(vol, f, resource, out, 16384))
        out = "<read failed>";
    EXPECT_EQ(vol.mac_close(f), 0);
    return out;
}

// A volume of `size` bytes holding every fork case, put there with hcopy -m.
class MacReadTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        hfs_tools::hfs_image img(dir, "read.img");
        ASSERT_TRUE(img.create(GetParam(), "Reading"));
        ASSERT_TRUE(img.mkdir(":Sub"));
        unsigned seed = 1;
        for (const auto& c : fork_cases) {
            std::string host = dir.file(c.name + ".bin");
            ASSERT_TRUE(hfs_tools::write_file(
                host, hfs_tools::macbinary(c.name, "TEXT", "ttxt", bytes_of(c.data_size, seed),
                                           bytes_of(c.rsrc_size, seed + 1000))));
            ASSERT_TRUE(img.copy_in_macbinary(host, ":Sub:" + c.name));
            ++seed;
        }
        img.unmount();
        path = img.path();
        ASSERT_TRUE(vol.load(path));
        ASSERT_TRUE(vol.mount());
    }

    hfs_tools::temp_dir dir;
    std::string path;
    image_volume vol;
};

TEST_P(MacReadTest, BothForksReadBackAsHcopyPutThem)
{
    unsigned seed = 1;
    for (const auto& c : fork_cases) {
        EXPECT_EQ(open_and_read(vol, "Sub:" + c.name, false), bytes_of(c.data_size, seed)) << c.name;
        EXPECT_EQ(open_and_read(vol, "Sub:" + c.name, true), bytes_of(c.rsrc_size, seed + 1000)) << c.name;
        ++seed;
    }
}

TEST_P(MacReadTest, SmallChunksAndOddChunksGiveTheSameBytes)
{
    for (unsigned long chunk : {1ul, 7ul, 100ul, 511ul, 513ul, 4096ul}) {
        std::string p = "Sub:mixed";
        mac_file_info* f = nullptr;
        ASSERT_EQ(vol.mac_open(mac_path(p), open_flags::read, f), 0);
        std::string data, rsrc;
        ASSERT_TRUE(read_whole_fork(vol, f, false, data, chunk));
        ASSERT_TRUE(read_whole_fork(vol, f, true, rsrc, chunk));
        EXPECT_EQ(data, bytes_of(5000, 6)) << chunk;
        EXPECT_EQ(rsrc, bytes_of(3000, 1006)) << chunk;
        EXPECT_EQ(vol.mac_close(f), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, MacReadTest, ::testing::Values(1440 * 1024, 20 * 1024 * 1024),
                         [](const auto& info) { return info.param < 2000000 ? "Diskette" : "TwentyMB"; });

// One diskette with files at known sizes for the piece-by-piece cases.
class MacReadPieces : public ::testing::Test {
protected:
    void SetUp() override
    {
        hfs_tools::hfs_image img(dir, "pieces.img");
        ASSERT_TRUE(img.create(1440 * 1024, "Pieces"));
        ASSERT_TRUE(img.put_file(":K", bytes_of(1000, 7)));
        ASSERT_TRUE(img.put_file(":Long", bytes_of(100000, 8)));
        ASSERT_TRUE(img.mkdir(":Folder"));
        img.unmount();
        ASSERT_TRUE(vol.load(img.path()));
        ASSERT_TRUE(vol.mount());
        ASSERT_EQ(vol.allocation_block_size(), 512u);
    }

    mac_file_info* open(std::string path, int flags = open_flags::read)
    {
        mac_file_info* f = nullptr;
        EXPECT_EQ(vol.mac_open(mac_path(path), flags, f), 0) << path;
        return f;
    }

    // Reads at `pos` and tells what the device saw.
    long read_at(mac_file_info* f, unsigned long pos, unsigned long count, std::string& out)
    {
        std::vector<unsigned char> buf(count + 16, 0xA5);
        EXPECT_EQ(vol.mac_data_seek(f, long(pos), 0), long(pos));
        vol.clear_logs();
        long n = vol.mac_data_read(f, buf.data(), count);
        if (n > 0)
            out.assign(reinterpret_cast<char*>(buf.data()), std::size_t(n));
        for (std::size_t i = n > 0 ? std::size_t(n) : 0; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 0xA5) << "byte " << i << " written past the bytes read";
        return n;
    }

    std::vector<unsigned> read_counts()
    {
        std::vector<unsigned> counts;
        for (auto& r : vol.reads)
            counts.push_back(r.second / vol.sectors_per_allocation_block());
        return counts;
    }

    hfs_tools::temp_dir dir;
    image_volume vol;
};

TEST_F(MacReadPieces, HeadMiddleAndTailPieces)
{
    mac_file_info* f = open("K");
    const std::string k = bytes_of(1000, 7);
    std::string out;

    // 10 bytes at 500: from the buffer holding block 0.
    EXPECT_EQ(read_at(f, 500, 10, out), 10);
    EXPECT_EQ(out, k.substr(500, 10));
    EXPECT_EQ(read_counts(), std::vector<unsigned>{1});
    EXPECT_EQ(f->data_buf_block, 0u);
    EXPECT_EQ(f->data_pos, 510u);

    // The same block again costs no device read.
    EXPECT_EQ(read_at(f, 20, 30, out), 30);
    EXPECT_EQ(out, k.substr(20, 30));
    EXPECT_TRUE(vol.reads.empty());

    // 1200 asked at 0 of 1000: one run of one block, then 488 bytes from the
    // buffer holding block 1.
    EXPECT_EQ(read_at(f, 0, 1200, out), 1000);
    EXPECT_EQ(out, k);
    EXPECT_EQ(read_counts(), (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(f->data_buf_block, 1u);
    EXPECT_EQ(f->data_pos, 1000u);

    // At and past the end: 0, position unchanged.
    EXPECT_EQ(read_at(f, 1000, 10, out), 0);
    EXPECT_EQ(f->data_pos, 1000u);
    EXPECT_EQ(read_at(f, 5000, 10, out), 0);
    EXPECT_EQ(f->data_pos, 5000u);
    EXPECT_TRUE(vol.reads.empty());

    // Zero bytes: nothing.
    EXPECT_EQ(read_at(f, 3, 0, out), 0);
    EXPECT_EQ(f->data_pos, 3u);
    EXPECT_EQ(vol.mac_close(f), 0);
}

TEST_F(MacReadPieces, OneExtentForkIsReadInWholeRuns)
{
    mac_file_info* f = open("Long");
    // hfsutils stores the first extent's volume block in filStBlk; the
    // catalog's extents still begin at fork block 0.
    EXPECT_EQ(get_be16(f->rec, hfs::fil::filStBlk), f->data_map->extents[0].start);
    EXPECT_NE(get_be16(f->rec, hfs::fil::filStBlk), 0u);
    EXPECT_EQ(f->data_map->first_block, 0u);
    ASSERT_EQ(f->data_map->next, nullptr);
    ASSERT_EQ(f->data_map->extents[1].count, 0u) << "expected a fork in one extent";
    const std::string data = bytes_of(100000, 8);
    std::string out;
    // Head block, one run, tail block: three device reads.
    EXPECT_EQ(read_at(f, 100, 99000, out), 99000);
    EXPECT_EQ(out, data.substr(100, 99000));
    EXPECT_EQ(read_counts(), (std::vector<unsigned>{1, (99100 / 512) - 1, 1}));
    // The whole fork from 0: one run and a tail.
    EXPECT_EQ(read_at(f, 0, 100000, out), 100000);
    EXPECT_EQ(out, data);
    EXPECT_EQ(read_counts(), (std::vector<unsigned>{100000 / 512, 1}));
    EXPECT_EQ(vol.mac_close(f), 0);
}

TEST_F(MacReadPieces, SeeksFromStartCurrentAndEnd)
{
    mac_file_info* f = open("K");
    struct {
        long offset;
        int whence;
        long expected;
    } cases[] = {{10, 0, 10}, {5, 1, 15}, {-3, 1, 12}, {10, 2, 990}, {0, 2, 1000}, {-20, 2, 1020}, {7, 9, 1020}};
    for (auto& c : cases)
        EXPECT_EQ(vol.mac_data_seek(f, c.offset, c.whence), c.expected) << c.offset << "," << c.whence;
    EXPECT_EQ(f->data_pos, 1020u);
    EXPECT_EQ(f->res_pos, 0u);
    EXPECT_EQ(vol.mac_res_seek(f, 0, 2), 0);
    EXPECT_EQ(vol.mac_res_seek(f, 44, 0), 44);
    EXPECT_EQ(f->data_pos, 1020u);
    EXPECT_EQ(vol.mac_data_seek(nullptr, 0, 0), -1);
    EXPECT_EQ(vol.mac_res_seek(nullptr, 0, 0), -1);
    EXPECT_EQ(vol.mac_close(f), 0);
}

TEST_F(MacReadPieces, InvalidRecordsAndModes)
{
    unsigned char buf[16];
    EXPECT_EQ(vol.mac_data_read(nullptr, buf, 10), -1);
    EXPECT_EQ(vol.mac_res_read(nullptr, buf, 10), -1);
    EXPECT_EQ(vol.mac_close(nullptr), -1);

    mac_file_info* f = open("K");
    f->signature = 0x1234;
    EXPECT_EQ(vol.mac_data_read(f, buf, 10), -1);
    EXPECT_EQ(vol.mac_data_seek(f, 1, 0), -1);
    EXPECT_EQ(vol.mac_close(f), -1);
    f->signature = mac_file_signature;
    EXPECT_EQ(vol.mac_close(f), 0);

    // Opened for writing only: reading is refused and nothing moves.
    f = open("K", open_flags::write);
    EXPECT_EQ(vol.mac_data_read(f, buf, 10), -7);
    EXPECT_EQ(vol.mac_res_read(f, buf, 10), -7);
    EXPECT_EQ(f->data_pos, 0u);
    EXPECT_EQ(vol.mac_close(f), 0);
}

TEST_F(MacReadPieces, OpeningWhatIsNotAFileIsRefused)
{
    struct {
        std::string path;
        int flags;
        int expected;
    } cases[] = {
        {"Nope", open_flags::read, -2},
        {"Folder:Nope", open_flags::read, -2},
        {"Nope:K", open_flags::read, -2},
        {"Folder", open_flags::read, -1},
        {"Folder", 0xC2, -1},
        {"Folder", 0x82, -1},
        {":", open_flags::read, -1},  // the current folder's thread record
        {"Folder:", 0xC2, -1},        // the folder's thread record
        {"Nope:New", 0xC2, -2},       // no file is made in a folder that is not there
        {":::New", 0xC2, -2},         // nor above the root
        {"Nope:New", 0x82, -2},
    };
    for (auto& c : cases) {
        mac_file_info* f = reinterpret_cast<mac_file_info*>(1);
        vol.clear_logs();
        EXPECT_EQ(vol.mac_open(mac_path(c.path), c.flags, f), c.expected) << c.path;
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(vol.writes.empty()) << c.path;
    }
    EXPECT_EQ(check_volume(vol), "");
}

TEST_F(MacReadPieces, ClosingAFileOpenForReadingWritesNothing)
{
    mac_file_info* f = open("Long");
    std::string out;
    read_at(f, 0, 700, out);
    vol.clear_logs();
    EXPECT_EQ(vol.mac_close(f), 0);
    EXPECT_TRUE(vol.writes.empty());
}

TEST_F(MacReadPieces, ForkBlockNoExtentCoversEndsTheReadWithAnError)
{
    // A catalog record claiming more bytes than its extents hold (a damaged
    // volume): the read stops at the first block nothing maps.
    mac_file_info* f = open("K");
    put_be32(f->rec, hfs::fil::filLgLen, 4000);
    std::vector<unsigned char> buf(4000);
    EXPECT_EQ(vol.mac_data_read(f, buf.data(), 4000), mac_results::bad_map);
    EXPECT_EQ(f->data_pos, 0u);
    EXPECT_EQ(vol.mac_data_seek(f, 1100, 0), 1100);
    EXPECT_EQ(vol.mac_data_read(f, buf.data(), 10), mac_results::bad_map);
    EXPECT_EQ(vol.mac_data_seek(f, 1024, 0), 1024);
    EXPECT_EQ(vol.mac_data_read(f, buf.data(), 1024), mac_results::bad_map);
    // A position whose block number does not fit in 16 bits.
    put_be32(f->rec, hfs::fil::filLgLen, 0xFFFFFFF0u);
    EXPECT_EQ(vol.mac_data_seek(f, 0x7FFFFF00, 0), 0x7FFFFF00);
    EXPECT_EQ(vol.mac_data_read(f, buf.data(), 600), mac_results::bad_map);
    EXPECT_EQ(vol.mac_close(f), 0);
}

TEST_F(MacReadPieces, ExtentsOutsideTheVolumeAreNotRead)
{
    // Point K's first extent past the last allocation block, on disk.
    mac_file_info* f = open("K");
    const unsigned total = vol.mdb16(hfs::mdb::drNmAlBlks);
    const uint32_t id = get_be32(f->rec, hfs::fil::filFlNum);
    EXPECT_EQ(vol.mac_close(f), 0);
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    unsigned char name[] = "K";
    ASSERT_EQ(vol.find_catalog_node(2, name, key, data), 0);
    ASSERT_EQ(get_be32(data, hfs::fil::filFlNum), id);
    put_be16(data, hfs::fil::filExtRec, uint16_t(total - 1));
    ASSERT_EQ(vol.update_catalog_node(data), -1);
    delete key;
    delete[] data;

    f = open("K");
    std::vector<unsigned char> buf(1000);
    vol.clear_logs();
    EXPECT_EQ(vol.mac_data_read(f, buf.data(), 1000), mac_results::bad_map);
    EXPECT_TRUE(vol.reads.empty());
    EXPECT_EQ(vol.mac_close(f), 0);
}

TEST_F(MacReadPieces, DeviceErrorsAreReported)
{
    mac_file_info* f = open("Long");
    std::vector<unsigned char> buf(20000);
    for (unsigned long pos : {0ul, 100ul}) {
        for (unsigned long count : {10ul, 1024ul, 20000ul}) {
            f->data_buf_state = -1;
            vol.mac_data_seek(f, long(pos), 0);
            vol.fail_reads_from_now(0);
            EXPECT_EQ(vol.mac_data_read(f, buf.data(), count), mac_results::io_error) << pos << "+" << count;
            EXPECT_EQ(f->data_pos, pos);
            vol.stop_failing();
        }
    }
    // Working again afterwards, from the same position.
    const std::string data = bytes_of(100000, 8);
    vol.mac_data_seek(f, 100, 0);
    ASSERT_EQ(vol.mac_data_read(f, buf.data(), 20000), 20000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 20000), data.substr(100, 20000));
    EXPECT_EQ(vol.mac_close(f), 0);
}

TEST(MacReadFragmented, ExtentsTreeRecordsBecomeMapNodes)
{
    // Fill a diskette with small files, delete every other one, then copy a
    // large file in: its forks need extent records in the extents tree.
    hfs_tools::temp_dir dir;
    hfs_tools::hfs_image img(dir, "frag.img");
    ASSERT_TRUE(img.create(1440 * 1024, "Fragments"));
    // A filler, then 600 small files, then every other small file deleted:
    // the free space left is mostly 1 KB holes.
    ASSERT_TRUE(img.put_file(":Filler", std::string(600 * 1024, 'f')));
    ASSERT_TRUE(img.mkdir(":S"));
    for (int i = 0; i < 600; ++i) {
        std::string name = dir.file("s" + std::to_string(1000 + i));
        ASSERT_TRUE(hfs_tools::write_file(name, std::string(1024, char('a' + i % 26))));
    }
    ASSERT_EQ(img.hfs("hcopy -r " + dir.path() + "/s1* :S:").status, 0);
    std::string doomed;
    for (int i = 0; i < 600; i += 2)
        doomed += " :S:s" + std::to_string(1000 + i);
    ASSERT_EQ(img.hfs("hdel" + doomed).status, 0);
    const std::string data = bytes_of(200000, 31), rsrc = bytes_of(30000, 32);
    std::string host = dir.file("big.bin");
    ASSERT_TRUE(hfs_tools::write_file(host, hfs_tools::macbinary("Big", "BINA", "????", data, rsrc)));
    ASSERT_TRUE(img.copy_in_macbinary(host, ":Big"));
    img.unmount();

    image_volume vol;
    ASSERT_TRUE(vol.load(img.path()));
    ASSERT_TRUE(vol.mount());
    std::string p = "Big";
    mac_file_info* f = nullptr;
    ASSERT_EQ(vol.mac_open(mac_path(p), open_flags::read, f), 0);
    const uint32_t id = get_be32(f->rec, hfs::fil::filFlNum);

    std::vector<overflow_record> records;
    ASSERT_TRUE(list_extents(vol, records));
    std::vector<unsigned> data_starts, rsrc_starts;
    for (auto& r : records)
        if (r.file == id)
            (r.fork == 0 ? data_starts : rsrc_starts).push_back(r.first_block);
    ASSERT_GE(data_starts.size(), 2u) << "the volume was not fragmented enough";

    // One node per record, after the catalog's own node, each starting at
    // the record's xkrFABN and where the one before ends.
    std::vector<unsigned> node_starts;
    for (mac_file_desc* n = f->data_map->next; n; n = n->next)
        node_starts.push_back(n->first_block);
    EXPECT_EQ(node_starts, data_starts);
    std::vector<unsigned> res_starts;
    for (mac_file_desc* n = f->res_map->next; n; n = n->next)
        res_starts.push_back(n->first_block);
    EXPECT_EQ(res_starts, rsrc_starts);
    for (mac_file_desc* n = f->data_map; n && n->next; n = n->next)
        EXPECT_EQ(n->end_block, n->next->first_block);

    // A block in the second node maps through that node's extents.
    mac_file_desc* second = f->data_map->next;
    unsigned disk_block = 0, run = 0;
    vol.file_abn_to_disk_abn(f->data_map, second->first_block, disk_block, run);
    EXPECT_EQ(disk_block, second->extents[0].start);
    EXPECT_EQ(run, second->extents[0].count);
    // Past the last node: nothing.
    mac_file_desc* last = f->data_map;
    while (last->next)
        last = last->next;
    vol.file_abn_to_disk_abn(f->data_map, last->end_block, disk_block, run);
    EXPECT_EQ(disk_block, 0u);
    EXPECT_EQ(run, 0u);

    // The whole fork in one read: one device read per extent that holds
    // whole blocks of it, and one for the partial last block.
    const unsigned whole_blocks = unsigned(data.size() / 512);
    unsigned runs = 0;
    for (mac_file_desc* n = f->data_map; n; n = n->next) {
        unsigned at = n->first_block;
        for (auto& e : n->extents) {
            runs += e.count != 0 && at < whole_blocks;
            at += e.count;
        }
    }
    std::vector<unsigned char> buf(data.size());
    vol.clear_logs();
    ASSERT_EQ(vol.mac_data_read(f, buf.data(), buf.size()), long(data.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), buf.size()), data);
    EXPECT_EQ(vol.reads.size(), runs + (data.size() % 512 ? 1 : 0));
    std::string r;
    ASSERT_TRUE(read_whole_fork(vol, f, true, r, 16384));
    EXPECT_EQ(r, rsrc);
    EXPECT_EQ(vol.mac_close(f), 0);
    EXPECT_EQ(check_volume(vol), "");
}

TEST(MacReadFileMap, MapsThroughEachNodeAndExtent)
{
    // Node 1: fork blocks 0-1 at 100, 2-4 at 200; node 2: 5-5 at 50, 6-9 at 300.
    mac_file_desc second{5, 10, {{50, 1}, {300, 4}, {0, 0}}, nullptr};
    mac_file_desc first{0, 5, {{100, 2}, {200, 3}, {0, 0}}, &second};
    struct {
        unsigned fork_block, disk_block, count;
    } cases[] = {{0, 100, 2}, {1, 101, 1}, {2, 200, 3}, {4, 202, 1}, {5, 50, 1},
                 {6, 300, 4}, {9, 303, 1}, {10, 0, 0}, {65535, 0, 0}};
    image_volume vol;
    for (auto& c : cases) {
        unsigned d = 99, n = 99;
        vol.file_abn_to_disk_abn(&first, c.fork_block, d, n);
        EXPECT_EQ(d, c.disk_block) << c.fork_block;
        EXPECT_EQ(n, c.count) << c.fork_block;
    }
    // A node that claims blocks its extents do not hold.
    mac_file_desc odd{0, 8, {{100, 2}, {0, 0}, {0, 0}}, nullptr};
    unsigned d = 99, n = 99;
    vol.file_abn_to_disk_abn(&odd, 5, d, n);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(n, 0u);
    vol.file_abn_to_disk_abn(nullptr, 0, d, n);
    EXPECT_EQ(n, 0u);
}

TEST(MacReadStandInPc, ReadsThroughTheBiosDiskService)
{
    hfs_tools::temp_dir dir;
    hfs_tools::hfs_image img(dir, "pc.img");
    ASSERT_TRUE(img.create(1440 * 1024, "OnThePC"));
    const std::string data = bytes_of(40000, 77), rsrc = bytes_of(999, 78);
    std::string host = dir.file("f.bin");
    ASSERT_TRUE(hfs_tools::write_file(host, hfs_tools::macbinary("File", "TEXT", "ttxt", data, rsrc)));
    ASSERT_TRUE(img.mkdir(":In"));
    ASSERT_TRUE(img.copy_in_macbinary(host, ":In:File"));
    img.unmount();

    mounted_volume pc(img.path(), pc::device_kind::floppy);
    ASSERT_TRUE(pc.attached()) << pc.error();
    ASSERT_TRUE(pc.mount());
    mac_file& vol = pc.file();
    std::string root = "", in = ":In";
    vol.mac_chdir(mac_path(root));
    vol.mac_chdir(mac_path(in));
    EXPECT_EQ(open_and_read(vol, ":File", false), data);
    EXPECT_EQ(open_and_read(vol, ":File", true), rsrc);
}

} // namespace
