// The engine's reading side against volumes made by hfsutils at test time:
// a diskette with names whose order depends on case folding, punctuation and
// accents; a fragmented diskette whose big file and whose catalog both have
// extents-tree records; a 20 MB volume with a nested tree of several hundred
// files (a catalog several levels deep); and a larger volume with 1 KB
// allocation blocks. Catalog walks, searches and data forks are compared with
// what hfsutils reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classes/btree_node.h"
#include "support/hfs_tools.h"
#include "support/mounted_volume.h"

namespace {

using hfs_tools::hfs_image;
using hfs_tools::temp_dir;

unsigned char* uc(const std::string& s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s.c_str())); }

struct entry {
    std::string name;
    bool folder = false;
    uint32_t id = 0;
    std::string record;   // the catalog data record
};

// One folder's items by the engine's own means: the thread record, then
// steps while the parent ID stays the folder's.
bool list_folder(mac_volume& v, uint32_t dir, std::vector<entry>& out)
{
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    if (v.find_catalog_node(dir, uc(""), key, data) != 0)
        return false;
    delete key;
    delete[] data;
    while (v.find_next_catalog_node(key, data) == -1) {
        const uint32_t parent = get_be32(key->bytes, hfs::catkey::ckrParID);
        if (parent != dir) {
            delete key;
            delete[] data;
            break;
        }
        entry e;
        e.name.assign(reinterpret_cast<char*>(key->bytes + hfs::catkey::ckrCName), key->bytes[hfs::catkey::name_length]);
        if (data != nullptr) {
            e.folder = data[0] == hfs::cdr::folder_type;
            e.id = get_be32(data, e.folder ? hfs::dir::dirDirID : hfs::fil::filFlNum);
            e.record.assign(reinterpret_cast<char*>(data), btree::catalog_data_length(data));
        }
        out.push_back(e);
        delete key;
        delete[] data;
    }
    return true;
}

// Every folder of the volume, by Mac path (":A:B"; "" for the root).
void walk(mac_volume& v, uint32_t dir, const std::string& path, std::map<std::string, std::vector<entry>>& folders)
{
    std::vector<entry> items;
    ASSERT_TRUE(list_folder(v, dir, items)) << path;
    folders[path] = items;
    for (const entry& e : items)
        if (e.folder)
            walk(v, e.id, path + ":" + e.name, folders);
}

// A data fork read through the engine: the file record's three extents, then
// extents-tree records of the data fork, each found by searching for the
// fork block it must start at.
bool read_data_fork(mac_volume& v, const std::string& record, std::string& out, int* overflow_records = nullptr)
{
    const auto* r = reinterpret_cast<const unsigned char*>(record.data());
    const uint32_t id = get_be32(r, hfs::fil::filFlNum);
    const uint32_t length = get_be32(r, hfs::fil::filLgLen);
    const uint32_t block_size = uint32_t(v.allocation_block_size());
    const uint32_t blocks_needed = (length + block_size - 1) / block_size;
    std::vector<std::pair<unsigned, unsigned>> extents;
    uint32_t blocks = 0;
    auto take = [&](const unsigned char* rec) {
        for (unsigned i = 0; i < 3; ++i) {
            const unsigned count = get_be16(rec, i * 4 + 2);
            if (count != 0)
                extents.emplace_back(get_be16(rec, i * 4), count);
            blocks += count;
        }
    };
    take(r + hfs::fil::filExtRec);
    int records = 0;
    while (blocks < blocks_needed) {
        ext_key* key = nullptr;
        ext_rec* rec = nullptr;
        const int result = v.find_extent_node(hfs::extkey::data_fork, id, blocks, key, rec);
        if (result == -2)
            return false;
        const bool exact = result == 0 && get_be32(key->bytes, hfs::extkey::xkrFNum) == id &&
                           get_be16(key->bytes, hfs::extkey::xkrFABN) == blocks;
        if (exact)
            take(rec->bytes);
        delete key;
        delete rec;
        if (!exact)
            return false;
        ++records;
    }
    if (overflow_records != nullptr)
        *overflow_records = records;
    out.clear();
    unsigned char* buffer = v.get_buffer(block_size);
    for (const auto& [start, count] : extents) {
        for (unsigned b = 0; b < count && out.size() < length; ++b) {
            if (v.read_blocks(start + b, 1, buffer) != 0) {
                v.free_buffer(buffer);
                return false;
            }
            out.append(reinterpret_cast<char*>(buffer), block_size);
        }
    }
    v.free_buffer(buffer);
    out.resize(std::min<std::size_t>(out.size(), length));
    return out.size() == length;
}

