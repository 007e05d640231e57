// Long random sequences of mkdir, rmdir, delete and rename/move on volumes
// made by hfsutils, compared after every batch with an in-memory model,
// checked with the volume check, and read back with hls -R.
#include <gtest/gtest.h>

#include <random>

#include "support/catalog_model.h"
#include "support/hfs_tools.h"
#include "support/lines.h"
#include "support/macfile_image.h"
#include "transfer/check_report.h"

using catalog_model::model;
using macfile_test::image_volume;

namespace {

int call(int (mac_file::*op)(unsigned char*), image_volume& vol, std::string path)
{
    return (vol.*op)(reinterpret_cast<unsigned char*>(path.data()));
}

int rename(image_volume& vol, std::string from, std::string to)
{
    return vol.mac_rename(reinterpret_cast<unsigned char*>(from.data()), reinterpret_cast<unsigned char*>(to.data()));
}

// The setup: hfsutils makes folders and files (some of them fragmented, so
// that their data forks have records in the extents tree); the model learns
// the same tree.
struct fixture_volume {
    hfs_tools::temp_dir dir;
    std::string image;
    model expected;
    std::vector<std::string> fragmented; // paths of files with extents records

    bool make(uint64_t size, int folders, int files_per_folder, int fragmented_files)
    {
        hfs_tools::hfs_image img(dir, "random.img");
        if (!img.create(size, "Random"))
            return false;
        if (!hfs_tools::write_file(dir.file("small"), "small file\n") ||
            !hfs_tools::write_file(dir.file("big"), hfs_tools::pattern_bytes(40000, 8)))
            return false;
        std::string script = "set -e; ";
        for (int f = 0; f < folders; ++f) {
            std::string name = "Folder" + std::to_string(f);
            int index = expected.add_folder(0, name);
            script += "hmkdir :" + name + "; ";
            for (int i = 0; i < files_per_folder; ++i) {
                std::string file = "file" + std::to_string(i);
                expected.add_file(index, file);
                script += "hcopy -r " + hfs_tools::quote(dir.file("small")) + " :" + name + ":" + file + "; ";
            }
        }
        if (img.hfs(script).status != 0)
            return false;
        if (fragmented_files > 0) {
            // Grow the catalog while the disk is empty (so that it needs no
            // extents records of its own), fill the disk with chunks, delete
            // every other one, then copy big files in: they land in the
            // holes, several extents each.
            std::string grow = "hmkdir", shrink = "hrmdir";
            for (int i = 0; i < 150; ++i) {
                grow += " :pre" + std::to_string(i);
                shrink += " :pre" + std::to_string(i);
            }
            if (img.hfs(grow + " && " + shrink).status != 0)
                return false;
            std::string copy = "hcopy -r";
            for (int i = 0; i < 200; ++i) {
                std::string chunk = dir.file("chunk" + std::to_string(1000 + i));
                if (!hfs_tools::write_file(chunk, hfs_tools::pattern_bytes(6000, i)))
                    return false;
                copy += " " + hfs_tools::quote(chunk);
            }
            img.hfs(copy + " : 2>/dev/null");
            std::vector<std::string> chunks;
            for (const std::string& name : img.list(":"))
                if (name.rfind("chunk", 0) == 0)
                    chunks.push_back(name);
            std::string remove = "hdel";
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                if (i % 2 == 0)
                    remove += " :" + chunks[i];
                else
                    expected.add_file(0, chunks[i]);
            }
            if (img.hfs(remove).status != 0)
                return false;
            for (int i = 0; i < fragmented_files; ++i) {
                const std::string name = "big" + std::to_string(i);
                if (!img.copy_in(dir.file("big"), ":" + name))
                    return false;
                expected.add_file(0, name);
                fragmented.push_back(name);
            }
        }
        img.unmount();
        image = hfs_tools::read_file(img.path());
        return !image.empty();
    }

    // hls -R of the image as it is in `vol`.
    catalog_model::listing hls(const image_volume& vol, bool& ok)
    {
        ok = false;
        const std::string path = dir.file("readback.img");
        if (!vol.save(path))
            return {};
        hfs_tools::command_result r =
            hfs_tools::run("hmount " + hfs_tools::quote(path) + " >/dev/null && hls -R -1 -a -F -N : ; s=$?; humount; exit $s",
                           dir.path());
        ok = r.status == 0;
        return catalog_model::parse_hls(r.output);
    }
};

