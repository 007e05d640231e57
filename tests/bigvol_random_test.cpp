// Large volumes through the whole engine: hformat-made and newfs-made images
// (sparse files) attached to the stand-in PC as hard disks, changed by long
// random sequences of folder and file creation, deletion, renaming and
// moving until the catalog has grown through new map nodes and beyond the
// three extents of the Master Directory Block. After every batch the volume
// check and the model of the tree must agree with the volume; every few
// batches an independent checker (tests/support/hfs_check.py) walks the
// image, hfsutils lists exactly the expected tree, reads file forks back,
// and adds and deletes a file of its own on the volume we changed.
// Beside them, the largest volumes (32 KiB allocation blocks) are written,
// read and checked by the engine and hfsutils.
//
// The suite runs small versions (a few minutes in all on two cores). With
// TARVEX_BIG_VOLUMES=1 it runs the full ones: hformat and newfs images of
// 200 MB, 500 MB, 1 GB and 2 GB with their own clump sizes and tens of
// thousands of operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "classes/macfile.h"
#include "classes/new_volume.h"
#include "support/catalog_model.h"
#include "support/hfs_tools.h"
#include "support/lines.h"
#include "support/machine_fixture.h"
#include "support/macfile_image.h"
#include "transfer/check_report.h"

using catalog_model::model;

namespace {

bool big_runs() { return std::getenv("TARVEX_BIG_VOLUMES") != nullptr; }

// A name of 1 to 31 characters; long ones often, so that leaves hold few
// records and the catalog grows fast.
std::string random_name(std::mt19937& random)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-";
    const unsigned length = random() % 3 == 0 ? 1 + random() % 12 : 24 + random() % 8;
    std::string name;
    for (unsigned i = 0; i < length; ++i)
        name += chars[random() % (sizeof chars - 1)];
    return name;
}

// A data fork that tells what it should be: "TVX <length> <seed>\n" and
// then pattern bytes of the seed, so hfsutils' copy can be judged alone.
std::string fork_bytes(std::size_t length, uint32_t seed)
{
    std::string head = "TVX " + std::to_string(length) + " " + std::to_string(seed) + "\n";
    if (length < head.size())
        return std::string(length, 'x');
    return head + hfs_tools::pattern_bytes(length - head.size(), seed);
}

bool fork_sound(const std::string& bytes)
{
    if (bytes.size() < 8 || bytes.compare(0, 4, "TVX ") != 0)
        return bytes.find_first_not_of('x') == std::string::npos;
    std::size_t length = 0;
    unsigned long seed = 0;
    if (std::sscanf(bytes.c_str(), "TVX %zu %lu", &length, &seed) != 2)
        return false;
    return length == bytes.size() && fork_bytes(length, uint32_t(seed)) == bytes;
}

struct volume_case {
    const char* maker; // "hformat" or "newfs"
    uint64_t size;
    // Operations, and the catalog clump in allocation blocks (0: the one
    // the volume was made with). A small clump makes the catalog grow
    // often, each time beyond the blocks files have taken after it.
    int operations;
    unsigned catalog_clump_blocks;
    unsigned seed;
    // What the run must reach.
    unsigned new_map_nodes;
    bool past_mdb_extents;
};

void PrintTo(const volume_case& c, std::ostream* out)
{
    *out << c.maker << " " << c.size / (1024 * 1024) << " MiB, " << c.operations << " operations";
}

struct run_stats {
    int ops = 0, files = 0, refused = 0, hfsutils_rounds = 0;
    unsigned start_map_nodes = 0, map_nodes = 0;
    bool overflow = false;
};

class big_volume {
public:
    temp_directory dir;
    std::string image;
    std::unique_ptr<mac_file> vol;
    model expected;
    std::vector<std::string> file_paths_seen;