std::vector<std::string> names_of(const std::vector<entry>& items)
{
    std::vector<std::string> names;
    for (const entry& e : items)
        names.push_back(e.name);
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

int compare_names(const std::string& a, const std::string& b)
{
    return compare_catalog_names(reinterpret_cast<const unsigned char*>(a.data()), unsigned(a.size()),
                                 reinterpret_cast<const unsigned char*>(b.data()), unsigned(b.size()));
}

// Images are made once for the whole program.
class HfsutilsVolumes : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!hfs_tools::hfsutils_available())
            return;
        dir = new temp_dir();
        make_names();
        make_fragmented();
        make_nested();
        make_large_blocks();
    }
    static void TearDownTestSuite()
    {
        delete names;
        delete fragmented;
        delete nested;
        delete large;
        delete dir;
        names = fragmented = nested = large = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (dir == nullptr)
            GTEST_SKIP() << "hfsutils not installed";
    }

    // Names whose order depends on case folding, punctuation and accents
    // (MacRoman: 0x8E e acute, 0x86 U umlaut, 0xBF o slash, 0x83 E acute).
    static const std::vector<std::string>& tricky_names()
    {
        static const std::vector<std::string> list = {
            "a", "Z", "[", "_", "`", "\x8E", "\x86", "\xBF", "e", "f", "U", "V", "o", "p", "Read Me", "read me 2",
            "\x83t\x8E", "Eta", "z!", "Z#", "1", "10", "9", "~", "A long name of thirty-one chars"};
        return list;
    }

    static void make_names()
    {
        names = new hfs_image(*dir, "names.img");
        ASSERT_TRUE(names->create(1474560, "Names"));
        const std::string host = dir->file("one.txt");
        ASSERT_TRUE(hfs_tools::write_file(host, "one\n"));
        for (const std::string& n : tricky_names())
            ASSERT_TRUE(names->copy_in(host, ":" + n)) << n;
        ASSERT_TRUE(names->mkdir(":Folder"));
        ASSERT_TRUE(names->mkdir(":Folder:\x8E" "t\x8E"));
        ASSERT_TRUE(names->put_file(":Folder:\x8E" "t\x8E:inner", "inner file\n"));
        names->unmount();
    }

    // Filled with small files, every other one deleted, then a big file
    // copied in: the big file's data fork has extents-tree records, and the
    // catalog, grown past its three extents, has some too.
    static void make_fragmented()
    {
        fragmented = new hfs_image(*dir, "fragmented.img");
        ASSERT_TRUE(fragmented->create(1474560, "Fragmented"));
        const std::string src = dir->file("small");
        std::string command = "mkdir -p " + hfs_tools::quote(src) + " && cd " + hfs_tools::quote(src) +
                              " && head -c 2000 /dev/zero > s1000 && for i in $(seq 1001 1800); do cp s1000 s$i; done";
        ASSERT_EQ(fragmented->hfs(command).status, 0);
        fragmented->hfs("hcopy -r " + hfs_tools::quote(src) + "/* :");
        std::string deletions = "hdel";
        for (int i = 1000; i <= 1800; i += 2)
            deletions += " :s" + std::to_string(i);
        fragmented->hfs(deletions + " 2>/dev/null");
        big_data = hfs_tools::pattern_bytes(300000, 7);
        ASSERT_TRUE(fragmented->put_file(":Big", big_data));
        fragmented->unmount();
    }

    // 20 MB: four folders of 100 files, each with two levels of subfolders.
    static void make_nested()
    {
        nested = new hfs_image(*dir, "nested.img");
        ASSERT_TRUE(nested->create(20 * 1024 * 1024, "Nested Tree"));
        const std::string src = dir->file("nested-src");
        ASSERT_EQ(nested->hfs("mkdir -p " + hfs_tools::quote(src) + " && cd " + hfs_tools::quote(src) +
                              " && for i in $(seq 100 199); do echo file $i > f$i; done")
                      .status,
                  0);
        for (const char* top : {"Alpha", "beta", "Gamma", "delta"}) {
            const std::string folder = std::string(":") + top;
            ASSERT_TRUE(nested->mkdir(folder));
            ASSERT_TRUE(nested->mkdir(folder + ":Sub"));
            ASSERT_TRUE(nested->mkdir(folder + ":Sub:Deeper"));
            ASSERT_EQ(nested->hfs("hcopy -r " + hfs_tools::quote(src) + "/* " + hfs_tools::quote(folder + ":")).status, 0);
            ASSERT_TRUE(nested->put_file(folder + ":Sub:Deeper:leaf", std::string("deep in ") + top));
        }
        nested->unmount();
    }

    // 80 MB: allocation blocks of more than one sector.
    static void make_large_blocks()
    {
        large = new hfs_image(*dir, "large.img");
        ASSERT_TRUE(large->create(80 * 1024 * 1024, "Large Blocks"));
        large_data = hfs_tools::pattern_bytes(70000, 3);
        ASSERT_TRUE(large->put_file(":Data", large_data));
        ASSERT_TRUE(large->mkdir(":Folder"));
        ASSERT_TRUE(large->put_file(":Folder:Small", "small"));
        large->unmount();
    }

    static temp_dir* dir;
    static hfs_image* names;
    static hfs_image* fragmented;
    static hfs_image* nested;
    static hfs_image* large;
    static std::string big_data;
    static std::string large_data;
};