// True when the catalog can't grow (its three Master Directory Block
// extents are in use) and has fewer free nodes than an operation may
// reserve: a split on every level for the record and for a thread record.
bool catalog_full(image_volume& vol)
{
    const unsigned char* header = vol.catalog_header_bytes();
    for (unsigned i = 0; i < 3; ++i)
        if (get_be16(vol.mdb_bytes(), hfs::mdb::drCTExtRec + 4 * i + 2) == 0)
            return false;
    return get_be32(header, hfs::header::bthFree) <= 2 * (get_be16(header, hfs::header::bthDepth) + 1u) + 1;
}

// A random name of 1 to 31 characters; letters in both cases, digits and
// a little punctuation.
std::string random_name(std::mt19937& random)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-";
    unsigned length;
    switch (random() % 8) {
    case 0: length = 31; break;
    case 1: length = 1; break;
    case 2: length = 20 + random() % 12; break;
    default: length = 1 + random() % 12; break;
    }
    std::string name;
    for (unsigned i = 0; i < length; ++i)
        name += chars[random() % (sizeof chars - 1)];
    return name;
}

// Same name in another letter case.
std::string flip_case(std::string name)
{
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}

struct sequence_stats {
    int ops = 0, refused = 0, full = 0;
    unsigned max_depth = 0;
};

// Runs `count` random operations, checking after every `batch`.
void run_sequence(fixture_volume& fx, image_volume& vol, std::mt19937& random, int count, int batch,
                  sequence_stats& stats, int weight_mkdir = 30, int hls_every = 5)
{
    model& m = fx.expected;
    std::string last;
    for (int done = 0; done < count; done += batch) {
        for (int i = 0; i < batch; ++i) {
            std::vector<int> folders = m.live_folders();
            const int in = folders[random() % folders.size()];
            auto& items = m.folders[in].items;
            const int dice = int(random() % 100);
            ++stats.ops;
            if (dice < weight_mkdir || items.empty()) {
                std::string name = random_name(random);
                if (random() % 10 == 0 && !items.empty()) {
                    auto it = items.begin();
                    std::advance(it, random() % items.size());
                    name = flip_case(it->second.name);
                }
                const bool exists = m.find(in, name) != nullptr;
                last = "mkdir " + m.item_path(in, name);
                const int result = call(&mac_file::mac_mkdir, vol, m.item_path(in, name));
                if (!exists && result == -1 && catalog_full(vol)) {
                    ++stats.full;
                    continue;
                }
                ASSERT_EQ(result, exists ? -1 : 0) << "mkdir " << m.item_path(in, name);
                if (!exists)
                    m.add_folder(in, name);
                else
                    ++stats.refused;
                continue;
            }
            auto it = items.begin();
            std::advance(it, random() % items.size());
            const model::entry item = it->second;
            const std::string path = m.item_path(in, item.name);
            if (dice < weight_mkdir + 25) {
                // Remove the item: rmdir for a folder, delete for a file;
                // now and then the wrong one, which is refused.
                const bool wrong = random() % 10 == 0;
                if (item.folder != wrong) {
                    const bool empty = item.folder && m.folders[item.child].items.empty();
                    last = "rmdir " + path;
                    const int result = call(&mac_file::mac_rmdir, vol, path);
                    const int expected = wrong ? -1 : empty ? 0 : -5;
                    ASSERT_EQ(result, expected) << "rmdir " << path;
                    if (expected == 0)
                        m.remove(in, item.name);
                    else
                        ++stats.refused;
                } else {
                    last = "delete " + path;
                    const int result = call(&mac_file::mac_delete, vol, path);
                    ASSERT_EQ(result, wrong ? -1 : 0) << "delete " << path;
                    if (!wrong)
                        m.remove(in, item.name);
                    else
                        ++stats.refused;
                }
                continue;
            }
            // Rename or move.
            int to = in;
            if (random() % 2 == 0)
                to = folders[random() % folders.size()];
            std::string new_name = random() % 3 == 0 ? item.name : random_name(random);
            if (random() % 12 == 0)
                new_name = flip_case(item.name);
            const std::string new_path = m.item_path(to, new_name);
            int expected = 0;
            if (const model::entry* there = m.find(to, new_name)) {
                // The item itself under a new spelling in letter case is
                // renamed; any other item's name, or the very same, is taken.
                const bool respelled = to == in && there->name == item.name && new_name != item.name;
                if (!respelled)
                    expected = -3;
            } else if (item.folder && m.inside(to, item.child)) {
                expected = -1;
            }
            last = "rename " + path + " -> " + new_path;
            const int result = rename(vol, path, new_path);
            if (expected == 0 && result == -1 && catalog_full(vol)) {
                ++stats.full;
                continue;
            }
            ASSERT_EQ(result, expected) << "rename " << path << " -> " << new_path;
            if (expected == 0)
                m.move(in, item.name, to, new_name);
            else
                ++stats.refused;
        }
        stats.max_depth = std::max<unsigned>(stats.max_depth, get_be16(vol.catalog_header_bytes(), hfs::header::bthDepth));
        std::vector<std::string> problems = run_volume_check(vol);
        ASSERT_TRUE(problems.empty()) << "after " << stats.ops << " operations, the last " << last << " (full " << stats.full << "):\n" << joined(problems);
        bool ok = false;
        catalog_model::listing engine = catalog_model::engine_listing(vol, ok);
        ASSERT_TRUE(ok);
        const catalog_model::listing expected = m.list();
        ASSERT_EQ(engine, expected) << catalog_model::difference(expected, engine);
        if ((done / batch) % hls_every == hls_every - 1) {
            catalog_model::listing read_back = fx.hls(vol, ok);
            ASSERT_TRUE(ok);
            ASSERT_EQ(read_back, expected) << catalog_model::difference(expected, read_back);
        }
    }
}

