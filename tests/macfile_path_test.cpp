// The file layer's current folder, path resolution, path splitting, folder
// listings and time stamps, on volumes made by hformat / hmkdir / hcopy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/hfs_tools.h"
#include "support/macfile_image.h"

using namespace macfile_test;

namespace {

// Tests the file layer's path handling on one volume that hfs commands build once for the whole
// suite and that each test loads fresh into an image_volume. Paths are colon-separated: a leading
// colon starts at the current folder, otherwise resolution starts at the root, and each extra
// colon climbs one folder. mac_parse_pathname resolves a path to a folder ID, mac_chdir sets the
// current folder, filename_to_name_and_dir splits off the last component, and mac_first_dir /
// mac_next_dir walk a folder's records in catalog order. MacTime checks that get_mac_time gives
// local seconds since 1904 in big-endian byte order.
const std::string long31 = "abcdefghijklmnopqrstuvwxyz01234";          // 31 characters
// One character over the 31 that long31 shows is accepted, so it never resolves.
const std::string long32 = "abcdefghijklmnopqrstuvwxyz012345";         // 32 characters

// Root: A (folder), F (file); A: B (folder), G (file); A:B: C (folder, empty);
// a folder with a 31-character name; Many: 60 files.
class MacPathTest : public ::testing::Test {
protected:
    // Builds the image once; the static pointers keep it and its directory alive until
    // TearDownTestSuite.
    static void SetUpTestSuite()
    {
        dir = new hfs_tools::temp_dir;
        hfs_tools::hfs_image img(*dir, "paths.img");
        ASSERT_TRUE(img.create(1440 * 1024, "Paths"));
        for (const char* folder : {":A", ":A:B", ":A:B:C", ":Many", ":Empty"})
            ASSERT_TRUE(img.mkdir(folder));
        ASSERT_TRUE(img.mkdir(":" + long31));
        ASSERT_TRUE(img.put_file(":F", "root file"));
        ASSERT_TRUE(img.put_file(":A:G", "file in A"));
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(img.put_file(":Many:item" + std::to_string(100 + i), "x"));
        // img.list's order for Many is the reference for the catalog-order test.
        expected_many = new std::vector<std::string>(img.list(":Many"));
        img.unmount();
        image_path = new std::string(img.path());
    }
    static void TearDownTestSuite()
    {
        delete expected_many;
        delete image_path;
        delete dir;
    }

    void SetUp() override
    {
        // Every test loads a fresh copy, so current-folder changes never carry over between tests.
        ASSERT_TRUE(vol.load(*image_path));
        ASSERT_TRUE(vol.mount());
        // Folder ID 2 is the root, and the IDs of A, B and C must be above it.
        id_a = folder_id(2, "A");
        id_b = folder_id(id_a, "B");
        id_c = folder_id(id_b, "C");
        ASSERT_GT(id_a, 2u);
        ASSERT_GT(id_b, 2u);
        ASSERT_GT(id_c, 2u);
    }

    unsigned long folder_id(unsigned long parent, std::string name)
    {
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        unsigned long id = 0;
        // data[0] is the record type; only 1 counts as a folder here, and its folder ID is then
        // read big-endian.
        if (vol.find_catalog_node(parent, mac_path(name), key, data) == 0 && data && data[0] == 1)
            id = get_be32(data, hfs::dir::dirDirID);
        delete key;
        delete[] data;
        return id;
    }

    unsigned long parse(std::string path) { return vol.mac_parse_pathname(mac_path(path)); }

    std::vector<std::string> listing(std::vector<int>* types = nullptr)
    {
        std::vector<std::string> names;
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        for (int r = vol.mac_first_dir(key, data); r != 0; r = vol.mac_next_dir(key, data)) {
            // The name is built from the key's bytes and its length byte, so it need not be
            // terminated.
            names.emplace_back(reinterpret_cast<char*>(key->bytes + hfs::catkey::ckrCName),
                               key->bytes[hfs::catkey::name_length]);
            if (types)
                types->push_back(data ? data[0] : -1);
            delete key;
            delete[] data;
        }
        // After the last record, both out-pointers are expected back as null.
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(data, nullptr);
        return names;
    }