temp_dir* HfsutilsVolumes::dir = nullptr;
hfs_image* HfsutilsVolumes::names = nullptr;
hfs_image* HfsutilsVolumes::fragmented = nullptr;
hfs_image* HfsutilsVolumes::nested = nullptr;
hfs_image* HfsutilsVolumes::large = nullptr;
std::string HfsutilsVolumes::big_data;
std::string HfsutilsVolumes::large_data;

// The catalog walk gives every folder's names as hls does (as sets: hls
// sorts in its own way), in an order that is strictly increasing under the
// Mac's name order, and the counts of the Master Directory Block.
void check_walk(mounted_volume& pc, hfs_image& image, std::map<std::string, std::vector<entry>>& folders)
{
    walk(pc.file(), hfs::root_folder_id, "", folders);
    uint32_t files = 0, dirs = 0;
    image.mount();
    for (const auto& [path, items] : folders) {
        EXPECT_EQ(sorted(names_of(items)), sorted(image.list(path.empty() ? ":" : path))) << "folder " << path;
        for (std::size_t i = 1; i < items.size(); ++i)
            EXPECT_LT(compare_names(items[i - 1].name, items[i].name), 0) << path << ": " << items[i].name;
        for (const entry& e : items)
            (e.folder ? dirs : files) += 1;
    }
    image.unmount();
    const unsigned char* mdb = pc->mdb_bytes();
    EXPECT_EQ(files, get_be32(mdb, hfs::mdb::drFilCnt));
    EXPECT_EQ(dirs, get_be32(mdb, hfs::mdb::drDirCnt));
}

TEST_F(HfsutilsVolumes, DisketteIsListedByDriveLetterAndMounts)
{
    mounted_volume pc(names->path(), pc::device_kind::floppy, true);
    ASSERT_TRUE(pc.attached()) << pc.error();
    EXPECT_EQ(pc.volume_names(), std::vector<std::string>{"A: <VOLUME>"});
    ASSERT_TRUE(pc.mount(0));
    EXPECT_STREQ(pc->vol_name(), "A: <VOLUME>");
    EXPECT_EQ(pc->volume_partition_start(), 0ul);
    const unsigned char* mdb = pc->mdb_bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mdb + hfs::mdb::drVN + 1), mdb[hfs::mdb::drVN]), "Names");
}

