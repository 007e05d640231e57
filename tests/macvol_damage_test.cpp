// Damaged volumes: random bytes in the Master Directory Block, the bitmap,
// the tree headers and the nodes of both trees, cyclic leaf chains and bad
// record offsets. Mounting, a full catalog walk, searches, extents lookups,
// node mapping and allocation must end with the failure results - never a
// crash, a hang or a read outside a buffer (the suite runs under ASan).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/hfs_tools.h"
#include "support/memory_volume.h"
#include "support/mounted_volume.h"

namespace {

using hfs_build::bytes;

// A volume made by hfsutils with a catalog several levels deep that has
// outgrown its three extents, and a fragmented file with extents records.
class DamagedVolumes : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!hfs_tools::hfsutils_available())
            return;
        dir = new hfs_tools::temp_dir();
        hfs_tools::hfs_image image(*dir, "base.img");
        if (!image.create(1474560, "Damage"))
            return;
        const std::string src = dir->file("small");
        image.hfs("mkdir -p " + hfs_tools::quote(src) + " && cd " + hfs_tools::quote(src) +
                  " && head -c 2000 /dev/zero > s1000 && for i in $(seq 1001 1800); do cp s1000 s$i; done");
        image.hfs("hcopy -r " + hfs_tools::quote(src) + "/* : 2>/dev/null");
        std::string deletions = "hdel";
        for (int i = 1000; i <= 1800; i += 2)
            deletions += " :s" + std::to_string(i);
        image.hfs(deletions + " 2>/dev/null");
        image.put_file(":Big", hfs_tools::pattern_bytes(300000, 1));
        image.mkdir(":Folder");
        image.put_file(":Folder:Inner", "inner");
        image.unmount();
        base = new bytes(hfs_tools::read_file(image.path()));
        image_path = new std::string(image.path());
    }
    static void TearDownTestSuite()
    {
        delete base;
        delete image_path;
        delete dir;
        base = nullptr;
        image_path = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (base == nullptr || base->size() != 1474560)
            GTEST_SKIP() << "hfsutils not installed";
    }

    static hfs_tools::temp_dir* dir;
    static bytes* base;
    static std::string* image_path;
};

hfs_tools::temp_dir* DamagedVolumes::dir = nullptr;
bytes* DamagedVolumes::base = nullptr;
std::string* DamagedVolumes::image_path = nullptr;

// Where the trees' nodes lie in the undamaged image.
struct tree_places {
    std::vector<std::size_t> catalog_nodes;   // byte offsets of in-use catalog nodes
    std::vector<std::size_t> extents_nodes;
    std::size_t bitmap = 0, bitmap_length = 0;
};

tree_places find_places(const bytes& image)
{
    tree_places places;
    memory_volume v(image);
    if (v.read_vol_info() != -1)
        return places;
    places.bitmap = std::size_t(get_be16(v.mdb, hfs::mdb::drVBMSt)) * 512;
    places.bitmap_length = std::size_t(v.first_block_sector) * 512 - places.bitmap;
    for (int tree = 0; tree < 2; ++tree) {
        const unsigned char* header = tree == 0 ? v.cat_header : v.ext_header;
        const uint32_t nodes = get_be32(header, hfs::header::bthNNodes);
        for (uint32_t n = 0; n < nodes && n < 2048; ++n) {
            if ((header[hfs::header::map_record + n / 8] & (0x80 >> (n % 8))) == 0)
                continue;
            const unsigned long sector = tree == 0 ? v.get_catalog_block(n) : v.get_extent_block(n);
            if (sector != 0xFFFFFFFFul)
                (tree == 0 ? places.catalog_nodes : places.extents_nodes).push_back(sector * 512);
        }
    }
    return places;
}

// Everything the reading side offers, run over a (possibly damaged) volume.
// Each loop has a bound far above what the undamaged volume needs; reaching
// it means a walk that does not end.
void exercise(mac_volume& v)
{
    if (v.read_vol_info() != -1)
        return;
    constexpr int walk_bound = 20000;
    std::vector<std::pair<uint32_t, std::string>> keys;
    std::vector<uint32_t> file_ids;
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    int result = v.find_catalog_node(hfs::root_parent_id, reinterpret_cast<unsigned char*>(const_cast<char*>("")), key,
                                     data);
    if (result == 0) {
        delete key;
        delete[] data;
    }
    if (result != -2) {
        int steps = 0;
        while (v.find_next_catalog_node(key, data) == -1) {
            ASSERT_LT(++steps, walk_bound) << "catalog walk does not end";
            if (keys.size() < 40 && steps % 17 == 1)
                keys.emplace_back(get_be32(key->bytes, hfs::catkey::ckrParID),
                                  std::string(reinterpret_cast<char*>(key->bytes + 7), key->bytes[6] & 31));
            if (data != nullptr && data[0] == hfs::cdr::file_type && file_ids.size() < 40)
                file_ids.push_back(get_be32(data, hfs::fil::filFlNum));
            delete key;
            delete[] data;
        }
    }
    for (const auto& [parent, name] : keys) {
        const int found = v.find_catalog_node(parent, reinterpret_cast<unsigned char*>(const_cast<char*>(name.c_str())),
                                              key, data);
        if (found == 0) {
            delete key;
            delete[] data;
        }
    }
    file_ids.push_back(hfs::catalog_file_id);
    for (uint32_t id : file_ids) {
        ext_key* ekey = nullptr;
        ext_rec* rec = nullptr;
        if (v.find_extent_node(hfs::extkey::data_fork, id, 0, ekey, rec) == -2)
            continue;
        delete ekey;
        delete rec;
        int steps = 0;
        while (v.find_next_extent_node(ekey, rec) == -1) {
            ASSERT_LT(++steps, walk_bound) << "extents walk does not end";
            const bool same = get_be32(ekey->bytes, hfs::extkey::xkrFNum) == id;
            delete ekey;
            delete rec;
            if (!same)
                break;
        }
    }
    for (unsigned long node = 0; node < 600; node += 7)
        v.get_catalog_block(node);
    unsigned start = 0;
    v.allocate(40, start);
    const unsigned long node = v.alloc_catalog_node();
    if (node != 0xFFFFFFFFul)
        v.free_catalog_node(node);
    v.alloc_extent_node();
    v.get_next_id();
}

