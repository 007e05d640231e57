// Key order of both trees: the Mac's catalog name order (compiled in from the
// name order table), catalog keys (parent ID first) and extents keys.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "classes/btree_node.h"
#include "classes/macvol.h"
#include "support/memory_volume.h"

namespace {

int compare_names(const std::string& a, const std::string& b)
{
    return compare_catalog_names(reinterpret_cast<const unsigned char*>(a.data()), unsigned(a.size()),
                                 reinterpret_cast<const unsigned char*>(b.data()), unsigned(b.size()));
}

int sign(int v) { return (v > 0) - (v < 0); }

// The table as the data file gives it (a copy of the project's name order
// data, committed with the tests).
std::array<int, 256> weights_from_file()
{
    std::array<int, 256> weights{};
    weights.fill(-1);
    std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/tests/fixtures/hfs-name-order.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string byte, weight;
        fields >> byte >> weight;
        weights[std::stoi(byte, nullptr, 16)] = std::stoi(weight, nullptr, 16);
    }
    return weights;
}

TEST(CatalogNameOrder, SingleBytesFollowTheWeightTable)
{
    const std::array<int, 256> weights = weights_from_file();
    for (int w : weights)
        ASSERT_GE(w, 0) << "the table must give all 256 bytes";
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(compare_names(std::string(1, char(a)), std::string(1, char(b))), sign(weights[a] - weights[b]))
                << std::hex << a << " vs " << b;
}

struct order_case {
    const char* a;
    const char* b;
    int expected;
};

class CatalogNameCases : public testing::TestWithParam<order_case> {};

TEST_P(CatalogNameCases, ComparesAsTheMacDoes)
{
    const order_case& c = GetParam();
    EXPECT_EQ(compare_names(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_names(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogNameCases,
    testing::Values(
        // Case does not matter; equal names are the same key.
        order_case{"ReadMe", "README", 0}, order_case{"readme", "ReadMe", 0}, order_case{"", "", 0},
        // A leading part sorts first.
        order_case{"Read", "ReadMe", -1}, order_case{"", "a", -1},
        // 0x61 'a' is compared as 'A', so a < Z < _ ; [ and ` have places of their own.
        order_case{"a", "Z", -1}, order_case{"Z", "_", -1}, order_case{"a", "_", -1}, order_case{"Z", "[", -1},
        order_case{"[", "_", -1}, order_case{"a", "`", -1}, order_case{"`", "b", -1}, order_case{"1", "a", -1}, order_case{" ", "!", -1},
        // Accented letters sit just after their base letter, before the next one,
        // the same in both cases: e < \x8E (e acute) < f; U < \x86 (U umlaut) < V;
        // o < \xBF (o slash) < p.
        order_case{"e", "\x8E", -1}, order_case{"\x8E", "f", -1}, order_case{"\x83", "\x8E", 0},
        order_case{"U", "\x86", -1}, order_case{"\x86", "V", -1}, order_case{"\x86", "\x9F", 0},
        order_case{"o", "\xBF", -1}, order_case{"\xBF", "p", -1}, order_case{"\xAF", "\xBF", 0},
        // The first differing weight decides, whatever the lengths.
        order_case{"ab", "b", -1}, order_case{"\x8E" "z", "f", -1}));

TEST(CatalogKeyOrder, ParentIdComesFirstAndUnsigned)
{
    using hfs_build::catalog_key;
    const auto key17 = catalog_key(17, "zzzz");
    const auto name = reinterpret_cast<const unsigned char*>("aaaa");
    EXPECT_EQ(btree::compare_catalog_key(reinterpret_cast<const unsigned char*>(key17.data()), 18, name, 4), -1);
    const auto key_high = catalog_key(0x80000000u, "a");
    EXPECT_EQ(btree::compare_catalog_key(reinterpret_cast<const unsigned char*>(key_high.data()), 17, name, 1), 1);
    // The empty name (a thread record's key) sorts first under its parent.
    const auto thread = catalog_key(20, "");
    EXPECT_EQ(btree::compare_catalog_key(reinterpret_cast<const unsigned char*>(thread.data()), 20,
                                         reinterpret_cast<const unsigned char*>("\x01"), 1),
              -1);
    // Index keys (37, padded) compare by their name length, not the padding.
    const auto index_key = catalog_key(20, "Ab", true);
    EXPECT_EQ(btree::compare_catalog_key(reinterpret_cast<const unsigned char*>(index_key.data()), 20,
                                         reinterpret_cast<const unsigned char*>("aB"), 2),
              0);
}

TEST(ExtentKeyOrder, FileThenForkThenStartBlock)
{
    using hfs_build::extent_key;
    struct {
        uint8_t fork;
        uint32_t file;
        uint16_t start;
        int expected; // record key (resource fork of file 20 at block 5) vs this one
    } cases[] = {
        {0x00, 20, 0, 1},      {0x00, 20, 9000, 1}, {0xFF, 20, 4, 1}, {0xFF, 20, 5, 0},
        {0xFF, 20, 6, -1},     {0x00, 21, 0, -1},   {0x00, 19, 0xFFFF, 1},
        {0x00, 0x80000000u, 0, -1},
    };
    const auto key = extent_key(0xFF, 20, 5);
    for (const auto& c : cases)
        EXPECT_EQ(btree::compare_extent_key(reinterpret_cast<const unsigned char*>(key.data()), c.fork, c.file, c.start),
                  c.expected)
            << int(c.fork) << " " << c.file << " " << c.start;
}

TEST(RecordLayout, DataFollowsTheKeyAtAnEvenOffset)
{
    // Seven-character name: ckrKeyLen 13, data 14 bytes after the key's start;
    // eight characters: 14 and 16.
    EXPECT_EQ(hfs_build::catalog_key(2, "Seven77")[0], 13);
    EXPECT_EQ(btree::key_span(13), 14u);
    EXPECT_EQ(hfs_build::catalog_key(2, "Eight888")[0], 14);
    EXPECT_EQ(btree::key_span(14), 16u);
    EXPECT_EQ(btree::key_span(37), 38u);
    EXPECT_EQ(btree::key_span(7), 8u);
    // A thread record for a seven-character name takes 15 + 7 bytes.
    const auto thread = hfs_build::thread_record(2, "Seven77");
    EXPECT_EQ(btree::catalog_data_length(reinterpret_cast<const unsigned char*>(thread.data())), 22u);
    EXPECT_EQ(btree::catalog_data_length(reinterpret_cast<const unsigned char*>(hfs_build::folder_record(5, 0).data())),
              70u);
    EXPECT_EQ(btree::catalog_data_length(reinterpret_cast<const unsigned char*>(hfs_build::file_record(5).data())),
              102u);
    const unsigned char file_thread[1] = {4};
    EXPECT_EQ(btree::catalog_data_length(file_thread), 0u);
}

TEST(ByteOrder, SwapsAndRoundTrips)
{
    EXPECT_EQ(mac_uint(0x1234), 0x3412);
    EXPECT_EQ(mac_ulong(0x12345678u), 0x78563412u);
    EXPECT_EQ(mac_int(int16_t(0x80FF)), int16_t(0xFF80));
    EXPECT_EQ(mac_long(int32_t(0x80000001)), int32_t(0x01000080));
    for (uint32_t v : {0u, 1u, 0xFFFFFFFFu, 0xDEADBEEFu})
        EXPECT_EQ(mac_ulong(mac_ulong(v)), v);
}

} // namespace