    bool make(const volume_case& c)
    {
        image = dir.file("big.img");
        if (!hfs_tools::make_blank_file(image, 0) || std::system(("truncate -s " + std::to_string(c.size) + " " +
                                                                   hfs_tools::quote(image)).c_str()) != 0)
            return false;
        if (std::string(c.maker) == "hformat") {
            if (run_command("hformat -l Big " + hfs_tools::quote(image) + " >/dev/null && humount >/dev/null",
                            dir.path()) != 0)
                return false;
        } else {
            fresh_machine();
            if (!attach_image(pc::device_kind::hard_disk, image))
                return false;
            mac_file engine;
            if (engine.set_unit(0x80) == 0)
                return false;
            const unsigned char name[] = "Big";
            if (write_new_volume(engine, 0, c.size / 512, name, 3, 0) != new_volume_results::ok)
                return false;
        }
        if (c.catalog_clump_blocks != 0) {
            // drCTClpSiz (MDB offset 78) in blocks of drAlBlkSiz (offset 20).
            FILE* f = std::fopen(image.c_str(), "r+b");
            if (!f)
                return false;
            unsigned char field[4];
            std::fseek(f, 1024 + hfs::mdb::drAlBlkSiz, SEEK_SET);
            if (std::fread(field, 1, 4, f) != 4)
                return std::fclose(f), false;
            const uint32_t block = get_be32(field, 0);
            put_be32(field, 0, block * c.catalog_clump_blocks);
            std::fseek(f, 1024 + hfs::mdb::drCTClpSiz, SEEK_SET);
            std::fwrite(field, 1, 4, f);
            std::fclose(f);
        }
        return mount();
    }

    bool mount()
    {
        vol.reset();
        fresh_machine();
        if (!attach_image(pc::device_kind::hard_disk, image))
            return false;
        vol = std::make_unique<mac_file>();
        vol->get_devices();
        return vol->num_volumes() == 1 && vol->set_volume(0) != 0 && vol->read_vol_info() != 0;
    }

    // Lets go of the image (the stand-in PC holds a lock on it while it is
    // attached) so that hfsutils can open it; mount() takes it again.
    void release()
    {
        vol.reset();
        fresh_machine();
    }

    unsigned map_nodes() const
    {
        // Map nodes: bthNNodes beyond 2048 in 3936 (or 3952) per node; the
        // chain is counted from the header link by reading it.
        const unsigned char* h = vol->catalog_header_bytes();
        unsigned count = 0;
        uint32_t next = get_be32(h, hfs::node::ndFLink);
        unsigned char* buf = vol->get_buffer(512);
        while (next != 0 && count < 10000) {
            const unsigned long sector = vol->get_catalog_block(next);
            if (sector == 0xFFFFFFFFul || vol->read_sectors(sector, 1, buf) != 0)
                break;
            ++count;
            next = get_be32(buf, 0);
        }
        vol->free_buffer(buf);
        return count;
    }

    bool catalog_has_overflow() const
    {
        return get_be16(vol->mdb_bytes(), hfs::mdb::drCTExtRec + 10) != 0 &&
               get_be32(vol->mdb_bytes(), hfs::mdb::drCTFlSize) / vol->allocation_block_size() >
                   uint32_t(get_be16(vol->mdb_bytes(), hfs::mdb::drCTExtRec + 2)) +
                       get_be16(vol->mdb_bytes(), hfs::mdb::drCTExtRec + 6) +
                       get_be16(vol->mdb_bytes(), hfs::mdb::drCTExtRec + 10);
    }

    std::string independent_check(bool& ok)
    {
        const std::string script = std::string(TARVEX_SOURCE_DIR) + "/tests/support/hfs_check.py";
        hfs_tools::command_result r = hfs_tools::run("python3 " + hfs_tools::quote(script) + " " +
                                                         hfs_tools::quote(image) + " 2>&1",
                                                     dir.path());
        ok = r.status == 0;
        return r.output;
    }