enum class target { mdb, bitmap, catalog_header, extents_header, catalog_node, extents_node };

void damage(bytes& image, const tree_places& places, std::mt19937& random)
{
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    const target where = target(pick(6));
    std::size_t start = 2 * 512, length = 512;
    switch (where) {
    case target::mdb:
        length = 162;
        break;
    case target::bitmap:
        start = places.bitmap;
        length = places.bitmap_length;
        break;
    case target::catalog_header:
        start = places.catalog_nodes.at(0);
        length = 248;
        break;
    case target::extents_header:
        start = places.extents_nodes.at(0);
        length = 248;
        break;
    case target::catalog_node:
        start = places.catalog_nodes.at(1 + pick(places.catalog_nodes.size() - 1));
        break;
    case target::extents_node:
        start = places.extents_nodes.size() > 1 ? places.extents_nodes.at(1 + pick(places.extents_nodes.size() - 1))
                                                : places.extents_nodes.at(0);
        break;
    }
    switch (pick(4)) {
    case 0: { // a few random bytes
        const int count = 1 + int(pick(8));
        for (int i = 0; i < count; ++i)
            image[start + pick(length)] = char(random());
        break;
    }
    case 1: // a node's forward link to another node of the same tree (often a cycle)
        hfs_build::put32(image, start, uint32_t(pick(40)));
        break;
    case 2: { // an entry of the offsets table
        const std::size_t slot = 510 - 2 * pick(12);
        hfs_build::put16(image, start + slot, uint16_t(random()));
        break;
    }
    default: { // a whole 32-bit field at an even offset
        hfs_build::put32(image, start + 2 * pick(length / 2 - 2), uint32_t(random()));
        break;
    }
    }
}

TEST_F(DamagedVolumes, UndamagedVolumeIsFullyReadable)
{
    memory_volume v(*base);
    exercise(v);
    EXPECT_EQ(v.is_mounted(), -1);
    const tree_places places = find_places(*base);
    EXPECT_GT(places.catalog_nodes.size(), 30u);
    EXPECT_GT(places.extents_nodes.size(), 1u);
}

TEST_F(DamagedVolumes, RandomCorruptionEndsCleanly)
{
    const tree_places places = find_places(*base);
    ASSERT_FALSE(places.catalog_nodes.empty());
    ASSERT_FALSE(places.extents_nodes.empty());
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        bytes image = *base;
        const int rounds = 1 + int(random() % 3);
        for (int i = 0; i < rounds; ++i)
            damage(image, places, random);
        memory_volume v(image);
        SCOPED_TRACE("seed " + std::to_string(seed));
        exercise(v);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(DamagedVolumes, CyclicLeafChainsEnd)
{
    const tree_places places = find_places(*base);
    // Every catalog node's forward link pointed at every low node number in turn.
    for (std::size_t i = 1; i < places.catalog_nodes.size(); i += 5) {
        for (uint32_t target_node = 1; target_node < 12; target_node += 3) {
            bytes image = *base;
            hfs_build::put32(image, places.catalog_nodes[i], target_node);
            memory_volume v(image);
            SCOPED_TRACE("node at " + std::to_string(places.catalog_nodes[i]) + " -> " + std::to_string(target_node));
            exercise(v);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(DamagedVolumes, ThroughTheDevicePath)
{
    // A few seeds through the stand-in PC's disk service as well.
    const tree_places places = find_places(*base);
    const std::string path = dir->file("damaged.img");
    for (uint32_t seed = 1000; seed < 1030; ++seed) {
        std::mt19937 random(seed);
        bytes image = *base;
        damage(image, places, random);
        ASSERT_TRUE(hfs_tools::write_file(path, image));
        mounted_volume pc(path, pc::device_kind::floppy, true);
        ASSERT_TRUE(pc.attached()) << pc.error();
        ASSERT_NE(pc->set_volume(0), 0);
        SCOPED_TRACE("seed " + std::to_string(seed));
        exercise(pc.file());
        if (HasFatalFailure())
            return;
    }
}

} // namespace
