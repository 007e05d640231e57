// B*-tree insertion on trees laid out node by node: room and splits, the
// split point, index keys kept equal to their child's first key, new roots,
// linked index levels, counters, and refusals that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "support/btree_fixture.h"

using namespace btree_test;
using hfs_build::bytes;
using hfs_build::catalog_key;
using hfs_build::leaf_record;
using hfs_build::make_node;

namespace {

constexpr uint8_t leaf = 0xFF;
constexpr uint8_t index_node = 0x00;

// A one-leaf catalog (node 1 is the root and only leaf).
void one_leaf(tree_volume& t, const std::vector<bytes>& records)
{
    t.catalog[1] = make_node(leaf, 1, 0, 0, records);
    t.depth = 1;
    t.root = t.first_leaf = t.last_leaf = 1;
    t.leaf_records = uint32_t(records.size());
}

std::string name31(char c) { return std::string(31, c); }

// A 140-byte leaf record: a file record under a 31-character name.
bytes big(char c) { return leaf_record(catalog_key(100, name31(c)), hfs_build::file_record(200 + c)); }

// Room = need: the record goes in without a split; 2 bytes less: a split.
struct room_case {
    unsigned filler_size;
    bool splits;
};
void PrintTo(const room_case& c, std::ostream* out)
{
    *out << "filler of " << c.filler_size << " bytes" << (c.splits ? ", splits" : ", fits");
}
class RoomTest : public ::testing::TestWithParam<room_case> {};

TEST_P(RoomTest, SplitsOnlyWithoutRoom)
{
    tree_volume t;
    // A folder record under a 1-character name needs 8 + 70 = 78 bytes; the
    // room of a node with one record of S bytes is 508 - (14 + S) - 2.
    one_leaf(t, {filler(100, "m", GetParam().filler_size)});
    ASSERT_TRUE(t.build());
    const uint32_t free_before = t.header32(hfs::header::bthFree);
    bytes key = catalog_key(100, "z");
    cat_key k{};
    std::memcpy(k.bytes, key.data(), key.size());
    bytes folder = hfs_build::folder_record(300, 0);
    ASSERT_EQ(t.vol().insert_catalog_node(&k, reinterpret_cast<unsigned char*>(folder.data())), -1);
    if (GetParam().splits) {
        EXPECT_EQ(t.header16(hfs::header::bthDepth), 2u);
        EXPECT_EQ(t.header32(hfs::header::bthFree), free_before - 2);
    } else {
        EXPECT_EQ(t.header16(hfs::header::bthDepth), 1u);
        EXPECT_EQ(t.header32(hfs::header::bthFree), free_before);
        const bytes node = t.catalog_node(1);
        EXPECT_EQ(t.names(node), (std::vector<std::string>{"m", "z"}));
        // The records end exactly where the offsets table begins.
        EXPECT_EQ(hfs_build::get16(node, 510 - 4), 512u - 6);
    }
    EXPECT_EQ(t.header32(hfs::header::bthNRecs), 2u);
    EXPECT_EQ(t.problems(), "");
    EXPECT_TRUE(t.find("m") && t.find("z"));
}

INSTANTIATE_TEST_SUITE_P(Room, RoomTest, ::testing::Values(room_case{414, false}, room_case{416, true}));

// Records at offsets 14, 154 and 294: the first offset of 257 or more is
// record 2's, so records 0 and 1 stay and record 2 moves to the new node.
TEST(BtreeInsertTest, SplitAtFirstOffsetOf257)
{
    struct split_case {
        std::string name;
        std::vector<std::string> left, right;
    };
    for (const split_case& c : {split_case{"d", {name31('a'), name31('b')}, {name31('c'), "d"}},
                                split_case{"0", {"0", name31('a'), name31('b')}, {name31('c')}}}) {
        tree_volume t;
        one_leaf(t, {big('a'), big('b'), big('c')});
        ASSERT_TRUE(t.build());
        // A folder record: 78 bytes, more than the 68 left.
        ASSERT_EQ(t.insert_record(c.name, hfs_build::folder_record(300, 0)), -1) << c.name;
        // The new leaf is node 2 and the new root node 3.
        EXPECT_EQ(t.names(t.catalog_node(1)), c.left);
        EXPECT_EQ(t.names(t.catalog_node(2)), c.right);
        EXPECT_EQ(t.header32(hfs::header::bthRoot), 3u);
        EXPECT_EQ(t.header16(hfs::header::bthDepth), 2u);
        EXPECT_EQ(t.header32(hfs::header::bthFNode), 1u);
        EXPECT_EQ(t.header32(hfs::header::bthLNode), 2u);
        const bytes root = t.catalog_node(3);
        EXPECT_EQ(uint8_t(root[8]), index_node);
        EXPECT_EQ(uint8_t(root[9]), 2u);
        // The root's keys are its children's first keys.
        EXPECT_EQ(t.names(root), (std::vector<std::string>{c.left[0], c.right[0]}));
        EXPECT_EQ(t.child(root, 0), 1u);
        EXPECT_EQ(t.child(root, 1), 2u);
        EXPECT_EQ(t.problems(), "") << c.name;
    }
}

// A node whose first offset of 257 or more comes late: with the new
// 140-byte record counted in, the left half would hold 520 bytes. The split
// point moves so that neither node overflows.
TEST(BtreeInsertTest, SplitNeverOverflowsANode)
{
    std::vector<bytes> records;
    for (char c = 'a'; c <= 'j'; ++c)
        records.push_back(small(std::string(1, c)));
    records.push_back(filler(100, "k", 140));
    records.push_back(filler(100, "l", 70));
    for (const std::string& name : {std::string("b") + std::string(30, 'x'), std::string("0") + std::string(30, 'x'),
                                    std::string("k") + std::string(30, 'x'), std::string("z") + std::string(30, 'x')}) {
        tree_volume t;
        one_leaf(t, records);
        ASSERT_TRUE(t.build());
        bytes key = catalog_key(100, name);
        cat_key k{};
        std::memcpy(k.bytes, key.data(), key.size());
        bytes file = hfs_build::file_record(400);
        ASSERT_EQ(t.vol().insert_catalog_node(&k, reinterpret_cast<unsigned char*>(file.data())), -1) << name;
        EXPECT_EQ(t.problems(), "") << name;
        for (char c = 'a'; c <= 'l'; ++c)
            EXPECT_TRUE(t.find(std::string(1, c))) << c;
        EXPECT_TRUE(t.find(name));
        EXPECT_EQ(t.header32(hfs::header::bthNRecs), 13u);
    }
}

// Three levels: root 1 over index nodes 2 and 3; node 2 over leaves 4 and
// 5, node 3 over leaves 6 and 7. `exact` false gives node 3's key for leaf 7
// as "j" while the leaf begins with "k" (as a tree written without key
// rewrites could be).
void three_levels(tree_volume& t, bool exact = true)
{
    t.catalog[1] = make_node(index_node, 3, 0, 0, {index_entry("b", 2), index_entry("h", 3)});
    t.catalog[2] = make_node(index_node, 2, 3, 0, {index_entry("b", 4), index_entry("e", 5)});
    t.catalog[3] = make_node(index_node, 2, 0, 2, {index_entry("h", 6), index_entry(exact ? "k" : "j", 7)});
    t.catalog[4] = make_node(leaf, 1, 5, 0, {small("b"), small("c")});
    t.catalog[5] = make_node(leaf, 1, 6, 4, {small("e"), small("f")});
    t.catalog[6] = make_node(leaf, 1, 7, 5, {small("h"), small("i")});
    t.catalog[7] = make_node(leaf, 1, 0, 6, {small("k"), small("l")});
    t.depth = 3;
    t.root = 1;
    t.first_leaf = 4;
    t.last_leaf = 7;
    t.leaf_records = 8;
}

TEST(BtreeInsertTest, FirstKeyOfTreeRewritesIndexKeysOnEveryLevel)
{
    tree_volume t;
    three_levels(t);
    ASSERT_TRUE(t.build());
    ASSERT_EQ(t.problems(), "");
    ASSERT_EQ(t.insert("a"), -1);
    EXPECT_EQ(t.names(t.catalog_node(4)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(t.names(t.catalog_node(2)), (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(t.names(t.catalog_node(1)), (std::vector<std::string>{"a", "h"}));
    EXPECT_EQ(t.problems(), "");
}

TEST(BtreeInsertTest, IndexZeroOfALaterLeafRewritesOnlyItsParentKey)
{
    tree_volume t;
    three_levels(t, false);
    ASSERT_TRUE(t.build());
    // "jz" is above node 3's key "j" for leaf 7 and below the leaf's "k".
    ASSERT_EQ(t.insert("jz"), -1);
    EXPECT_EQ(t.names(t.catalog_node(7)), (std::vector<std::string>{"jz", "k", "l"}));
    EXPECT_EQ(t.names(t.catalog_node(3)), (std::vector<std::string>{"h", "jz"}));
    EXPECT_EQ(t.names(t.catalog_node(1)), (std::vector<std::string>{"b", "h"}));
    EXPECT_EQ(t.problems(), "");
}

// Many insertions in random order grow the tree to three levels and more;
// the tree stays sound, its index levels linked, every key findable.
TEST(BtreeInsertTest, GrowingTreeKeepsLinkedIndexLevels)
{
    tree_volume t;
    t.layout.catalog_extents = {{8, 400}};
    one_leaf(t, {small("!")});
    ASSERT_TRUE(t.build());
    std::mt19937 random(5);
    std::vector<std::string> names;
    for (int i = 0; i < 700; ++i)
        names.push_back(std::to_string(random() % 100000) + std::string(random() % 20, 'q'));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::shuffle(names.begin(), names.end(), random);
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(t.insert(names[i]), -1) << names[i];
        if (i % 100 == 0) {
            ASSERT_EQ(t.problems(), "") << "after " << i;
        }
    }
    EXPECT_GE(t.header16(hfs::header::bthDepth), 3u);
    EXPECT_EQ(t.problems(), "");
    EXPECT_EQ(t.header32(hfs::header::bthNRecs), names.size() + 1);
    for (const std::string& name : names)
        EXPECT_TRUE(t.find(name)) << name;
    // Index nodes of one level are chained like leaves: walk level 2.
    bytes root = t.catalog_node(t.header32(hfs::header::bthRoot));
    unsigned long node = t.child(root, 0);
    for (int level = t.header16(hfs::header::bthDepth) - 1; level > 2; --level)
        node = t.child(t.catalog_node(node), 0);
    unsigned count = 0;
    for (unsigned long previous = 0; node != 0 && count < 1000; ++count) {
        bytes n = t.catalog_node(node);
        EXPECT_EQ(uint8_t(n[9]), 2u);
        EXPECT_EQ(hfs_build::get32(n, 4), previous);
        previous = node;
        node = hfs_build::get32(n, 0);
    }
    EXPECT_GT(count, 1u);
}

TEST(BtreeInsertTest, CountersFollowTheRecordType)
{
    struct counter_case {
        const char* what;
        uint32_t parent;
        bytes data;
        int dirs, root_dirs, files, root_files;
    };
    const counter_case cases[] = {
        {"folder in the root", 2, hfs_build::folder_record(300, 0), 1, 1, 0, 0},
        {"folder elsewhere", 100, hfs_build::folder_record(300, 0), 1, 0, 0, 0},
        {"file in the root", 2, hfs_build::file_record(300), 0, 0, 1, 1},
        {"file elsewhere", 100, hfs_build::file_record(300), 0, 0, 1, 0},
        {"thread", 300, hfs_build::thread_record(2, "x"), 0, 0, 0, 0},
    };
    for (const counter_case& c : cases) {
        tree_volume t;
        one_leaf(t, {small("m")});
        ASSERT_TRUE(t.build());
        const unsigned char* mdb = t.vol().mdb_bytes();
        const uint32_t dirs = get_be32(mdb, hfs::mdb::drDirCnt), files = get_be32(mdb, hfs::mdb::drFilCnt);
        const uint16_t root_dirs = get_be16(mdb, hfs::mdb::drNmRtDirs), root_files = get_be16(mdb, hfs::mdb::drNmFls);
        bytes key = catalog_key(c.parent, c.parent == 300 ? "" : "new");
        cat_key k{};
        std::memcpy(k.bytes, key.data(), key.size());
        bytes data = c.data;
        ASSERT_EQ(t.vol().insert_catalog_node(&k, reinterpret_cast<unsigned char*>(data.data())), -1) << c.what;
        EXPECT_EQ(get_be32(mdb, hfs::mdb::drDirCnt), dirs + c.dirs) << c.what;
        EXPECT_EQ(get_be16(mdb, hfs::mdb::drNmRtDirs), root_dirs + c.root_dirs) << c.what;
        EXPECT_EQ(get_be32(mdb, hfs::mdb::drFilCnt), files + c.files) << c.what;
        EXPECT_EQ(get_be16(mdb, hfs::mdb::drNmFls), root_files + c.root_files) << c.what;
        EXPECT_EQ(t.header32(hfs::header::bthNRecs), 2u) << c.what;
    }
}

TEST(BtreeInsertTest, ExistingKeyIsRefusedAndNothingChanges)
{
    tree_volume t;
    one_leaf(t, {small("m"), small("n")});
    ASSERT_TRUE(t.build());
    const bytes before = t.vol().image;
    const bytes header(reinterpret_cast<const char*>(t.vol().catalog_header_bytes()), 512);
    EXPECT_EQ(t.insert("M"), 0); // the same key in other letter case
    EXPECT_EQ(t.vol().image, before);
    EXPECT_EQ(bytes(reinterpret_cast<const char*>(t.vol().catalog_header_bytes()), 512), header);
}

// A write that fails before any node that was already in the tree is
// rewritten leaves the tree and the header as they were: the nodes taken
// for the split go back.
TEST(BtreeInsertTest, FailedWriteChangesNothing)
{
    tree_volume t;
    one_leaf(t, {big('a'), big('b'), big('c')});
    ASSERT_TRUE(t.build());
    const bytes before = t.vol().image;
    const bytes header(reinterpret_cast<const char*>(t.vol().catalog_header_bytes()), 512);
    t.vol().fail_writes = true;
    EXPECT_EQ(t.insert_record("d", hfs_build::folder_record(300, 0)), 0);
    EXPECT_EQ(t.vol().image, before);
    EXPECT_EQ(bytes(reinterpret_cast<const char*>(t.vol().catalog_header_bytes()), 512), header);
    t.vol().fail_writes = false;
    EXPECT_EQ(t.insert_record("d", hfs_build::folder_record(300, 0)), -1);
    EXPECT_EQ(t.header16(hfs::header::bthDepth), 2u);
    EXPECT_EQ(t.problems(), "");
}

// A tree whose header chains map nodes: its node use is not all in the
// header map, so an insertion that needs a node is refused; one that fits
// in its leaf goes in.
TEST(BtreeInsertTest, TreeWithMapNodesRefusesToAllocate)
{
    tree_volume t;
    one_leaf(t, {big('a'), big('b'), big('c')});
    ASSERT_TRUE(t.build());
    t.vol().cat_header[hfs::node::ndFLink + 3] = 30; // a map node
    const bytes before = t.vol().image;
    EXPECT_EQ(t.insert_record("d", hfs_build::folder_record(300, 0)), 0);
    EXPECT_EQ(t.vol().image, before);
    EXPECT_EQ(t.insert("d"), -1); // 24 bytes still fit
}

TEST(BtreeInsertTest, EmptyExtentsTreeStartsAtNodeOne)
{
    tree_volume t;
    ASSERT_TRUE(t.build());
    const uint32_t free_before = t.header32(hfs::header::bthFree, false);
    ext_key key{};
    bytes k = hfs_build::extent_key(0, 40, 3);
    std::memcpy(key.bytes, k.data(), 8);
    ext_rec rec{};
    bytes r = hfs_build::extent_record({{100, 5}, {200, 2}});
    std::memcpy(rec.bytes, r.data(), 12);
    ASSERT_EQ(t.vol().insert_extent_node(&key, &rec), -1);
    EXPECT_EQ(t.header32(hfs::header::bthRoot, false), 1u);
    EXPECT_EQ(t.header32(hfs::header::bthFNode, false), 1u);
    EXPECT_EQ(t.header32(hfs::header::bthLNode, false), 1u);
    EXPECT_EQ(t.header16(hfs::header::bthDepth, false), 1u);
    EXPECT_EQ(t.header32(hfs::header::bthNRecs, false), 1u);
    EXPECT_EQ(t.header32(hfs::header::bthFree, false), free_before - 1);
    EXPECT_TRUE(t.map_bit(1, false));
    const bytes node = t.extents_node(1);
    EXPECT_EQ(uint8_t(node[8]), leaf);
    EXPECT_EQ(hfs_build::get16(node, 510), 14u);
    EXPECT_EQ(hfs_build::get16(node, 508), 34u);
    EXPECT_EQ(node.substr(14, 8), k);
    EXPECT_EQ(node.substr(22, 12), r);
    // The same key again is refused.
    EXPECT_EQ(t.vol().insert_extent_node(&key, &rec), 0);
    EXPECT_EQ(t.problems(false), "");
}

TEST(BtreeInsertTest, ExtentsTreeGrowsAndStaysSound)
{
    tree_volume t;
    t.layout.extents_extents = {{0, 8}};
    ASSERT_TRUE(t.build());
    // 8 nodes of 20-byte records: about 24 a leaf; 100 records need two
    // levels.
    for (unsigned i = 0; i < 100; ++i) {
        ext_key key{};
        bytes k = hfs_build::extent_key(i % 2 ? 0xFF : 0, 1000 + (i * 37) % 50, uint16_t(i));
        std::memcpy(key.bytes, k.data(), 8);
        ext_rec rec{};
        ASSERT_EQ(t.vol().insert_extent_node(&key, &rec), -1) << i;
    }
    EXPECT_EQ(t.header16(hfs::header::bthDepth, false), 2u);
    EXPECT_EQ(t.header32(hfs::header::bthNRecs, false), 100u);
    EXPECT_EQ(t.problems(false), "");
}

// A leaf whose records start two bytes after the node descriptor: a search
// reads it (it only follows the offsets), but no edit changes a node that is
// not packed as every node written here is, and the check calls it
// malformed.
TEST(BtreeInsertTest, ALeafNotPackedFromTheDescriptorIsReadButNotChanged)
{
    tree_volume t;
    bytes node = make_node(leaf, 1, 0, 0, {small("a"), small("c")});
    const unsigned count = hfs_build::get16(node, hfs::node::ndNRecs);
    const unsigned free_offset = hfs_build::get16(node, 510 - 2 * count);
    std::memmove(&node[16], &node[14], free_offset - 14);
    node[14] = node[15] = 0;
    for (unsigned i = 0; i <= count; ++i) {
        const unsigned slot = 510 - 2 * i;
        const unsigned offset = hfs_build::get16(node, slot) + 2;
        node[slot] = char(offset >> 8);
        node[slot + 1] = char(offset);
    }
    t.catalog[1] = node;
    t.depth = 1;
    t.root = t.first_leaf = t.last_leaf = 1;
    t.leaf_records = count;
    ASSERT_TRUE(t.build());
    EXPECT_TRUE(t.find("a") && t.find("c"));
    const bytes before = t.catalog_node(1);
    EXPECT_EQ(t.insert("b"), 0);
    EXPECT_EQ(t.remove("c"), 0);
    EXPECT_EQ(t.catalog_node(1), before);
    EXPECT_EQ(t.header32(hfs::header::bthNRecs), 2u);
    EXPECT_NE(t.problems().find("node 1 has records that are malformed"), std::string::npos) << t.problems();
}

} // namespace