    static hfs_tools::temp_dir* dir;
    static std::string* image_path;
    static std::vector<std::string>* expected_many;
    image_volume vol;
    unsigned long id_a = 0, id_b = 0, id_c = 0;
};

hfs_tools::temp_dir* MacPathTest::dir;
std::string* MacPathTest::image_path;
std::vector<std::string>* MacPathTest::expected_many;

TEST_F(MacPathTest, EmptyPathIsTheRootWithoutALookup)
{
    vol.set_current_folder(id_b);
    vol.clear_logs();
    // vol.reads logs catalog reads, and the empty path must reach the root with none.
    EXPECT_EQ(parse(""), 2u);
    EXPECT_TRUE(vol.reads.empty());
}

TEST_F(MacPathTest, ResolvesEachComponentInTurn)
{
    struct {
        const char* current; // folder to start in: "root", "A", "B"
        std::string path;
        const char* expected; // "root", "A", "B", "C", "parent of root", "none"
    } cases[] = {
        {"root", "A", "A"},          {"root", ":A", "A"},        {"root", "A:B", "B"},
        {"root", "A:B:", "B"},       {"root", "A:B:C", "C"},     {"root", "a:b:c", "C"},
        {"B", "A:B", "B"},           {"A", ":B", "B"},           {"A", ":B:C", "C"},
        {"A", "::", "root"},         {"B", "::", "A"},           {"C", ":::", "A"},
        {"C", "::::", "root"},       {"A", ":B::", "A"},         {"root", "A:B::", "A"},
        {"root", "A::A:B", "B"},     {"B", ":", "B"},            {"root", "::", "parent of root"},
        {"root", "F", "none"},       {"root", "A:G", "none"},    {"root", "A:G:", "none"},
        {"root", "A:Nope", "none"},  {"root", "Nope:B", "none"}, {"A", ":Nope", "none"},
        {"root", long31, "long"},    {"root", long32, "none"},   {"root", "A:" + long32 + ":B", "none"},
    };
    // In the expected values, 1 is the parent of root ("::" from the root) and 0 is no folder: a
    // file, a missing name or a 32-character component. Names match regardless of case.
    for (auto& c : cases) {
        std::string start = c.current;
        vol.set_current_folder(start == "root" ? 2 : start == "A" ? id_a : start == "B" ? id_b : id_c);
        std::string want = c.expected;
        unsigned long expected = want == "root" ? 2 : want == "A" ? id_a : want == "B" ? id_b : want == "C" ? id_c
                               : want == "parent of root" ? 1 : want == "long" ? folder_id(2, long31) : 0;
        EXPECT_EQ(parse(c.path), expected) << "path \"" << c.path << "\" from " << c.current;
    }
}

TEST_F(MacPathTest, OverlongComponentIsRefusedWithoutOverrun)
{
    // Far longer than any buffer for a name: resolution just fails.
    std::string huge(5000, 'x');
    EXPECT_EQ(parse(huge), 0u);
    EXPECT_EQ(parse(":" + huge), 0u);
    EXPECT_EQ(parse("A:" + huge + ":"), 0u);
    unsigned char name[32];
    unsigned long folder = 99;
    std::string path = "A:" + huge + ":leaf";
    // The split still returns the last component even though its folder part cannot resolve,
    // giving 0 as the folder.
    vol.filename_to_name_and_dir(mac_path(path), name, folder);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "leaf");
    EXPECT_EQ(folder, 0u);
}

TEST_F(MacPathTest, ChangingFolderFallsBackToTheRoot)
{
    struct {
        unsigned long start;
        std::string path;
        unsigned long expected;
    } cases[] = {
        {2, ":A", 0 /* A */}, {0 /* A */, "::", 2}, {2, "::", 2},          {2, ":F", 2},
        {0 /* A */, ":G", 2}, {0 /* A */, ":Nope", 2}, {0 /* A */, "", 2}, {0 /* A */, ":B", 1 /* B */},
    };
    // Here 0 stands for A and 1 for B. mac_chdir returns -1 every time, and a target that is a
    // file, is missing or is the empty path leaves the root current.
    for (auto& c : cases) {
        vol.set_current_folder(c.start ? c.start : id_a);
        unsigned long expected = c.expected == 0 ? id_a : c.expected == 1 ? id_b : c.expected;
        EXPECT_EQ(vol.mac_chdir(mac_path(c.path)), -1);
        EXPECT_EQ(vol.mac_get_dir(), expected) << c.path;
    }
}

TEST_F(MacPathTest, SplitsPathsIntoFolderAndName)
{
    vol.set_current_folder(id_b);
    std::string forty(40, 'N');
    struct {
        std::string path;
        std::string name;
        unsigned long folder; // 0 = none, 1 = current (B)
    } cases[] = {
        {"name", "name", 2},
        {":name", "name", 1},
        {":", "", 1},
        {forty, std::string(31, 'N'), 2},
        {":" + forty, std::string(31, 'N'), 1},
        {"A:B:file", "file", id_b},
        {"A:file", "file", id_a},
        {"::x", "x", id_a},
        {":::x", "x", 2},
        {":C:x", "x", id_c},
        {"A:Nope:x", "x", 0},
        {"A:B:", "", id_b},
    };
    // Forty-character names are cut to 31, and a trailing colon gives an empty name with the
    // folder before it. In the table, 1 is the current folder B and 0 means the folder part did
    // not resolve.
    for (auto& c : cases) {
        unsigned char name[40];
        // 0xEE and 12345 expose any output the split leaves unwritten.
        std::memset(name, 0xEE, sizeof name);
        unsigned long folder = 12345;
        vol.filename_to_name_and_dir(mac_path(c.path), name, folder);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), c.name) << c.path;
        EXPECT_EQ(folder, c.folder == 1 ? id_b : c.folder) << c.path;
        // Nothing is written past the name's terminator.
        EXPECT_EQ(name[32], 0xEE) << c.path;
    }
}