TEST_F(HfsutilsVolumes, NamesWalkInTheMacsOrderAndAreFoundInAnyCase)
{
    mounted_volume pc(names->path(), pc::device_kind::floppy, true);
    ASSERT_TRUE(pc.mount(0));
    std::map<std::string, std::vector<entry>> folders;
    check_walk(pc, *names, folders);
    ASSERT_EQ(folders[""].size(), tricky_names().size() + 1);
    // Every name is found, in its own case and folded the other way.
    for (const entry& e : folders[""]) {
        std::string other = e.name;
        for (char& c : other)
            c = (c >= 'a' && c <= 'z') ? char(c - 32) : (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        for (const std::string& asked : {e.name, other}) {
            cat_key* key = nullptr;
            unsigned char* data = nullptr;
            ASSERT_EQ(pc->find_catalog_node(hfs::root_folder_id, uc(asked), key, data), 0) << asked;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(key->bytes + 7), key->bytes[6]), e.name);
            // hfsutils pads a key to an even length: 6 + name length, or one more.
            EXPECT_GE(key->bytes[0], 6 + e.name.size());
            EXPECT_LE(key->bytes[0], 7 + e.name.size());
            delete key;
            delete[] data;
        }
    }
    // Accented letters sort just after their base letter, before the next
    // letter: e < Eta < e acute < E acute t e acute < f.
    const std::vector<std::string> order = names_of(folders[""]);
    auto at = [&](const std::string& n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_LT(at("e"), at("Eta"));
    EXPECT_LT(at("Eta"), at("\x8E"));
    EXPECT_LT(at("\x8E"), at("\x83t\x8E"));
    EXPECT_LT(at("\x83t\x8E"), at("f"));
    EXPECT_LT(at("U"), at("\x86"));
    EXPECT_LT(at("\x86"), at("V"));
    EXPECT_LT(at("o"), at("\xBF"));
    EXPECT_LT(at("\xBF"), at("p"));
    EXPECT_LT(at("a"), at("`"));
    EXPECT_LT(at("Z"), at("["));
    EXPECT_LT(at("["), at("_"));
    // The nested folder with an accented name.
    ASSERT_EQ(folders.count(":Folder:\x8E" "t\x8E"), 1u);
    EXPECT_EQ(names_of(folders[":Folder:\x8E" "t\x8E"]), std::vector<std::string>{"inner"});
}

TEST_F(HfsutilsVolumes, SearchPastAFoldersLastNameStepsIntoTheNextFolder)
{
    mounted_volume pc(names->path(), pc::device_kind::floppy, true);
    ASSERT_TRUE(pc.mount(0));
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // "\xFF" weighs more than any name of the root.
    ASSERT_EQ(pc->find_catalog_node(hfs::root_folder_id, uc("\xFF\xFF"), key, data), -1);
    EXPECT_EQ(key, nullptr);
    ASSERT_EQ(pc->find_next_catalog_node(key, data), -1);
    EXPECT_GT(get_be32(key->bytes, hfs::catkey::ckrParID), hfs::root_folder_id);
    EXPECT_EQ(key->bytes[hfs::catkey::name_length], 0) << "a folder's thread record comes first";
    delete key;
    delete[] data;
    // Walk to the end: the step returns 0, then 0 again.
    while (pc->find_next_catalog_node(key, data) == -1) {
        delete key;
        delete[] data;
    }
    EXPECT_EQ(pc->find_next_catalog_node(key, data), 0);
}

TEST_F(HfsutilsVolumes, FragmentedFileAndCatalogReadThroughTheExtentsTree)
{
    mounted_volume pc(fragmented->path(), pc::device_kind::floppy, true);
    ASSERT_TRUE(pc.mount(0));
    const unsigned char* ext_header = pc->extents_header_bytes();
    EXPECT_GT(get_be32(ext_header, hfs::header::bthNRecs), 10u);

    // The catalog file is longer than its three Master Directory Block
    // extents: every node still maps, and none past the file does.
    const unsigned char* mdb = pc->mdb_bytes();
    const unsigned char* cat_header = pc->catalog_header_bytes();
    uint32_t mdb_blocks = 0;
    for (unsigned i = 0; i < 3; ++i)
        mdb_blocks += get_be16(mdb, hfs::mdb::drCTExtRec + 4 * i + 2);
    const uint32_t nodes = get_be32(cat_header, hfs::header::bthNNodes);
    ASSERT_GT(nodes, mdb_blocks * (pc->allocation_block_size() / 512)) << "the catalog needs overflow records";
    ASSERT_EQ(uint64_t(nodes) * 512, get_be32(mdb, hfs::mdb::drCTFlSize));
    for (uint32_t n = 0; n < nodes; ++n)
        ASSERT_NE(pc->get_catalog_block(n), 0xFFFFFFFFul) << n;
    EXPECT_EQ(pc->get_catalog_block(nodes + 5000), 0xFFFFFFFFul);

    std::map<std::string, std::vector<entry>> folders;
    check_walk(pc, *fragmented, folders);

    const std::vector<entry>& root = folders[""];
    auto big = std::find_if(root.begin(), root.end(), [](const entry& e) { return e.name == "Big"; });
    ASSERT_NE(big, root.end());
    std::string data;
    int overflow = 0;
    ASSERT_TRUE(read_data_fork(pc.file(), big->record, data, &overflow));
    EXPECT_GT(overflow, 3) << "the big file must be fragmented";
    EXPECT_TRUE(data == big_data);
    // A sample of the small ones, compared with hcopy.
    fragmented->mount();
    int checked = 0;
    for (const entry& e : root) {
        if (e.folder || e.name == "Big" || ++checked > 20)
            continue;
        std::string ours;
        ASSERT_TRUE(read_data_fork(pc.file(), e.record, ours)) << e.name;
        bool ok = false;
        EXPECT_TRUE(ours == fragmented->data_fork(":" + e.name, ok)) << e.name;
        EXPECT_TRUE(ok);
    }
    fragmented->unmount();
}

