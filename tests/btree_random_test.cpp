// Random insertions and deletions straight on the trees, against a sorted
// set: records of every size (from 24 bytes to file records under 31-
// character names), trees growing to several levels and emptied again,
// checked node by node after every batch.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "support/btree_fixture.h"

using namespace btree_test;
using hfs_build::bytes;

namespace {

// Catalog names in the tree's order for plain ASCII: letters fold to upper
// case.
struct folded_less {
    // Compares by folding only 'a' to 'z' to upper case and then comparing bytes, so "abc" and
    // "ABC" are equal; the set then treats them as one name, which is the case the insert check
    // expects to get 0 for.
    bool operator()(const std::string& a, const std::string& b) const
    {
        auto fold = [](std::string s) {
            for (char& c : s)
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
            return s;
        };
        return fold(a) < fold(b);
    }
};

// Lengths run from 1 to 31, with 31 picked about one time in four. Names use only lower-case
// letters and digits, so every name sorts after "!".
std::string random_name(std::mt19937& random)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The full 31 characters come up often, so the largest keys appear in every batch.
    const unsigned length = random() % 4 == 0 ? 31 : 1 + random() % 31;
    std::string name;
    for (unsigned i = 0; i < length; ++i)
        name += chars[random() % (sizeof chars - 1)];
    return name;
}

// Leaf names in chain order, walking from bthFNode.
std::vector<std::string> leaf_walk(tree_volume& t)
{
    std::vector<std::string> names;
    // Follows the chain from the first leaf. The guard stops a cyclic chain after 5000 nodes, so a
    // cycle ends the walk and the later comparison fails instead of hanging.
    unsigned long node = t.header32(hfs::header::bthFNode);
    for (unsigned guard = 0; node != 0 && guard < 5000; ++guard) {
        const bytes n = t.catalog_node(node);
        for (const std::string& name : t.names(n))
            names.push_back(name);
        // The node's first four bytes are read as the next node's number, and 0 ends the walk.
        node = hfs_build::get32(n, 0);
    }
    return names;
}

class BtreeRandomTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(BtreeRandomTest, CatalogMatchesASortedSet)
{
    tree_volume t;
    t.layout.catalog_extents = {{8, 600}};
    t.layout.block_count = 2000;
    // The tree starts as one node holding the single record "!", which is the root, the first leaf
    // and the last leaf at depth 1.
    t.catalog[1] = hfs_build::make_node(0xFF, 1, 0, 0, {small("!")});
    t.depth = 1;
    t.root = t.first_leaf = t.last_leaf = 1;
    t.leaf_records = 1;
    ASSERT_TRUE(t.build());
    // "!" sorts before every generated name and is never removed, so the tree is never emptied.
    std::set<std::string, folded_less> model{"!"};
    std::mt19937 random(GetParam());
    unsigned max_depth = 1;
    // Grow, then shrink back to the one record.
    for (int phase = 0; phase < 2; ++phase) {
        for (int batch = 0; batch < 12; ++batch) {
            for (int i = 0; i < 100; ++i) {
                // Phase 0 inserts about three times in four; phase 1 removes about three times in
                // four.
                const bool grow = phase == 0 ? random() % 4 != 0 : random() % 4 == 0;
                // With only "!" left there is nothing to remove, so an insert is made instead.
                if (grow || model.size() <= 1) {
                    std::string name = random_name(random);
                    const bool exists = model.count(name) != 0;
                    // The data alternates between a file record and a thread record, so records of
                    // different sizes share nodes.
                    const bytes data = random() % 2 ? hfs_build::file_record(500 + i) : hfs_build::thread_record(0, "");
                    // insert_record gives 0 for a name the model already holds under the folded
                    // order, and -1 for a new one.
                    ASSERT_EQ(t.insert_record(name, data), exists ? 0 : -1) << name;
                    model.insert(name);
                } else {
                    auto it = model.begin();
                    // The offset 1 + r % (size - 1) skips the first element. With 5 names it picks
                    // one of positions 1 to 4, never "!".
                    std::advance(it, 1 + random() % (model.size() - 1));
                    ASSERT_EQ(t.remove(*it), -1) << *it;
                    model.erase(it);
                }
            }
            // Depth is sampled after each batch of 100, so the peak recorded is a batch-end depth.
            max_depth = std::max<unsigned>(max_depth, t.header16(hfs::header::bthDepth));
            ASSERT_EQ(t.problems(), "") << "phase " << phase << " batch " << batch;
            ASSERT_EQ(t.header32(hfs::header::bthNRecs), model.size());
            // The leaf chain must give every name in folded order, with the same count as the
            // header.
            ASSERT_EQ(leaf_walk(t), std::vector<std::string>(model.begin(), model.end()));
        }
        // Whatever phase 1 left is removed from the back, so the tree ends on "!" alone.
        if (phase == 1)
            while (model.size() > 1) {
                auto last = std::prev(model.end());
                ASSERT_EQ(t.remove(*last), -1) << *last;
                model.erase(last);
            }
    }
    EXPECT_GE(max_depth, 3u);
    EXPECT_EQ(t.problems(), "");
    EXPECT_EQ(t.header16(hfs::header::bthDepth), 1u);
    // Only two nodes stay in use: the header and the one leaf.
    EXPECT_EQ(t.header32(hfs::header::bthFree), t.header32(hfs::header::bthNNodes) - 2);
    EXPECT_TRUE(t.find("!"));
}