// A seed, the volume size, and how often the sequence makes folders (more
// than it removes, so that the catalog grows over the sequence).
struct sequence_case {
    unsigned seed;
    uint64_t size;
    int weight_mkdir;
};
void PrintTo(const sequence_case& c, std::ostream* out)
{
    *out << "seed " << c.seed << ", " << c.size / 1024 << " KiB, mkdir weight " << c.weight_mkdir;
}
class ManageRandomTest : public ::testing::TestWithParam<sequence_case> {};

TEST_P(ManageRandomTest, SequenceMatchesModelAndChecksClean)
{
    fixture_volume fx;
    // The small volumes are filled and fragmented (files with extents
    // records, a catalog that fills up); the big one has room to grow.
    const bool big = GetParam().size > 2000 * 1024;
    ASSERT_TRUE(fx.make(GetParam().size, 6, 8, big ? 0 : 3));
    image_volume vol;
    vol.image = fx.image;
    ASSERT_TRUE(vol.mount());
    ASSERT_TRUE(run_volume_check(vol).empty()) << joined(run_volume_check(vol));
    std::mt19937 random(GetParam().seed);
    sequence_stats stats;
    run_sequence(fx, vol, random, 1500, getenv("BATCH1") ? 1 : 100, stats, GetParam().weight_mkdir);
    EXPECT_GT(stats.refused, 0);
    if (big) {
        // The big volume's catalog never fills, and grows past two levels.
        EXPECT_EQ(stats.full, 0);
        EXPECT_GE(stats.max_depth, 3u);
    }
    bool ok = false;
    catalog_model::listing read_back = fx.hls(vol, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(read_back, fx.expected.list()) << catalog_model::difference(fx.expected.list(), read_back);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ManageRandomTest,
                         ::testing::Values(sequence_case{1, 1440 * 1024, 30}, sequence_case{2, 1440 * 1024, 30},
                                           sequence_case{3, 1440 * 1024, 45}, sequence_case{4, 20480 * 1024, 40},
                                           sequence_case{5, 20480 * 1024, 35}),
                         [](const ::testing::TestParamInfo<sequence_case>& info) {
                             return "seed" + std::to_string(info.param.seed) + "_" +
                                    std::to_string(info.param.size / 1024) + "k";
                         });

// Many folders make the catalog three levels deep or more; removing them
// all (in random order) brings it back to a single leaf.
TEST(ManageGrowShrinkTest, CatalogGrowsToThreeLevelsAndBack)
{
    fixture_volume fx;
    ASSERT_TRUE(fx.make(1440 * 1024, 0, 0, 0));
    image_volume vol;
    vol.image = fx.image;
    ASSERT_TRUE(vol.mount());
    std::mt19937 random(11);
    std::vector<std::string> made;
    for (int i = 0; i < 500; ++i) {
        std::string name = random_name(random);
        if (fx.expected.find(0, name))
            continue;
        const int result = call(&mac_file::mac_mkdir, vol, name);
        if (result == -1 && catalog_full(vol)) {
            // The catalog can't grow any more: the refusal leaves the volume
            // as it was.
            std::vector<std::string> problems = run_volume_check(vol);
            ASSERT_TRUE(problems.empty()) << joined(problems);
            bool ok = false;
            ASSERT_EQ(catalog_model::engine_listing(vol, ok), fx.expected.list());
            break;
        }
        ASSERT_EQ(result, 0) << name;
        fx.expected.add_folder(0, name);
        made.push_back(name);
    }
    EXPECT_GE(get_be16(vol.catalog_header_bytes(), hfs::header::bthDepth), 3u);
    std::vector<std::string> problems = run_volume_check(vol);
    ASSERT_TRUE(problems.empty()) << joined(problems);
    bool ok = false;
    EXPECT_EQ(fx.hls(vol, ok), fx.expected.list());

    std::shuffle(made.begin(), made.end(), random);
    for (std::size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(call(&mac_file::mac_rmdir, vol, made[i]), 0) << made[i];
        fx.expected.remove(0, made[i]);
        if (i % 50 == 0) {
            problems = run_volume_check(vol);
            ASSERT_TRUE(problems.empty()) << "after " << i << " removals:\n" << joined(problems);
        }
    }
    const unsigned char* header = vol.catalog_header_bytes();
    EXPECT_EQ(get_be16(header, hfs::header::bthDepth), 1u);
    EXPECT_EQ(get_be32(header, hfs::header::bthNRecs), 2u); // the root folder and its thread
    EXPECT_EQ(get_be32(header, hfs::header::bthFree), get_be32(header, hfs::header::bthNNodes) - 2);
    problems = run_volume_check(vol);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    catalog_model::listing read_back = fx.hls(vol, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(read_back.empty()) << catalog_model::difference({}, read_back);
}

// Deleting the fragmented files removes every extents record: the tree ends
// empty, with its nodes free and its blocks given back.
TEST(ManageGrowShrinkTest, DeletingFragmentedFilesEmptiesTheExtentsTree)
{
    fixture_volume fx;
    ASSERT_TRUE(fx.make(800 * 1024, 2, 2, 4));
    image_volume vol;
    vol.image = fx.image;
    ASSERT_TRUE(vol.mount());
    ASSERT_GT(get_be32(vol.extents_header_bytes(), hfs::header::bthNRecs), 0u) << "the fixture has no extents records";
    const uint16_t free_before = vol.mdb16(hfs::mdb::drFreeBks);
    for (const std::string& path : fx.fragmented) {
        ASSERT_EQ(call(&mac_file::mac_delete, vol, path), 0) << path;
        fx.expected.remove(0, path);
        std::vector<std::string> problems = run_volume_check(vol);
        ASSERT_TRUE(problems.empty()) << joined(problems);
    }
    std::vector<macfile_test::overflow_record> left;
    macfile_test::list_extents(vol, left);
    for (auto& r : left)
        ADD_FAILURE() << "left: file " << r.file << " fork " << int(r.fork) << " at " << r.first_block;
    const unsigned char* header = vol.extents_header_bytes();
    EXPECT_EQ(get_be32(header, hfs::header::bthRoot), 0u);
    EXPECT_EQ(get_be16(header, hfs::header::bthDepth), 0u);
    EXPECT_EQ(get_be32(header, hfs::header::bthNRecs), 0u);
    EXPECT_EQ(get_be32(header, hfs::header::bthFree), get_be32(header, hfs::header::bthNNodes) - 1);
    EXPECT_GE(vol.mdb16(hfs::mdb::drFreeBks), free_before + 4 * (40000 / 512));
    bool ok = false;
    catalog_model::listing read_back = fx.hls(vol, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(read_back, fx.expected.list()) << catalog_model::difference(fx.expected.list(), read_back);
    // hfsutils agrees that the volume is sound: it can make a file in it.
    std::vector<std::string> problems = run_volume_check(vol);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

} // namespace
