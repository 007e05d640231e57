// Volumes filled until nothing more fits: an hformat-made 800K volume gets
// a folder and a small file at a time until a new folder is refused. The
// refusal must name the real cause ("the volume is full", or "the catalog
// is full" when blocks are free but the catalog file can take no further
// extent), change nothing on the volume, and leave it checking clean for
// our check, the independent checker and hfsutils; folders removed make
// room again.
#include <gtest/gtest.h>

#include "support/hfs_tools.h"
#include "support/lines.h"
#include "support/macfile_image.h"
#include "transfer/check_report.h"
#include "transfer/room_words.h"

namespace {

using macfile_test::image_volume;
using macfile_test::mac_path;

struct full_case {
    const char* what;
    // drCTClpSiz and drXTClpSiz in allocation blocks (0: hformat's own).
    unsigned tree_clump_blocks;
    // Data bytes of the file made after each folder (0: none).
    std::size_t file_bytes;
    const char* words;
};

void PrintTo(const full_case& c, std::ostream* out) { *out << c.what; }

// The 800K volume as hformat makes it, with the tree clumps changed.
bool make_image(const hfs_tools::temp_dir& dir, unsigned tree_clump_blocks, std::string& image)
{
    hfs_tools::hfs_image img(dir, "full.img");
    if (!img.create(819200, "Full"))
        return false;
    img.unmount();
    image = hfs_tools::read_file(img.path());
    if (image.size() != 819200)
        return false;
    if (tree_clump_blocks != 0) {
        auto* mdb = reinterpret_cast<unsigned char*>(image.data()) + 1024;
        const uint32_t clump = get_be32(mdb, hfs::mdb::drAlBlkSiz) * tree_clump_blocks;
        put_be32(mdb, hfs::mdb::drCTClpSiz, clump);
        put_be32(mdb, hfs::mdb::drXTClpSiz, clump);
    }
    return true;
}

std::string folder_name(int i) { return "Folder " + std::to_string(i) + " with a long name"; }

class VolumeFullTest : public ::testing::TestWithParam<full_case> {};

TEST_P(VolumeFullTest, FilledUntilRefusedSaysWhyAndChecksClean)
{
    const full_case& c = GetParam();
    if (!hfs_tools::hfsutils_available())
        GTEST_SKIP() << "hfsutils not installed";
    hfs_tools::temp_dir dir;
    image_volume vol;
    ASSERT_TRUE(make_image(dir, c.tree_clump_blocks, vol.image));
    ASSERT_TRUE(vol.mount());

    int folders = 0;
    bool files_fit = c.file_bytes != 0;
    std::string before;
    int refused = 0;
    for (int i = 0; i < 5000; ++i) {
        before = vol.image;
        std::string name = folder_name(i);
        const int result = vol.mac_mkdir(mac_path(name));
        if (result != mac_results::ok) {
            refused = result;
            break;
        }
        ++folders;
        if (!files_fit)
            continue;
        // A small file after each folder takes the blocks after the
        // catalog's end, so the catalog's next clump lies elsewhere.
        mac_file_info* file = nullptr;
        std::string path = "f" + std::to_string(i);
        ASSERT_EQ(vol.mac_open(mac_path(path), open_flags::write | open_flags::create, file), 0) << path;
        const long written = macfile_test::write_whole_fork(vol, file, false, hfs_tools::pattern_bytes(c.file_bytes, i));
        ASSERT_EQ(vol.mac_close(file), 0) << path;
        if (written != 0) {
            ASSERT_EQ(written, mac_results::volume_full) << path;
            files_fit = false;
        }
    }
    ASSERT_NE(refused, 0) << "5000 folders fitted";
    EXPECT_EQ(refused, mac_results::invalid);
    const char* words = catalog_room_words(vol);
    ASSERT_NE(words, nullptr) << "refused after " << folders << " folders without a reason";
    EXPECT_STREQ(words, c.words) << "after " << folders << " folders";
    // Nothing of the refused folder is on the volume. Only drNxtCNID may
    // have moved on: the folder's ID is taken before its records are
    // inserted, and an ID left unused is harmless.
    const std::size_t next_id = 1024 + hfs::mdb::drNxtCNID;
    EXPECT_TRUE(vol.image.compare(0, next_id, before, 0, next_id) == 0 &&
                vol.image.compare(next_id + 4, std::string::npos, before, next_id + 4, std::string::npos) == 0)
        << "the refused folder changed the volume";
    std::printf("%s: %d folders, then %s; %u catalog nodes, %u extents records\n", c.what, folders, words,
                unsigned(get_be32(vol.catalog_header_bytes(), hfs::header::bthNNodes)),
                unsigned(get_be32(vol.extents_header_bytes(), hfs::header::bthNRecs)));

    // Clean for every checker, and hfsutils sees every folder.
    EXPECT_EQ(joined(run_volume_check(vol)), "");
    EXPECT_EQ(macfile_test::check_volume(vol), "");
    ASSERT_TRUE(vol.save(dir.file("full.img")));
    const std::string checker = std::string(TARVEX_SOURCE_DIR) + "/tests/support/hfs_check.py";
    hfs_tools::command_result r =
        hfs_tools::run("python3 " + hfs_tools::quote(checker) + " " + hfs_tools::quote(dir.file("full.img")), dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    r = hfs_tools::run("hmount " + hfs_tools::quote(dir.file("full.img")) +
                           " >/dev/null && hls -1 : | grep -c '^Folder '; s=$?; humount; exit $s",
                       dir.path());
    EXPECT_EQ(r.output, std::to_string(folders) + "\n") << r.errors;

    // Folders removed free catalog nodes: a new folder fits again. (One
    // alone may not do: a change needs free nodes for the splits it might
    // make, not just room in one leaf.)
    int removed = 0;
    std::string again = "Again";
    while (vol.mac_mkdir(mac_path(again)) != 0 && removed < 60) {
        std::string name = folder_name(folders - 1 - removed++);
        ASSERT_EQ(vol.mac_rmdir(mac_path(name)), 0) << name;
    }
    EXPECT_LT(removed, 60) << "no room after 60 folders removed";
    EXPECT_EQ(joined(run_volume_check(vol)), "");
}

// The catalog and extents files grow a block at a time, and the files fill
// the blocks after them: the catalog soon goes on in the extents tree, whose
// own file ends up with its three extents in use and nothing free after the
// last, while the volume still has free blocks. Without the small clumps,
// files of 8 blocks fill the volume first.
const full_case full_cases[] = {
    {"catalog", 1, 512, "the catalog is full"},
    {"volume", 0, 4096, "the volume is full"},
};

INSTANTIATE_TEST_SUITE_P(Fill, VolumeFullTest, ::testing::ValuesIn(full_cases),
                         [](const ::testing::TestParamInfo<full_case>& info) { return info.param.what; });

} // namespace
