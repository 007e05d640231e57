// The volume check: quiet on volumes that hformat/hmkdir/hcopy and
// genisoimage make, and a list of problems (never a crash) on damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/hfs_tools.h"
#include "support/lines.h"
#include "support/macfile_image.h"
#include "transfer/check_report.h"

using macfile_test::image_volume;

namespace {

// Problems of an image file, mounted as a bare volume.
std::vector<std::string> problems_of(const std::string& image)
{
    // Each call builds a new image_volume from a copy of the image bytes. A failed mount comes
    // back as the single line "<not mounted>", so every caller can assert on a list of strings
    // either way.
    image_volume vol;
    vol.image = image;
    if (!vol.mount())
        return {"<not mounted>"};
    return run_volume_check(vol);
}

// A plain substring test over each problem line that returns on the first hit. An empty list gives
// false.
bool mentions(const std::vector<std::string>& problems, const std::string& words)
{
    for (const std::string& line : problems)
        if (line.find(words) != std::string::npos)
            return true;
    return false;
}

// The busy image is built only once for the whole suite. Each test copies *busy into its own
// image_volume, so damage done in one test never reaches another.
class VolumeCheckTest : public ::testing::Test {
protected:
    // A volume with a three-level catalog (hfsutils keeps nodes half full),
    // files in nested folders, and a file whose data fork has records in the
    // extents tree (made by filling the volume with small files, deleting
    // every other one and copying a large file in).
    static void SetUpTestSuite()
    {
        // These are heap objects behind static pointers so that they outlive SetUpTestSuite and
        // every test. TearDownTestSuite frees them.
        dir = new hfs_tools::temp_dir;
        hfs_tools::hfs_image img(*dir, "busy.img");
        // 1440 * 1024 = 1,474,560 bytes, the size of a 1440K diskette image.
        ASSERT_TRUE(img.create(1440 * 1024, "Busy"));
        // One hfsutils process for many items: hmkdir, hcopy and hdel take
        // several paths.
        std::string folders = "hmkdir", subfolders = "hmkdir";
        // There are 120 root folders and 40 folders inside :d1, and each has a folder record and a
        // thread record in the catalog. With nodes kept half full, that many records push the tree
        // past two levels.
        for (int i = 1; i <= 120; ++i)
            folders += " :d" + std::to_string(i);
        for (int i = 1; i <= 40; ++i)
            subfolders += " :d1:s" + std::to_string(i);
        ASSERT_EQ(img.hfs(folders + " && " + subfolders).status, 0);
        std::string copy = "hcopy -r";
        // 250 files of 6000 bytes come to 1,500,000 bytes, more than the 1,474,560-byte volume.
        // The copy therefore runs out of room, which is why its status is not checked and its
        // errors are discarded.
        for (int i = 0; i < 250; ++i) {
            const std::string name = dir->file("fill" + std::to_string(100 + i));
            ASSERT_TRUE(hfs_tools::write_file(name, hfs_tools::pattern_bytes(6000, i)));
            copy += " " + hfs_tools::quote(name);
        }
        img.hfs(copy + " : 2>/dev/null"); // until the volume is full
        std::string remove = "hdel";
        int count = 0;
        for (const std::string& name : img.list(":"))
            if (name.rfind("fill", 0) == 0 && count++ % 2 == 0)
                remove += " :" + name;
        // Fewer than about 100 fill files would mean the volume never filled, and the gaps would
        // not be scattered.
        ASSERT_GT(count, 100);
        ASSERT_EQ(img.hfs(remove).status, 0);
        ASSERT_TRUE(hfs_tools::write_file(dir->file("f"), "small\n"));
        for (int i = 1; i <= 10; ++i)
            ASSERT_TRUE(img.copy_in(dir->file("f"), ":d1:s" + std::to_string(i) + ":f"));
        // 200,000 bytes must be spread over the scattered gaps. A catalog record holds only three
        // extents of a fork, so the rest of this file's extents go into the extents tree.
        ASSERT_TRUE(hfs_tools::write_file(dir->file("big"), hfs_tools::pattern_bytes(200000, 2)));
        ASSERT_TRUE(img.copy_in(dir->file("big"), ":big"));
        // The image is unmounted first so that the file on disk holds everything hfsutils wrote
        // before its bytes are read.
        img.unmount();
        busy = new std::string(hfs_tools::read_file(img.path()));
    }
    static void TearDownTestSuite()
    {
        delete busy;
        delete dir;
    }
    static hfs_tools::temp_dir* dir;
    static std::string* busy;
};
hfs_tools::temp_dir* VolumeCheckTest::dir = nullptr;
std::string* VolumeCheckTest::busy = nullptr;

TEST_F(VolumeCheckTest, FreshHfsutilsVolumesHaveNoProblems)
{
    // The three sizes are 800K, 1440K and 20 MiB (20 << 20 = 20,971,520 bytes), all formatted with
    // nothing on them.
    for (uint64_t size : {800 * 1024ull, 1440 * 1024ull, 20ull << 20}) {
        hfs_tools::hfs_image img(*dir, "fresh.img");
        ASSERT_TRUE(img.create(size, "Fresh"));
        img.unmount();
        std::vector<std::string> problems = problems_of(hfs_tools::read_file(img.path()));
        EXPECT_TRUE(problems.empty()) << size << " bytes:\n" << joined(problems);
    }
}

TEST_F(VolumeCheckTest, BusyHfsutilsVolumeHasNoProblems)
{
    image_volume vol;
    vol.image = *busy;
    ASSERT_TRUE(vol.mount());
    // The fixture is what it should be: a deep catalog and overflow extents.
    EXPECT_GE(get_be16(vol.catalog_header_bytes(), hfs::header::bthDepth), 3u);
    EXPECT_GT(get_be32(vol.extents_header_bytes(), hfs::header::bthNRecs), 0u);
    std::vector<std::string> problems = run_volume_check(vol);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    // The check must only read. Any entry in writes means it changed the volume.
    EXPECT_EQ(vol.writes.size(), 0u) << "the check wrote to the volume";
}

TEST_F(VolumeCheckTest, AnImageCutShortIsReportedWithTheFilesPastItsEnd)
{
    // A 1440K diskette image with a file far into the volume, cut to 30,000
    // bytes: the trees at the volume's start are still there.
    hfs_tools::hfs_image img(*dir, "cut.img");
    ASSERT_TRUE(img.create(1440 * 1024, "Cut"));
    const std::string early = dir->file("early"), late = dir->file("Late file");
    ASSERT_TRUE(hfs_tools::write_file(early, "x"));
    ASSERT_TRUE(hfs_tools::write_file(late, hfs_tools::pattern_bytes(300 * 1024, 3)));
    ASSERT_EQ(img.hfs("hcopy -r " + hfs_tools::quote(early) + " " + hfs_tools::quote(late) + " :").status, 0);
    img.unmount();
    std::string whole = hfs_tools::read_file(img.path());
    // The whole image checks clean first, so every problem reported after the cut comes from the
    // cut alone.
    EXPECT_TRUE(problems_of(whole).empty());

    // 30,000 / 512 is 58 with 304 bytes left over, so the 304-byte partial sector does not count.
    std::vector<std::string> problems = problems_of(whole.substr(0, 30000));
    ASSERT_FALSE(problems.empty());
    // 30,000 bytes hold 58 sectors of the volume.
    EXPECT_TRUE(mentions(problems, "volume: the device holds only 58 of the ")) << joined(problems);
    // The 300K file lies far past the first 58 sectors. "early" is one byte and must not be
    // reported, which shows that only files past the end are named.
    EXPECT_TRUE(mentions(problems, "the data fork of (folder 2, \"Late file\"): the extent of")) << joined(problems);
    EXPECT_TRUE(mentions(problems, "lies past the end of the device")) << joined(problems);
    EXPECT_FALSE(mentions(problems, "\"early\"")) << joined(problems);

    // A volume whose last block is there has nothing past the end.
    image_volume vol;
    vol.image = whole;
    ASSERT_TRUE(vol.mount());
    // The same check run as structured records on the uncut image must not give
    // volume_beyond_device.
    for (const volume_problem& p : list_volume_problems(vol))
        EXPECT_NE(p.kind, problem_kind::volume_beyond_device);
}

TEST_F(VolumeCheckTest, GenisoimageVolumeHasNoProblems)
{
    const std::string tree = dir->file("iso");
    std::string script = "mkdir -p " + hfs_tools::quote(tree + "/sub/deeper") + " && cd " + hfs_tools::quote(tree) +
                         " && for i in $(seq 1 40); do echo file $i > f$i.txt; echo $i > sub/g$i; done && " +
                         "head -c 100000 /dev/zero > sub/deeper/zeros && genisoimage -quiet -hfs -o " +
                         hfs_tools::quote(dir->file("cd.iso")) + " .";
    // The script writes 40 files at the top, 40 in sub and a 100,000-byte file of zeros in
    // sub/deeper. It then makes an HFS image of the tree with genisoimage.
    hfs_tools::command_result made = hfs_tools::run(script, dir->path());
    // A failed genisoimage run skips the test rather than failing it.
    if (made.status != 0)
        GTEST_SKIP() << "genisoimage failed: " << made.errors;
    std::vector<std::string> problems = problems_of(hfs_tools::read_file(dir->file("cd.iso")));
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

// One damage at a time on the busy volume, and the words the check must use.
struct damage {
    const char* what;
    void (*apply)(image_volume& vol);
    const char* expected;
};

// The result is multiplied by 512 in node_bytes, so it is taken as a 512-byte sector number of the
// image.
unsigned long catalog_node_sector(image_volume& vol, unsigned long node) { return vol.get_catalog_block(node); }

void patch_mdb16(image_volume& vol, unsigned offset, uint16_t value)
{
    // The Master Directory Block starts at byte 1024 (sector 2) of an HFS volume. Values are
    // written big-endian straight into the image bytes.
    unsigned char* mdb = reinterpret_cast<unsigned char*>(vol.image.data()) + 2 * 512;
    put_be16(mdb, offset, value);
}
void patch_mdb32(image_volume& vol, unsigned offset, uint32_t value)
{
    unsigned char* mdb = reinterpret_cast<unsigned char*>(vol.image.data()) + 2 * 512;
    put_be32(mdb, offset, value);
}
unsigned char* node_bytes(image_volume& vol, unsigned long node)
{
    return reinterpret_cast<unsigned char*>(vol.image.data()) + catalog_node_sector(vol, node) * 512;
}
// bthFNode in the catalog header record gives the node number of the first leaf.
unsigned long first_leaf(image_volume& vol) { return get_be32(vol.catalog_header_bytes(), hfs::header::bthFNode); }

const damage damages[] = {
    {"drFreeBks off by one",
     [](image_volume& vol) { patch_mdb16(vol, hfs::mdb::drFreeBks, uint16_t(vol.mdb16(hfs::mdb::drFreeBks) + 1)); },
     "drFreeBks"},
    {"drFilCnt off by one",
     [](image_volume& vol) { patch_mdb32(vol, hfs::mdb::drFilCnt, vol.mdb32(hfs::mdb::drFilCnt) + 1); }, "drFilCnt"},
    {"drDirCnt off by one",
     [](image_volume& vol) { patch_mdb32(vol, hfs::mdb::drDirCnt, vol.mdb32(hfs::mdb::drDirCnt) - 1); }, "drDirCnt"},
    {"drNmRtDirs off by one",
     [](image_volume& vol) { patch_mdb16(vol, hfs::mdb::drNmRtDirs, uint16_t(vol.mdb16(hfs::mdb::drNmRtDirs) + 1)); },
     "drNmRtDirs"},
    {"next ID too low", [](image_volume& vol) { patch_mdb32(vol, hfs::mdb::drNxtCNID, 20); }, "next free ID"},
    {"first leaf's forward link cut",
     [](image_volume& vol) { put_be32(node_bytes(vol, first_leaf(vol)), hfs::node::ndFLink, 0); }, "linked forward"},
    {"first leaf linked back to itself",
     [](image_volume& vol) { put_be32(node_bytes(vol, first_leaf(vol)), hfs::node::ndBLink, uint32_t(first_leaf(vol))); },
     "linked back"},
    {"bitmap block cleared under the catalog",
     [](image_volume& vol) {
         // The first 16-bit field of the catalog's first extent record is the start block of its
         // first extent. Clearing that block's bit leaves the catalog on a block that the bitmap
         // calls free.
         unsigned first = get_be16(vol.mdb_bytes(), hfs::mdb::drCTExtRec);
         unsigned char* bitmap = reinterpret_cast<unsigned char*>(vol.image.data()) +
                                 get_be16(vol.mdb_bytes(), hfs::mdb::drVBMSt) * 512;
         // Bits are ordered from the most significant bit down. Block 10, for example, is byte 1
         // with mask 0x80 >> 2 = 0x20.
         bitmap[first / 8] &= uint8_t(~(0x80u >> (first % 8)));
     },
     "free in the bitmap"},
    {"a free block marked",
     [](image_volume& vol) {
         unsigned char* bitmap = reinterpret_cast<unsigned char*>(vol.image.data()) +
                                 get_be16(vol.mdb_bytes(), hfs::mdb::drVBMSt) * 512;
         unsigned block = 0;
         // This looks for the first block whose bit is clear. The limit drNmAlBlks - 1 keeps the
         // scan inside the bitmap even when every bit is set.
         while (block + 1 < vol.mdb16(hfs::mdb::drNmAlBlks) && (bitmap[block / 8] & (0x80u >> (block % 8))))
             ++block;
         bitmap[block / 8] |= uint8_t(0x80u >> (block % 8));
     },
     "to nothing"},
    {"map bit of a used node cleared",
     [](image_volume& vol) {
         // Node 0 is the header node. Its map record holds one bit per node in the same bit order
         // as the volume bitmap, so clearing the first leaf's bit marks a node in use as free.
         unsigned char* header = node_bytes(vol, 0);
         unsigned long node = first_leaf(vol);
         header[hfs::header::map_record + node / 8] &= uint8_t(~(0x80u >> (node % 8)));
     },
     "free in the map"},
    {"bthNRecs off by one",
     [](image_volume& vol) {
         unsigned char* header = node_bytes(vol, 0);
         // bthNRecs must equal the number of leaf records, so adding one makes the count disagree.
         put_be32(header, hfs::header::bthNRecs, get_be32(header, hfs::header::bthNRecs) + 1);
     },
     "leaf records"},
    {"two records of the first leaf swapped in the offsets table",
     [](image_volume& vol) {
         unsigned char* leaf = node_bytes(vol, first_leaf(vol));
         // Records 1 and 2 of the first leaf: the root's thread and a
         // folder's record, of different lengths; swapping their offsets
         // breaks order (or the offsets table).
         uint16_t a = get_be16(leaf, hfs::node::offset_slot(1)), b = get_be16(leaf, hfs::node::offset_slot(2));
         put_be16(leaf, hfs::node::offset_slot(1), b);
         put_be16(leaf, hfs::node::offset_slot(2), a);
     },
     "catalog"},
};

// The damages run one at a time, each on a fresh copy of the busy image.
TEST_F(VolumeCheckTest, EachDamageIsReported)
{
    for (const damage& d : damages) {
        image_volume vol;
        vol.image = *busy;
        ASSERT_TRUE(vol.mount());
        // The first mount lets the apply functions look up where nodes and the bitmap lie. The
        // second mount rereads the damaged bytes, and it must still succeed so the check has a
        // volume to report on.
        d.apply(vol);
        ASSERT_TRUE(vol.mount()) << d.what;
        std::vector<std::string> problems = run_volume_check(vol);
        EXPECT_TRUE(mentions(problems, d.expected)) << d.what << ":\n" << joined(problems);
    }
}

// The problems are records (kind, node, values) that front ends put into
// words of their own.
TEST_F(VolumeCheckTest, ProblemsNameTheNodeAndTheValues)
{
    image_volume vol;
    vol.image = *busy;
    ASSERT_TRUE(vol.mount());
    const unsigned long leaf = first_leaf(vol);
    // The first leaf's forward link must be non-zero beforehand, or writing 0 would change
    // nothing.
    const uint32_t next = get_be32(node_bytes(vol, leaf), hfs::node::ndFLink);
    ASSERT_NE(next, 0u);
    put_be32(node_bytes(vol, leaf), hfs::node::ndFLink, 0);
    ASSERT_TRUE(vol.mount());
    int found = 0;
    // Cutting the link must give exactly one forward_link_wrong record. It names the catalog tree,
    // the leaf's node number and level 1 (leaves are level 1). value is the 0 that was written and
    // expected is the link it replaced.
    for (const volume_problem& p : list_volume_problems(vol)) {
        if (p.kind != problem_kind::forward_link_wrong)
            continue;
        ++found;
        EXPECT_EQ(p.tree, btree::tree_kind::catalog);
        EXPECT_EQ(p.node, leaf);
        EXPECT_EQ(p.level, 1u);
        EXPECT_EQ(p.value, 0u);
        EXPECT_EQ(p.expected, next);
    }
    EXPECT_EQ(found, 1);
}

// The sentences tarvex-cli prints for problems of every part, which users'
// scripts match.
TEST(VolumeCheckWords, EachPartInItsSentence)
{
    // A catalog key (folder 2, "A\"b"): the quote shows as '?'.
    const std::vector<unsigned char> key = {9, 0, 0, 0, 0, 2, 3, 'A', '"', 'b'};
    using part = block_owner::part;
    struct sentence {
        volume_problem problem;
        const char* words;
    } cases[] = {
        {{.kind = problem_kind::block_shared,
          .block = 7,
          .owner = {part::data_fork, key},
          .other_owner = {part::extents_file}},
         "block 7 belongs to both the extents file and the data fork of (folder 2, \"A?b\")"},
        {{.kind = problem_kind::extent_after_unused, .record = 2, .owner = {part::resource_fork, key}},
         "the resource fork of (folder 2, \"A?b\"): extent 3 of an extent record is used after an unused one"},
        {{.kind = problem_kind::blocks_marked_unowned, .block = 5, .value = 5},
         "volume: block 5 is marked in the bitmap but belongs to nothing"},
        {{.kind = problem_kind::blocks_marked_unowned, .block = 5, .value = 9},
         "volume: blocks 5 to 9 are marked in the bitmap but belong to nothing"},
        {{.kind = problem_kind::node_kind_wrong, .tree = btree::tree_kind::extents, .node = 4, .value = 1, .expected = 255},
         "extents tree: node 4 has kind 1 where a leaf node (255) belongs"},
        {{.kind = problem_kind::extent_record_orphan,
          .tree = btree::tree_kind::extents,
          .key = {7, 0xFF, 0, 0, 0, 30, 0, 3}},
         "extents tree: record (file 30, resource fork, block 3) belongs to no file"},
        {{.kind = problem_kind::valence_wrong, .id = 16, .value = 2, .expected = 3, .key = key},
         "catalog: folder 16 (folder 2, \"A?b\") has valence 2 but holds 3 items"},
        {{.kind = problem_kind::more_problems, .count = 12}, "... and 12 more problems"},
        {{.kind = problem_kind::volume_beyond_device, .value = 2874, .expected = 58, .count = 2807},
         "volume: the device holds only 58 of the 2874 sectors the volume's blocks reach: its last 2807 allocation "
         "blocks are missing"},
        {{.kind = problem_kind::extent_beyond_device, .block = 40, .value = 600, .expected = 47,
          .owner = {part::data_fork, key}},
         "the data fork of (folder 2, \"A?b\"): the extent of 600 blocks at block 40 lies past the end of the device, "
         "which holds the first 47 blocks"},
    };
    // The comparison is exact because scripts match these sentences word for word.
    for (const sentence& c : cases)
        EXPECT_EQ(describe_problem(c.problem), c.words);
}

// Random bytes over the Master Directory Block, the bitmap, the tree
// headers and tree nodes: the check reports, and never crashes or hangs.
TEST_F(VolumeCheckTest, RandomDamageNeverCrashes)
{
    image_volume clean;
    clean.image = *busy;
    ASSERT_TRUE(clean.mount());
    // The layout is taken from an undamaged mount, so every damaged copy is hit in the same
    // places.
    const unsigned long catalog_start = clean.get_catalog_block(0);
    const unsigned long extents_start = clean.get_extent_block(0);
    const unsigned long catalog_nodes = get_be32(clean.catalog_header_bytes(), hfs::header::bthNNodes);
    // A fixed seed of 4 makes every run hit the same bytes.
    std::mt19937 random(4);
    int reported = 0, mounted = 0;
    for (int seed = 0; seed < 150; ++seed) {
        image_volume vol;
        vol.image = *busy;
        // Pick a region: MDB, bitmap, one of the tree headers, or a node.
        unsigned long sector;
        // seed % 5 cycles through the five regions, so each gets 30 of the 150 rounds. Case 2 hits
        // one of the first two sectors of the extents file, and case 4 hits any sector of the
        // catalog's nodes.
        switch (seed % 5) {
        case 0: sector = 2; break;
        case 1: sector = 3; break;
        case 2: sector = extents_start + random() % 2; break;
        case 3: sector = catalog_start; break;
        default: sector = catalog_start + random() % catalog_nodes; break;
        }
        // Each round overwrites between 1 and 8 random bytes within the one chosen sector.
        const int hits = 1 + int(random() % 8);
        for (int i = 0; i < hits; ++i)
            vol.image[sector * 512 + random() % 512] = char(random());
        // Damage that stops the mount is skipped. Only volumes that mount are checked.
        if (!vol.mount())
            continue;
        ++mounted;
        std::vector<std::string> problems = run_volume_check(vol);
        if (!problems.empty())
            ++reported;
        // The list is capped at volume_check_max_problems lines plus one "... and N more problems"
        // line.
        EXPECT_LE(problems.size(), volume_check_max_problems + 1);
        EXPECT_EQ(vol.writes.size(), 0u);
    }
    EXPECT_GT(mounted, 50);
    // More than a third of the mounted volumes must show a problem, so the damage really is
    // noticed.
    EXPECT_GT(reported, mounted / 3);
}

TEST(VolumeCheckUnmounted, SaysSo)
{
    image_volume vol;
    // A volume that was never mounted gives exactly one line.
    std::vector<std::string> problems = run_volume_check(vol);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "no volume is mounted");
}

} // namespace