    // hfsutils on the image: the listing, some forks read back, a file added
    // and deleted. The engine is remounted afterwards (hfsutils changed the
    // volume).
    void hfsutils_round(std::mt19937& random, run_stats& stats)
    {
        release();
        const std::string q = hfs_tools::quote(image);
        hfs_tools::command_result r =
            hfs_tools::run("hmount " + q + " >/dev/null && hls -R -1 -a -F -N : ; s=$?; humount; exit $s", dir.path());
        ASSERT_EQ(r.status, 0) << r.errors;
        const catalog_model::listing read_back = catalog_model::parse_hls(r.output);
        const catalog_model::listing want = expected.list();
        ASSERT_EQ(read_back, want) << catalog_model::difference(want, read_back);
        // Forks of some files, read by hcopy.
        std::vector<std::string> files;
        for (const std::string& line : want)
            if (line.size() > 2 && line.compare(line.size() - 2, 2, "|f") == 0)
                files.push_back(line.substr(0, line.size() - 2));
        std::string script = "set -e; hmount " + q + " >/dev/null; ";
        std::vector<std::string> outs;
        for (int i = 0; i < 12 && !files.empty(); ++i) {
            const std::string path = files[random() % files.size()];
            const std::string out = dir.file("fork" + std::to_string(i));
            outs.push_back(out);
            script += "hcopy -r " + hfs_tools::quote(":" + path) + " " + hfs_tools::quote(out) + "; ";
        }
        // hfsutils adds a file of its own in the root and deletes it again.
        ASSERT_TRUE(hfs_tools::write_file(dir.file("theirs"), hfs_tools::pattern_bytes(70000, 77)));
        script += "hcopy -r " + hfs_tools::quote(dir.file("theirs")) + " :Theirs; hcopy -r :Theirs " +
                  hfs_tools::quote(dir.file("theirs.back")) + "; hdel :Theirs; humount";
        r = hfs_tools::run(script, dir.path());
        ASSERT_EQ(r.status, 0) << r.errors;
        for (const std::string& out : outs)
            ASSERT_TRUE(fork_sound(hfs_tools::read_file(out))) << out;
        ASSERT_EQ(hfs_tools::read_file(dir.file("theirs.back")), hfs_tools::pattern_bytes(70000, 77));
        ++stats.hfsutils_rounds;
        ASSERT_TRUE(mount());
    }
};

int call(mac_file& vol, int (mac_file::*op)(unsigned char*), std::string path)
{
    return (vol.*op)(reinterpret_cast<unsigned char*>(path.data()));
}

// One random operation.
void random_operation(big_volume& bv, std::mt19937& random, run_stats& stats, uint32_t& next_seed)
{
    mac_file& vol = *bv.vol;
    model& m = bv.expected;
    std::vector<int> folders = m.live_folders();
    const int in = folders[random() % folders.size()];
    auto& items = m.folders[in].items;
    const int dice = int(random() % 100);
    ++stats.ops;
    if (dice < 55 || items.empty()) {
        const std::string name = random_name(random);
        const std::string path = m.item_path(in, name);
        const bool exists = m.find(in, name) != nullptr;
        if (dice % 3 == 0) {
            // A file with a data fork of 0 to 3 blocks and change.
            mac_file_info* file = nullptr;
            std::string mac = ":" + path;
            const int opened = vol.mac_open(macfile_test::mac_path(mac), open_flags::write | open_flags::create, file);
            if (exists) {
                ASSERT_NE(opened, 0) << "create over " << path;
                ++stats.refused;
                if (opened == 0)
                    vol.mac_close(file);
                return;
            }
            ASSERT_EQ(opened, 0) << "create " << path;
            const std::size_t length = random() % (3 * vol.allocation_block_size() + 100);
            ASSERT_EQ(macfile_test::write_whole_fork(vol, file, false, fork_bytes(length, next_seed++)), 0)
                << "write " << path;
            ASSERT_EQ(vol.mac_close(file), 0) << "close " << path;
            m.add_file(in, name);
            ++stats.files;
            return;
        }
        const int result = call(vol, &mac_file::mac_mkdir, ":" + path);
        ASSERT_EQ(result, exists ? -1 : 0) << "mkdir " << path;
        if (!exists)
            m.add_folder(in, name);
        else
            ++stats.refused;
        return;
    }
    auto it = items.begin();
    std::advance(it, random() % items.size());
    const model::entry item = it->second;
    const std::string path = m.item_path(in, item.name);
    if (dice < 70) {
        if (item.folder) {
            const bool empty = m.folders[item.child].items.empty();
            ASSERT_EQ(call(vol, &mac_file::mac_rmdir, ":" + path), empty ? 0 : -5) << "rmdir " << path;
            if (empty)
                m.remove(in, item.name);
        } else {
            ASSERT_EQ(call(vol, &mac_file::mac_delete, ":" + path), 0) << "delete " << path;
            m.remove(in, item.name);
        }
        return;
    }
    const int to = random() % 2 == 0 ? folders[random() % folders.size()] : in;
    const std::string new_name = random_name(random);
    const std::string new_path = m.item_path(to, new_name);
    int want = 0;
    if (m.find(to, new_name) != nullptr)
        want = -3;
    else if (item.folder && m.inside(to, item.child))
        want = -1;
    std::string from = ":" + path, dest = ":" + new_path;
    ASSERT_EQ(vol.mac_rename(macfile_test::mac_path(from), macfile_test::mac_path(dest)), want)
        << "rename " << path << " -> " << new_path;
    if (want == 0)
        m.move(in, item.name, to, new_name);
}

