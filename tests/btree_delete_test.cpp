// B*-tree deletion on trees laid out node by node: emptied nodes unlinked
// and released, the leaf chain's ends, index keys rewritten, a root left
// with one child dropped, counters, the extents tree emptied and started
// again, and failures.
#include <gtest/gtest.h>

#include <cstring>

#include "support/btree_fixture.h"

using namespace btree_test;
using hfs_build::bytes;
using hfs_build::make_node;

namespace {

// Node kind bytes for make_node's first argument; the tests later read the same byte back at
// offset 8 of a node, so 0xFF marks a leaf and 0x00 an index node.
constexpr uint8_t leaf = 0xFF;
constexpr uint8_t index_node = 0x00;

// Root 1 over leaves 2, 3 and 4 (linked 2-3-4); leaf 3 holds one record.
void three_leaves(tree_volume& t, std::vector<std::string> middle = {"e"})
{
    // Each name in `middle` becomes one record of leaf 3; with the default {"e"} the leaf holds
    // one record, so removing it empties the leaf.
    std::vector<bytes> records;
    for (const std::string& name : middle)
        records.push_back(small(name));
    // The root's key for leaf 3 is `middle[0]`, so it equals that leaf's first key; `middle` must
    // not be empty or this read goes out of range.
    t.catalog[1] = make_node(index_node, 2, 0, 0, {index_entry("b", 2), index_entry(middle[0], 3), index_entry("h", 4)});
    // make_node takes kind, height, forward link, back link and records; the tests read the
    // forward link at byte 0 and the back link at byte 4.
    t.catalog[2] = make_node(leaf, 1, 3, 0, {small("b"), small("c")});
    t.catalog[3] = make_node(leaf, 1, 4, 2, records);
    t.catalog[4] = make_node(leaf, 1, 0, 3, {small("h"), small("i")});
    t.depth = 2;
    t.root = 1;
    t.first_leaf = 2;
    t.last_leaf = 4;
    // Leaves 2 and 4 hold two records each, so the default gives 4 + 1 = 5.
    t.leaf_records = uint32_t(4 + middle.size());
}

// Three levels: root 1 over index nodes 2 and 3; 2 over leaves 4 and 5, 3
// over leaves 6 and 7.
void three_levels(tree_volume& t)
{
    t.catalog[1] = make_node(index_node, 3, 0, 0, {index_entry("b", 2), index_entry("h", 3)});
    t.catalog[2] = make_node(index_node, 2, 3, 0, {index_entry("b", 4), index_entry("e", 5)});
    t.catalog[3] = make_node(index_node, 2, 0, 2, {index_entry("h", 6), index_entry("k", 7)});
    t.catalog[4] = make_node(leaf, 1, 5, 0, {small("b"), small("c")});
    t.catalog[5] = make_node(leaf, 1, 6, 4, {small("e"), small("f")});
    t.catalog[6] = make_node(leaf, 1, 7, 5, {small("h"), small("i")});
    t.catalog[7] = make_node(leaf, 1, 0, 6, {small("k")});
    t.depth = 3;
    t.root = 1;
    t.first_leaf = 4;
    t.last_leaf = 7;
    // 2 + 2 + 2 + 1 records across leaves 4 to 7.
    t.leaf_records = 7;
}

TEST(BtreeDeleteTest, MissingKeyChangesNothing)
{
    tree_volume t;
    three_leaves(t);
    ASSERT_TRUE(t.build());
    const bytes before = t.vol().image;
    const bytes header(reinterpret_cast<const char*>(t.vol().catalog_header_bytes()), 512);
    // remove returns 0 when nothing was deleted: "d" sorts between leaves 2 and 3 but is absent,
    // and "b" under parent 101 is a different key from the stored "b".
    EXPECT_EQ(t.remove("d"), 0);
    EXPECT_EQ(t.remove("b", 101), 0);
    // Comparing the whole image and the header block shows the misses wrote nothing at all, not
    // just no records.
    EXPECT_EQ(t.vol().image, before);
    EXPECT_EQ(bytes(reinterpret_cast<const char*>(t.vol().catalog_header_bytes()), 512), header);
}

TEST(BtreeDeleteTest, EmptiedLeafBetweenTwoNeighboursIsUnlinkedAndReleased)
{
    tree_volume t;
    three_leaves(t);
    ASSERT_TRUE(t.build());
    const uint32_t free_before = t.header32(hfs::header::bthFree);
    // A successful remove returns -1, not 0.
    ASSERT_EQ(t.remove("e"), -1);
    EXPECT_EQ(hfs_build::get32(t.catalog_node(2), 0), 4u); // 2 -> 4
    EXPECT_EQ(hfs_build::get32(t.catalog_node(4), 4), 2u); // 4 <- 2
    // The released node is zeroed on disk as well as cleared in the map.
    EXPECT_EQ(t.catalog_node(3), bytes(512, '\0'));
    EXPECT_FALSE(t.map_bit(3));
    EXPECT_EQ(t.header32(hfs::header::bthFree), free_before + 1);
    // The root's entry for node 3 is removed with the leaf.
    EXPECT_EQ(t.names(t.catalog_node(1)), (std::vector<std::string>{"b", "h"}));
    EXPECT_EQ(t.header32(hfs::header::bthNRecs), 4u);
    EXPECT_EQ(t.problems(), "");
}

// The first or last leaf emptied: the header's end of the chain moves.
TEST(BtreeDeleteTest, EmptiedEndLeafMovesTheChainEnd)
{
    struct end_case {
        std::string name;
        unsigned first, last;
    };
    // Emptying leaf 2 makes leaf 3 the first leaf; emptying leaf 4 makes leaf 3 the last.
    for (const end_case& c : {end_case{"b", 3, 4}, end_case{"h", 2, 3}}) {
        tree_volume t;
        three_leaves(t);
        // Make the end leaf hold the one record.
        if (c.name == "b")
            t.catalog[2] = make_node(leaf, 1, 3, 0, {small("b")});
        else
            t.catalog[4] = make_node(leaf, 1, 0, 3, {small("h")});
        // The end leaf now holds one record, so 1 + 1 + 2 = 4.
        t.leaf_records = 4;
        ASSERT_TRUE(t.build());
        ASSERT_EQ(t.remove(c.name), -1);
        EXPECT_EQ(t.header32(hfs::header::bthFNode), c.first) << c.name;
        EXPECT_EQ(t.header32(hfs::header::bthLNode), c.last) << c.name;
        EXPECT_EQ(t.problems(), "") << c.name;
    }
}

TEST(BtreeDeleteTest, FirstRecordOfALaterLeafRewritesOnlyItsParentKey)
{
    tree_volume t;
    three_levels(t);
    ASSERT_TRUE(t.build());
    // "e" is leaf 5's first record, so node 2's key for it becomes "f"; node 2's own first key "b"
    // is unchanged, so the root keeps it.
    ASSERT_EQ(t.remove("e"), -1);
    EXPECT_EQ(t.names(t.catalog_node(2)), (std::vector<std::string>{"b", "f"}));
    EXPECT_EQ(t.names(t.catalog_node(1)), (std::vector<std::string>{"b", "h"}));
    EXPECT_EQ(t.problems(), "");
}

TEST(BtreeDeleteTest, FirstRecordOfTheTreeRewritesEveryLevel)
{
    tree_volume t;
    three_levels(t);
    ASSERT_TRUE(t.build());
    // "b" is first in leaf 4, node 2 and the root, so "c" replaces it at both index levels.
    ASSERT_EQ(t.remove("b"), -1);
    EXPECT_EQ(t.names(t.catalog_node(2)), (std::vector<std::string>{"c", "e"}));
    EXPECT_EQ(t.names(t.catalog_node(1)), (std::vector<std::string>{"c", "h"}));
    EXPECT_EQ(t.problems(), "");
}

// Leaf 7 and its parent 3 both empty: both are released and unlinked, the
// root keeps one child and is dropped: node 2 becomes the root.
TEST(BtreeDeleteTest, EmptiedIndexNodeIsUnlinkedAndTheRootDropped)
{
    tree_volume t;
    three_levels(t);
    // Leaf 6 is taken out, leaf 5 is linked straight to 7, and node 3 points only at leaf 7 with
    // the matching key "k"; 2 + 2 + 1 = 5 records remain.
    t.catalog[3] = make_node(index_node, 2, 0, 2, {index_entry("k", 7)});
    t.catalog[1] = make_node(index_node, 3, 0, 0, {index_entry("b", 2), index_entry("k", 3)});
    t.catalog[5] = make_node(leaf, 1, 7, 4, {small("e"), small("f")});
    t.catalog[7] = make_node(leaf, 1, 0, 5, {small("k")});
    t.catalog.erase(6);
    t.leaf_records = 5;
    ASSERT_TRUE(t.build());
    // The hand-built tree must already be sound, so any problem found later comes from the delete.
    ASSERT_EQ(t.problems(), "");
    ASSERT_EQ(t.remove("k"), -1);
    EXPECT_EQ(t.header32(hfs::header::bthRoot), 2u);
    // Dropping the root lowers the depth from 3 to 2.
    EXPECT_EQ(t.header16(hfs::header::bthDepth), 2u);
    EXPECT_EQ(t.header32(hfs::header::bthLNode), 5u);
    for (unsigned n : {1u, 3u, 7u})
        EXPECT_FALSE(t.map_bit(n)) << n;
    const bytes two = t.catalog_node(2);
    // Node 2 was linked forward to node 3; once node 3 is released, that link is cleared.
    EXPECT_EQ(hfs_build::get32(two, 0), 0u); // no more right neighbour
    EXPECT_EQ(t.problems(), "");
    for (const char* name : {"b", "c", "e", "f"})
        EXPECT_TRUE(t.find(name)) << name;
}

TEST(BtreeDeleteTest, RootWithOneChildLeftIsDropped)
{
    tree_volume t;
    t.catalog[1] = make_node(index_node, 2, 0, 0, {index_entry("b", 2), index_entry("h", 3)});
    t.catalog[2] = make_node(leaf, 1, 3, 0, {small("b"), small("c")});
    t.catalog[3] = make_node(leaf, 1, 0, 2, {small("h")});
    t.depth = 2;
    t.root = 1;
    t.first_leaf = 2;
    t.last_leaf = 3;
    t.leaf_records = 3;
    ASSERT_TRUE(t.build());
    const uint32_t free_before = t.header32(hfs::header::bthFree);
    // Removing "h" empties leaf 3; the root is then left with one child, so it goes too and leaf 2
    // becomes the root, first and last leaf at depth 1.
    ASSERT_EQ(t.remove("h"), -1);
    EXPECT_EQ(t.header32(hfs::header::bthRoot), 2u);
    EXPECT_EQ(t.header16(hfs::header::bthDepth), 1u);
    EXPECT_EQ(t.header32(hfs::header::bthFNode), 2u);
    EXPECT_EQ(t.header32(hfs::header::bthLNode), 2u);
    // Two nodes come back: leaf 3 and the old root 1.
    EXPECT_EQ(t.header32(hfs::header::bthFree), free_before + 2);
    EXPECT_EQ(t.problems(), "");
    // It grows again from there.
    for (const char* name : {"d", "e", "f"})
        EXPECT_EQ(t.insert(name), -1);
    // Inserting after the collapse checks that the reshaped header and map still allow new nodes
    // and splits.
    EXPECT_EQ(t.problems(), "");
}

// Only the root is dropped for having one child; an index node below it stays with one record.
TEST(BtreeDeleteTest, IndexNodeLeftWithOneRecordBelowTheRootStays)
{
    tree_volume t;
    three_levels(t);
    ASSERT_TRUE(t.build());
    // Leaf 7 empties; node 3 keeps one record (leaf 6), the root keeps two.
    ASSERT_EQ(t.remove("k"), -1);
    EXPECT_EQ(t.header16(hfs::header::bthDepth), 3u);
    EXPECT_EQ(t.names(t.catalog_node(3)), (std::vector<std::string>{"h"}));
    EXPECT_EQ(t.problems(), "");
}

TEST(BtreeDeleteTest, CountersFollowTheRecordType)
{
    struct counter_case {
        const char* what;
        uint32_t parent;
        bytes data;
        int dirs, root_dirs, files, root_files;
    };
    // Parent 2 counts as the root folder, so only those cases change the root counters; a thread
    // record, keyed by the folder's ID with an empty name, changes no counter.
    const counter_case cases[] = {
        {"folder in the root", 2, hfs_build::folder_record(300, 0), 1, 1, 0, 0},
        {"folder elsewhere", 100, hfs_build::folder_record(300, 0), 1, 0, 0, 0},
        {"file in the root", 2, hfs_build::file_record(300), 0, 0, 1, 1},
        {"file elsewhere", 100, hfs_build::file_record(300), 0, 0, 1, 0},
        {"thread", 300, hfs_build::thread_record(2, "x"), 0, 0, 0, 0},
    };
    for (const counter_case& c : cases) {
        tree_volume t;
        const std::string name = c.parent == 300 ? "" : "old";
        // The extra "m" record keeps the leaf from emptying, so the record count goes from 2 to 1.
        t.catalog[1] = make_node(leaf, 1, 0, 0,
                                 {small("m", 1), hfs_build::leaf_record(hfs_build::catalog_key(c.parent, name), c.data)});
        t.depth = 1;
        t.root = t.first_leaf = t.last_leaf = 1;
        t.leaf_records = 2;
        ASSERT_TRUE(t.build());
        // The pointer reads the live master directory block, so the values read after remove show
        // its updates.
        const unsigned char* mdb = t.vol().mdb_bytes();
        const uint32_t dirs = get_be32(mdb, hfs::mdb::drDirCnt), files = get_be32(mdb, hfs::mdb::drFilCnt);
        const uint16_t root_dirs = get_be16(mdb, hfs::mdb::drNmRtDirs), root_files = get_be16(mdb, hfs::mdb::drNmFls);
        ASSERT_EQ(t.remove(name, c.parent), -1) << c.what;
        EXPECT_EQ(get_be32(mdb, hfs::mdb::drDirCnt), dirs - c.dirs) << c.what;
        // The subtraction is done in int, so it is cast back to 16 bits before comparing with the
        // stored field.
        EXPECT_EQ(get_be16(mdb, hfs::mdb::drNmRtDirs), uint16_t(root_dirs - c.root_dirs)) << c.what;
        EXPECT_EQ(get_be32(mdb, hfs::mdb::drFilCnt), files - c.files) << c.what;
        EXPECT_EQ(get_be16(mdb, hfs::mdb::drNmFls), uint16_t(root_files - c.root_files)) << c.what;
        EXPECT_EQ(t.header32(hfs::header::bthNRecs), 1u) << c.what;
    }
}

TEST(BtreeDeleteTest, FailedWriteIsReported)
{
    tree_volume t;
    three_leaves(t);
    ASSERT_TRUE(t.build());
    const uint32_t records = t.header32(hfs::header::bthNRecs);
    t.vol().fail_writes = true;
    // A failed write makes remove return 0, and the header's record count stays as it was.
    EXPECT_EQ(t.remove("e"), 0);
    EXPECT_EQ(t.header32(hfs::header::bthNRecs), records);
}

// The helper takes file, start and fork, and passes them to hfs_build::extent_key with the fork
// first; the key's first 8 bytes are copied.
ext_key extent_key(uint32_t file, uint16_t start, uint8_t fork = 0)
{
    ext_key key{};
    bytes k = hfs_build::extent_key(fork, file, start);
    std::memcpy(key.bytes, k.data(), 8);
    return key;
}

TEST(BtreeDeleteTest, LastExtentsRecordEmptiesTheTreeWhichStartsAgainAtNodeOne)
{
    tree_volume t;
    ASSERT_TRUE(t.build());
    // Passing false selects the extents tree's header instead of the catalog's.
    const uint32_t nodes = t.header32(hfs::header::bthNNodes, false);
    ext_rec rec{};
    for (uint16_t start : {10, 20, 30}) {
        ext_key key = extent_key(50, start);
        ASSERT_EQ(t.vol().insert_extent_node(&key, &rec), -1);
    }
    ext_key other = extent_key(50, 15);
    // Start block 15 lies between 10 and 20 but has no record, so nothing is deleted.
    EXPECT_EQ(t.vol().delete_extent_node(&other), 0); // no exact match
    // Deleting the middle, then the first, then the last record exercises each position before the
    // tree empties.
    for (uint16_t start : {20, 10, 30}) {
        ext_key key = extent_key(50, start);
        ASSERT_EQ(t.vol().delete_extent_node(&key), -1) << start;
        EXPECT_EQ(t.problems(false), "");
    }
    EXPECT_EQ(t.header32(hfs::header::bthRoot, false), 0u);
    EXPECT_EQ(t.header16(hfs::header::bthDepth, false), 0u);
    EXPECT_EQ(t.header32(hfs::header::bthNRecs, false), 0u);
    EXPECT_EQ(t.header32(hfs::header::bthFNode, false), 0u);
    EXPECT_EQ(t.header32(hfs::header::bthLNode, false), 0u);
    // Once the tree is empty, every node but the header node is free.
    EXPECT_EQ(t.header32(hfs::header::bthFree, false), nodes - 1);
    ext_key again = extent_key(60, 0, 0xFF);
    // The first insert into the emptied tree takes node 1 again as its root.
    ASSERT_EQ(t.vol().insert_extent_node(&again, &rec), -1);
    EXPECT_EQ(t.header32(hfs::header::bthRoot, false), 1u);
    EXPECT_EQ(t.problems(false), "");
}

// A write failure in the extents tree gives 0 too, so that a caller
// walking a file's records stops instead of finding the same one again.
TEST(BtreeDeleteTest, FailedExtentsWriteIsReported)
{
    tree_volume t;
    ASSERT_TRUE(t.build());
    ext_rec rec{};
    for (uint16_t start : {10, 20}) {
        ext_key key = extent_key(50, start);
        ASSERT_EQ(t.vol().insert_extent_node(&key, &rec), -1);
    }
    t.vol().fail_writes = true;
    ext_key key = extent_key(50, 10);
    // With two records the leaf does not empty, so the failure comes from rewriting the leaf
    // itself.
    EXPECT_EQ(t.vol().delete_extent_node(&key), 0);
}

} // namespace