TEST_F(HfsutilsVolumes, ExtentsSearchForFilesWithoutOverflowRecords)
{
    mounted_volume pc(fragmented->path(), pc::device_kind::floppy, true);
    ASSERT_TRUE(pc.mount(0));
    // File ID 1 has no records: the first record of the tree comes back.
    ext_key* key = nullptr;
    ext_rec* rec = nullptr;
    ASSERT_EQ(pc->find_extent_node(0, 1, 0, key, rec), -1);
    EXPECT_GT(get_be32(key->bytes, hfs::extkey::xkrFNum), 1u);
    delete key;
    delete rec;
    // Past every file: the made-up key.
    ASSERT_EQ(pc->find_extent_node(0xFF, 0xFFFFFF00u, 0, key, rec), -1);
    EXPECT_EQ(get_be32(key->bytes, hfs::extkey::xkrFNum), 0xFFFFFFFFu);
    EXPECT_EQ(key->bytes[hfs::extkey::xkrFkType], 0xFF);
    delete key;
    delete rec;
    EXPECT_EQ(pc->find_next_extent_node(key, rec), 0);
    // A full walk of the extents tree visits bthNRecs records in key order.
    ASSERT_EQ(pc->find_extent_node(0, 0, 0, key, rec), -1);
    uint32_t count = 1;
    std::string previous(reinterpret_cast<char*>(key->bytes), 8);
    delete key;
    delete rec;
    while (pc->find_next_extent_node(key, rec) == -1) {
        ++count;
        const std::string current(reinterpret_cast<char*>(key->bytes), 8);
        EXPECT_EQ(btree::compare_extent_key(reinterpret_cast<const unsigned char*>(previous.data()), key->bytes[1],
                                            get_be32(key->bytes, 2), get_be16(key->bytes, 6)),
                  -1);
        previous = current;
        delete key;
        delete rec;
    }
    EXPECT_EQ(count, get_be32(pc->extents_header_bytes(), hfs::header::bthNRecs));
}

TEST_F(HfsutilsVolumes, NestedTreeOnA20MegabyteDisk)
{
    mounted_volume pc(nested->path(), pc::device_kind::hard_disk, true);
    ASSERT_TRUE(pc.attached()) << pc.error();
    EXPECT_EQ(pc.volume_names(), std::vector<std::string>{"Nested Tree <VOLUME>"});
    ASSERT_TRUE(pc.mount(0));
    EXPECT_GE(get_be16(pc->catalog_header_bytes(), hfs::header::bthDepth), 2);
    std::map<std::string, std::vector<entry>> folders;
    check_walk(pc, *nested, folders);
    EXPECT_EQ(folders.size(), 13u);
    EXPECT_EQ(folders[":Gamma"].size(), 101u);
    // Every file the walk saw reads back through its extents.
    for (const auto& [path, items] : folders) {
        for (const entry& e : items) {
            if (e.folder)
                continue;
            std::string data;
            ASSERT_TRUE(read_data_fork(pc.file(), e.record, data)) << path << ":" << e.name;
            if (e.name == "leaf") {
                EXPECT_EQ(data.substr(0, 8), "deep in ");
            } else {
                EXPECT_EQ(data, "file " + e.name.substr(1) + "\n");
            }
        }
    }
}

TEST_F(HfsutilsVolumes, LargeAllocationBlocks)
{
    mounted_volume pc(large->path(), pc::device_kind::hard_disk, true);
    ASSERT_TRUE(pc.mount(0));
    EXPECT_GT(pc->allocation_block_size(), 512ul);
    std::map<std::string, std::vector<entry>> folders;
    check_walk(pc, *large, folders);
    const std::vector<entry>& root = folders[""];
    auto data = std::find_if(root.begin(), root.end(), [](const entry& e) { return e.name == "Data"; });
    ASSERT_NE(data, root.end());
    std::string bytes;
    ASSERT_TRUE(read_data_fork(pc.file(), data->record, bytes));
    EXPECT_TRUE(bytes == large_data);
}

} // namespace