class BigVolumeTest : public ::testing::TestWithParam<volume_case> {};

TEST_P(BigVolumeTest, RandomSequenceKeepsEveryCheckClean)
{
    const volume_case& c = GetParam();
    if (!hfs_tools::hfsutils_available())
        GTEST_SKIP() << "hfsutils not installed";
    big_volume bv;
    ASSERT_TRUE(bv.make(c));
    ASSERT_EQ(joined(run_volume_check(*bv.vol)), "");
    run_stats stats;
    stats.start_map_nodes = bv.map_nodes();
    std::mt19937 random(c.seed);
    uint32_t next_seed = 1;
    const int batch = big_runs() ? 1000 : 500;
    for (int done = 0; done < c.operations; done += batch) {
        for (int i = 0; i < batch; ++i) {
            random_operation(bv, random, stats, next_seed);
            if (HasFatalFailure())
                return;
        }
        ASSERT_EQ(joined(run_volume_check(*bv.vol)), "") << "after " << stats.ops << " operations";
        bool ok = false;
        const catalog_model::listing engine = catalog_model::engine_listing(*bv.vol, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(engine, bv.expected.list()) << catalog_model::difference(bv.expected.list(), engine);
        const bool last = done + batch >= c.operations;
        if ((done / batch) % 4 == 3 || last) {
            const std::string problems = bv.independent_check(ok);
            ASSERT_TRUE(ok) << "after " << stats.ops << " operations:\n" << problems;
            bv.hfsutils_round(random, stats);
            if (HasFatalFailure())
                return;
        }
    }
    stats.map_nodes = bv.map_nodes();
    stats.overflow = bv.catalog_has_overflow();
    std::printf("%s %llu MiB: %d operations, %d files, catalog %u nodes, map nodes %u -> %u, "
                "catalog extents beyond the MDB: %s, %d hfsutils rounds\n",
                c.maker, (unsigned long long)(c.size >> 20), stats.ops, stats.files,
                unsigned(get_be32(bv.vol->catalog_header_bytes(), hfs::header::bthNNodes)), stats.start_map_nodes,
                stats.map_nodes, stats.overflow ? "yes" : "no", stats.hfsutils_rounds);
    EXPECT_GE(stats.map_nodes, stats.start_map_nodes + c.new_map_nodes);
    if (c.past_mdb_extents) {
        EXPECT_TRUE(stats.overflow);
    }
}

std::vector<volume_case> cases()
{
    const uint64_t mb = 1024 * 1024;
    if (big_runs())
        return {
            // 200 MB with the clump hformat gives it (457 blocks, 3199
            // nodes); the larger ones with smaller clumps, so that the
            // catalog grows many times and so beyond its MDB extents.
            {"hformat", 200 * mb, 50000, 0, 11, 2, true},
            {"newfs", 200 * mb, 50000, 0, 12, 2, true},
            {"hformat", 500 * mb, 60000, 16, 13, 2, true},
            {"newfs", 500 * mb, 60000, 16, 14, 2, true},
            {"hformat", 1024 * mb, 80000, 8, 15, 2, true},
            {"newfs", 1024 * mb, 80000, 8, 16, 2, true},
            {"hformat", 2047 * mb, 120000, 4, 17, 2, true},
            {"newfs", 2047 * mb, 120000, 4, 18, 2, true},
        };
    // 40 MB: a catalog of 638 nodes that grows by small clumps past 2048
    // nodes, through a new map node, and beyond its three MDB extents.
    return {
        {"newfs", 40 * mb, 9000, 24, 1, 1, true},
        {"hformat", 40 * mb, 9000, 24, 2, 1, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Volumes, BigVolumeTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<volume_case>& info) {
                             return std::string(info.param.maker) + "_" +
                                    std::to_string(info.param.size / (1024 * 1024)) + "M";
                         });

} // namespace

namespace {

// Only the k-th write fails (a passing device error).
class one_bad_write : public macfile_test::image_volume {
public:
    long bad_write = -1;
    long writes_seen = 0;
    unsigned long failed_sector = 0xFFFFFFFFul;
    int write_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override
    {
        if (writes_seen++ == bad_write) {
            failed_sector = sector;
            return 0x04;
        }
        return image_volume::write_sectors(sector, count, buffer);
    }
};

int mkdir_in(macfile_test::image_volume& vol, std::string path)
{
    return vol.mac_mkdir(macfile_test::mac_path(path));
}

// The sectors of a tree's map nodes, in chain order.
std::vector<unsigned long> map_node_sectors(macfile_test::image_volume& vol, btree::tree_kind kind)
{
    const bool catalog = kind == btree::tree_kind::catalog;
    std::vector<unsigned long> sectors;
    uint32_t next = get_be32(catalog ? vol.catalog_header_bytes() : vol.extents_header_bytes(), hfs::node::ndFLink);
    while (next != 0 && sectors.size() < 100) {
        const unsigned long sector = catalog ? vol.get_catalog_block(next) : vol.get_extent_block(next);
        if (sector == 0xFFFFFFFFul)
            break;
        sectors.push_back(sector);
        next = get_be32(reinterpret_cast<const unsigned char*>(vol.image.data()), sector * 512);
    }
    return sectors;
}

unsigned chain_length(macfile_test::image_volume& vol)
{
    return unsigned(map_node_sectors(vol, btree::tree_kind::catalog).size());
}

// The sectors write_vol_info writes: the Master Directory Block, the
// bitmap, both header nodes and the map nodes.
bool volume_information_sector(macfile_test::image_volume& vol, unsigned long sector)
{
    if (sector == hfs::mdb_sector)
        return true;
    if (sector >= vol.mdb16(hfs::mdb::drVBMSt) && sector < vol.mdb16(hfs::mdb::drAlBlSt))
        return true;
    if (sector == vol.get_catalog_block(0) || sector == vol.get_extent_block(0))
        return true;
    for (btree::tree_kind kind : {btree::tree_kind::catalog, btree::tree_kind::extents})
        for (unsigned long s : map_node_sectors(vol, kind))
            if (s == sector)
                return true;
    return false;
}

// The growth steps that write more than the catalog's own nodes: a new
// record of the catalog file in the extents tree, and a new map node. A
// folder is made at the moment the catalog must grow so, with the k-th
// write failing, for every k: the volume on disk checks clean, whatever
// the result, unless the write that failed is one of write_vol_info's
// (the volume information is written sector by sector: one that fails
// leaves the others' changes, as for every operation).
TEST(BigVolumeFailureTest, DeviceErrorsWhileTheCatalogGrowsLeaveItConsistent)
{
    if (!hfs_tools::hfsutils_available())
        GTEST_SKIP() << "hfsutils not installed";
    hfs_tools::temp_dir dir;
    hfs_tools::hfs_image img(dir, "grow.img");
    ASSERT_TRUE(img.create(8 * 1024 * 1024, "Grow"));
    img.unmount();
    std::string image = hfs_tools::read_file(img.path());
    // A catalog clump of 16 blocks (8 KiB): the catalog grows often, each
    // time beyond the blocks the files took after it.
    put_be32(reinterpret_cast<unsigned char*>(image.data()), 1024 + hfs::mdb::drCTClpSiz, 16 * 512);

    macfile_test::image_volume vol;
    vol.image = image;
    ASSERT_TRUE(vol.mount());
    std::string at_record, at_map_node; // the image just before such a growth
    std::string record_name, map_name;
    for (int i = 0; i < 6000 && (at_record.empty() || at_map_node.empty()); ++i) {
        const std::string name = "Folder " + std::to_string(i) + " with a long name";
        const bool grows = get_be32(vol.catalog_header_bytes(), hfs::header::bthFree) < 16;
        const std::string before = grows ? vol.image : std::string();
        const uint32_t records = get_be32(vol.extents_header_bytes(), hfs::header::bthNRecs);
        const unsigned chain = chain_length(vol);
        ASSERT_EQ(mkdir_in(vol, name), 0) << name;
        if (grows && at_record.empty() && get_be32(vol.extents_header_bytes(), hfs::header::bthNRecs) > records) {
            at_record = before;
            record_name = name;
        }
        if (grows && at_map_node.empty() && chain_length(vol) > chain) {
            at_map_node = before;
            map_name = name;
        }
        // A one-block file after each folder takes the blocks after the
        // catalog's end.
        mac_file_info* file = nullptr;
        std::string path = "f" + std::to_string(i);
        ASSERT_EQ(vol.mac_open(macfile_test::mac_path(path), open_flags::write | open_flags::create, file), 0);
        ASSERT_EQ(macfile_test::write_whole_fork(vol, file, false, std::string(300, 'd')), 0);
        ASSERT_EQ(vol.mac_close(file), 0);
    }
    ASSERT_FALSE(at_record.empty()) << "the catalog never went on in the extents tree";
    ASSERT_FALSE(at_map_node.empty()) << "the catalog never added a map node";

    for (const auto& [start, name] : {std::pair{at_record, record_name}, std::pair{at_map_node, map_name}}) {
        int failures = 0, successes = 0;
        for (long k = 0; k < 40; ++k) {
            one_bad_write v;
            v.image = start;
            ASSERT_TRUE(v.mount());
            v.bad_write = k;
            const int result = mkdir_in(v, name);
            macfile_test::image_volume reread;
            reread.image = v.image;
            ASSERT_TRUE(reread.mount());
            const std::vector<std::string> problems = run_volume_check(reread);
            (result == 0 ? successes : failures)++;
            if (v.failed_sector != 0xFFFFFFFFul && volume_information_sector(reread, v.failed_sector))
                continue;
            EXPECT_TRUE(problems.empty()) << name << " with write " << k << " failing, result " << result << ":\n"
                                          << joined(problems);
        }
        EXPECT_GT(failures, 0) << name;
        EXPECT_GT(successes, 0) << name;
    }
}

} // namespace

namespace {

// Largest volumes, with 32 KiB allocation blocks: hformat's 2 GiB volume and
// the largest newfs makes. Forks of every size around a block's edges, and
// two files written by turns so that each has more than three extents (the
// further ones in the extents tree), are written by the engine and read back
// by it and by hfsutils; a file hfsutils writes is read by the engine; after
// a deletion the volume checks clean for both checkers.
TEST(BigVolumeBlocks, ThirtyTwoKiBBlocksEverywhere)
{
    if (!hfs_tools::hfsutils_available())
        GTEST_SKIP() << "hfsutils not installed";
    const uint64_t mb = 1024 * 1024;
    for (const volume_case& c : {volume_case{"hformat", 2048 * mb, 0, 0, 0, 0, false},
                                 volume_case{"newfs", 2048 * mb - 512, 0, 0, 0, 0, false}}) {
        SCOPED_TRACE(c.maker);
        big_volume bv;
        ASSERT_TRUE(bv.make(c));
        mac_file& vol = *bv.vol;
        ASSERT_EQ(vol.allocation_block_size(), 32768ul);
        ASSERT_EQ(get_be16(vol.mdb_bytes(), hfs::mdb::drNmAlBlks), 65535);

        std::vector<std::pair<std::string, std::string>> files;
        uint32_t seed = 1;
        for (std::size_t length : {0, 1, 32767, 32768, 32769, 65536, 300000}) {
            files.push_back({"Size " + std::to_string(length), fork_bytes(length, seed++)});
            mac_file_info* file = nullptr;
            std::string path = files.back().first;
            ASSERT_EQ(vol.mac_open(macfile_test::mac_path(path), open_flags::write | open_flags::create, file), 0);
            ASSERT_EQ(macfile_test::write_whole_fork(vol, file, false, files.back().second), 0) << path;
            ASSERT_EQ(vol.mac_close(file), 0) << path;
        }
        // Two files by turns, a clump (4 blocks, 128 KiB) and more a turn.
        const std::size_t turn = 140000;
        std::string a = fork_bytes(8 * turn, seed++), b = fork_bytes(8 * turn, seed++);
        std::string name_a = "Turns A", name_b = "Turns B";
        mac_file_info* fa = nullptr;
        mac_file_info* fb = nullptr;
        ASSERT_EQ(vol.mac_open(macfile_test::mac_path(name_a), open_flags::write | open_flags::create, fa), 0);
        ASSERT_EQ(vol.mac_open(macfile_test::mac_path(name_b), open_flags::write | open_flags::create, fb), 0);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(macfile_test::write_whole_fork(vol, fa, false, a.substr(i * turn, turn)), 0);
            ASSERT_EQ(macfile_test::write_whole_fork(vol, fb, false, b.substr(i * turn, turn)), 0);
        }
        ASSERT_EQ(vol.mac_close(fa), 0);
        ASSERT_EQ(vol.mac_close(fb), 0);
        files.push_back({name_a, a});
        files.push_back({name_b, b});
        EXPECT_GE(get_be32(vol.extents_header_bytes(), hfs::header::bthNRecs), 2u) << "no extents records";
        ASSERT_EQ(joined(run_volume_check(vol)), "");

        // Read back by the engine, then by hcopy.
        for (auto& [name, bytes] : files) {
            mac_file_info* file = nullptr;
            std::string path = name, back;
            ASSERT_EQ(vol.mac_open(macfile_test::mac_path(path), open_flags::read, file), 0) << name;
            EXPECT_TRUE(macfile_test::read_whole_fork(vol, file, false, back)) << name;
            vol.mac_close(file);
            EXPECT_TRUE(back == bytes) << name;
        }
        const std::string q = hfs_tools::quote(bv.image);
        std::string script = "set -e; hmount " + q + " >/dev/null; ";
        for (std::size_t i = 0; i < files.size(); ++i)
            script += "hcopy -r " + hfs_tools::quote(":" + files[i].first) + " " +
                      hfs_tools::quote(bv.dir.file("out" + std::to_string(i))) + "; ";
        // hfsutils writes a file of its own, of 5 blocks and a byte.
        const std::string theirs = hfs_tools::pattern_bytes(5 * 32768 + 1, 99);
        ASSERT_TRUE(hfs_tools::write_file(bv.dir.file("theirs"), theirs));
        script += "hcopy -r " + hfs_tools::quote(bv.dir.file("theirs")) + " :Theirs; humount";
        bv.release();
        hfs_tools::command_result r = hfs_tools::run(script, bv.dir.path());
        ASSERT_EQ(r.status, 0) << r.errors;
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(hfs_tools::read_file(bv.dir.file("out" + std::to_string(i))) == files[i].second)
                << files[i].first;
        ASSERT_TRUE(bv.mount());
        {
            mac_file_info* file = nullptr;
            std::string path = "Theirs", back;
            ASSERT_EQ(bv.vol->mac_open(macfile_test::mac_path(path), open_flags::read, file), 0);
            EXPECT_TRUE(macfile_test::read_whole_fork(*bv.vol, file, false, back));
            bv.vol->mac_close(file);
            EXPECT_TRUE(back == theirs);
        }

        // A file with extents records deleted: its blocks and records go.
        std::string gone = name_a;
        ASSERT_EQ(bv.vol->mac_delete(macfile_test::mac_path(gone)), 0);
        EXPECT_EQ(joined(run_volume_check(*bv.vol)), "");
        bool ok = false;
        const std::string problems = bv.independent_check(ok);
        EXPECT_TRUE(ok) << problems;
        bv.release();
        r = hfs_tools::run("hmount " + q + " >/dev/null && hls -1 : ; s=$?; humount; exit $s", bv.dir.path());
        EXPECT_EQ(r.output, "Size 0\nSize 1\nSize 300000\nSize 32767\nSize 32768\nSize 32769\nSize 65536\n"
                            "Theirs\nTurns B\n")
            << r.errors;
    }
}

} // namespace