TEST_F(MacPathTest, ListsAFolderInCatalogOrderStartingWithItsThread)
{
    std::string many = ":Many";
    vol.mac_chdir(mac_path(many));
    std::vector<int> types;
    auto names = listing(&types);
    // One more than the files, because the first record is the folder's thread with an empty name.
    ASSERT_EQ(names.size(), expected_many->size() + 1);
    EXPECT_EQ(names[0], "");
    EXPECT_EQ(types[0], hfs::cdr::folder_thread_type);
    for (std::size_t i = 0; i < expected_many->size(); ++i) {
        EXPECT_EQ(names[i + 1], (*expected_many)[i]);
        EXPECT_EQ(types[i + 1], hfs::cdr::file_type);
    }
}

TEST_F(MacPathTest, ListsRootFolderAndEmptyFolder)
{
    std::string root = "";
    vol.mac_chdir(mac_path(root));
    std::vector<int> types;
    auto names = listing(&types);
    std::vector<std::string> expected = {"", "A", "Empty", "F", "Many", long31};
    // After the thread, entries follow catalog name order, so the expected list is sorted with the
    // same comparison.
    std::sort(expected.begin() + 1, expected.end(), [](const std::string& a, const std::string& b) {
        return compare_catalog_names(reinterpret_cast<const unsigned char*>(a.data()), unsigned(a.size()),
                                     reinterpret_cast<const unsigned char*>(b.data()), unsigned(b.size())) < 0;
    });
    EXPECT_EQ(names, expected);

    std::string empty = ":Empty";
    vol.mac_chdir(mac_path(empty));
    types.clear();
    names = listing(&types);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(types[0], hfs::cdr::folder_thread_type);
}

TEST_F(MacPathTest, ListingOfAFolderMissingFromTheCatalogGivesNothing)
{
    vol.set_current_folder(0x7FFFFFF0);
    // Non-null starting values show that the call clears both out-pointers when the folder is not
    // found.
    cat_key* key = reinterpret_cast<cat_key*>(1);
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(vol.mac_first_dir(key, data), 0);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(data, nullptr);
}

// HFS dates count local seconds from 1 January 1904. A zone four hours
// behind UTC gives the classic offset 2,082,830,400 for the Unix epoch.
struct time_zone_case {
    const char* tz;
    unsigned long offset;
};

class MacTime : public ::testing::TestWithParam<time_zone_case> {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        had_tz = old != nullptr;
        if (had_tz)
            saved_tz = old;
    }
    void TearDown() override
    {
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        // tzset makes the C library reread TZ, so later tests see the restored zone.
        tzset();
    }
    bool had_tz = false;
    std::string saved_tz;
};

TEST_P(MacTime, IsLocalTimeInDiskOrder)
{
    setenv("TZ", GetParam().tz, 1);
    tzset();
    image_volume vol;
    // Reading the clock before and after brackets the stamp even if a second ticks in between.
    const unsigned long before = (unsigned long)std::time(nullptr);
    const uint32_t stamp = uint32_t(vol.get_mac_time());
    const unsigned long after = (unsigned long)std::time(nullptr);
    unsigned char bytes[4];
    // The stamp's bytes are read big-endian exactly as they sit in memory, so get_mac_time must
    // already return them in disk order.
    std::memcpy(bytes, &stamp, 4);
    const uint32_t date = get_be32(bytes, 0);
    EXPECT_GE(date, uint32_t(before + GetParam().offset));
    EXPECT_LE(date, uint32_t(after + GetParam().offset));
}

// "ABC-9" is nine hours east of UTC, adding 9 * 3600 = 32400 seconds to the UTC offset of
// 2082844800.
INSTANTIATE_TEST_SUITE_P(Zones, MacTime,
                         ::testing::Values(time_zone_case{"UTC0", 2082844800ul},
                                           time_zone_case{"XYZ4", 2082830400ul},
                                           time_zone_case{"ABC-9", 2082844800ul + 9 * 3600}));

} // namespace