TEST_P(BtreeRandomTest, ExtentsTreeFillsAndEmpties)
{
    tree_volume t;
    t.layout.extents_extents = {{0, 40}};
    t.layout.catalog_extents = {{40, 16}};
    ASSERT_TRUE(t.build());
    std::mt19937 random(GetParam() + 100);
    // The model orders keys by tuple; key_of passes the byte field first to extent_key.
    std::set<std::tuple<uint32_t, uint8_t, uint16_t>> model;
    auto key_of = [](const std::tuple<uint32_t, uint8_t, uint16_t>& k) {
        ext_key key{};
        bytes b = hfs_build::extent_key(std::get<1>(k), std::get<0>(k), std::get<2>(k));
        // Only the first 8 bytes of the built key are copied into ext_key.
        std::memcpy(key.bytes, b.data(), 8);
        return key;
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 400; ++i) {
            // Keys use ids 16 to 55, a fork byte of 0xFF or 0, and starts 0 to 299, so duplicates
            // occur among the 400 draws.
            auto k = std::make_tuple(uint32_t(16 + random() % 40), uint8_t(random() % 2 ? 0xFF : 0),
                                     uint16_t(random() % 300));
            ext_key key = key_of(k);
            ext_rec rec{};
            // Returns 0 for a key already present and -1 for a new one; the record is all zeros.
            ASSERT_EQ(t.vol().insert_extent_node(&key, &rec), model.count(k) ? 0 : -1);
            model.insert(k);
            // Every 100 inserts the tree is checked; the false argument is passed to every
            // extents-tree check here.
            if (i % 100 == 99) {
                ASSERT_EQ(t.problems(false), "");
            }
        }
        EXPECT_GE(t.header16(hfs::header::bthDepth, false), 2u);
        std::vector<std::tuple<uint32_t, uint8_t, uint16_t>> order(model.begin(), model.end());
        // Deletion runs in an order shuffled with the same engine, so nodes empty in no set order.
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i = 0; i < order.size(); ++i) {
            ext_key key = key_of(order[i]);
            ASSERT_EQ(t.vol().delete_extent_node(&key), -1);
            model.erase(order[i]);
            if (i % 100 == 0) {
                ASSERT_EQ(t.problems(false), "");
            }
        }
        // Emptied, the tree has no root and every node but the header is free. The next round
        // rebuilds from this state.
        EXPECT_EQ(t.header32(hfs::header::bthRoot, false), 0u);
        EXPECT_EQ(t.header32(hfs::header::bthFree, false), t.header32(hfs::header::bthNNodes, false) - 1);
        EXPECT_EQ(t.problems(false), "");
    }
}

// Each test runs with seeds 1 and 2; the extents test adds 100 to its seed.
INSTANTIATE_TEST_SUITE_P(Seeds, BtreeRandomTest, ::testing::Values(1u, 2u));

} // namespace
