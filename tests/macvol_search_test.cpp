// Catalog and extents search, steps and updates on trees laid out by hand:
// positions and path arrays, stepping past the end, the extents search's
// hand-back rules, and damaged trees (cycles, bad offsets, bad keys) that
// must end in the failure results.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_volume.h"

namespace {

using namespace hfs_build;

// Catalog node n sits at sector catalog_base + n, one 512-byte sector per node, as put_catalog and
// node_offset compute it.
constexpr unsigned catalog_base = 4 + 8;   // sector of catalog node 0
constexpr unsigned extents_base = 4;       // sector of extents node 0

unsigned char* uc(const char* s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s)); }

// What a catalog search or step handed back, copied out before take frees it. A result of 99 means
// the field was never set, and a key_length of -1 means no key came back; the not-found rows of
// SearchPositionsAndPaths check that.
struct found_record {
    int result = 99;
    uint32_t parent = 0;
    std::string name;
    int key_length = -1;
    std::string data;
    bool has_data = false;
};

class CatalogTree : public testing::Test {
protected:
    // Root index node 1 over leaves 2 -> 3 -> 4.
    void SetUp() override
    {
        image = empty_volume(layout{});
        // Leaf records are in key order: parent ID first, then the name without letter case, so
        // "a" comes before "B" and "Zed" before "_u". Each parent's thread record, which has an
        // empty name, comes first among that parent's records.
        leaves = {
            {leaf_record(catalog_key(1, "Root"), folder_record(2, 4)), leaf_record(catalog_key(2, ""), thread_record(1, "Root")),
             leaf_record(catalog_key(2, "a"), file_record(30, 5)), leaf_record(catalog_key(2, "B"), folder_record(20, 2))},
            {leaf_record(catalog_key(2, "Zed"), file_record(31)), leaf_record(catalog_key(2, "_u"), file_record(32)),
             leaf_record(catalog_key(20, ""), thread_record(2, "B")), leaf_record(catalog_key(20, "x"), file_record(33))},
            {leaf_record(catalog_key(21, ""), thread_record(20, "C")), leaf_record(catalog_key(21, "q"), file_record(34)),
             leaf_record(catalog_key(30, "Q"), file_record(35))},
        };
        // Each index key is the first key of the leaf it leads to.
        index = {index_record(catalog_key(1, "Root", true), 2), index_record(catalog_key(2, "Zed", true), 3),
                 index_record(catalog_key(21, "", true), 4)};
        write_tree();
    }

    // Writes the index, the three leaves and the header from the current index and leaves vectors.
    // A test can edit those vectors and call this again before mounting. make_node's third and
    // fourth arguments chain the leaves 2, 3 and 4 forward and back.
    void write_tree()
    {
        put_catalog(1, make_node(0x00, 2, 0, 0, index));
        put_catalog(2, make_node(0xFF, 1, 3, 0, leaves[0]));
        put_catalog(3, make_node(0xFF, 1, 4, 2, leaves[1]));
        put_catalog(4, make_node(0xFF, 1, 0, 3, leaves[2]));
        put_catalog(0, header_node(2, 1, 11, 2, 4, 16, 11, 37, 5));
    }

    // Copies exactly one 512-byte node into the image at that node's sector, so b must hold at
    // least 512 bytes.
    void put_catalog(unsigned node, const bytes& b) { std::memcpy(image.data() + (catalog_base + node) * 512, b.data(), 512); }
    void put_extents(unsigned node, const bytes& b) { std::memcpy(image.data() + (extents_base + node) * 512, b.data(), 512); }

    // Each call builds a new memory_volume from image and drops the previous volume together with
    // its search position. read_vol_info reports success as -1.
    memory_volume& mounted()
    {
        volume = std::make_unique<memory_volume>(image);
        EXPECT_EQ(volume->read_vol_info(), -1);
        return *volume;
    }

    // Reads the key's length (byte 0), its big-endian parent ID (bytes 2 to 5) and its name
    // (length at byte 6, text from byte 7). The data's length comes from catalog_data_length. Both
    // allocations then belong to the caller and are freed here; either may be null.
    static found_record take(int result, cat_key* key, unsigned char* data)
    {
        found_record r;
        r.result = result;
        if (key != nullptr) {
            r.key_length = key->bytes[0];
            r.parent = get_be32(key->bytes, 2);
            r.name.assign(reinterpret_cast<char*>(key->bytes + 7), key->bytes[6]);
        }
        if (data != nullptr) {
            r.has_data = true;
            r.data.assign(reinterpret_cast<char*>(data), btree::catalog_data_length(data));
        }
        delete key;
        delete[] data;
        return r;
    }

    // find_catalog_node returns 0 when the key is found, -1 when it is not and -2 on error, as the
    // tests below expect.
    found_record find(uint32_t parent, const char* name)
    {
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        const int result = volume->find_catalog_node(parent, uc(name), key, data);
        return take(result, key, data);
    }

    // A step reports a record handed back as -1 and the end of the leaf level as 0, the opposite
    // sense to find's 0 for found.
    found_record next()
    {
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        const int result = volume->find_next_catalog_node(key, data);
        return take(result, key, data);
    }

    bytes image;
    std::vector<std::vector<bytes>> leaves;
    std::vector<bytes> index;
    std::unique_ptr<memory_volume> volume;
};

TEST_F(CatalogTree, FindsTheRootThreadAndRecordsInAnyCase)
{
    memory_volume& v = mounted();
    found_record thread = find(2, "");
    EXPECT_EQ(thread.result, 0);
    EXPECT_EQ(thread.parent, 2u);
    // A key with an empty name has length 6: the reserved byte, the 4-byte parent ID and the
    // name-length byte. The name "a" makes it 7.
    EXPECT_EQ(thread.key_length, 6);
    EXPECT_EQ(thread.data, thread_record(1, "Root"));
    // The thread (2, "") is record 1 of leaf 2, after (1, "Root").
    EXPECT_EQ(v.cur_node, 2ul);
    EXPECT_EQ(v.cur_record, 1u);

    // Names compare without letter case, but the key handed back keeps the stored spelling "a".
    for (const char* name : {"a", "A"}) {
        found_record file = find(2, name);
        EXPECT_EQ(file.result, 0) << name;
        EXPECT_EQ(file.name, "a");
        EXPECT_EQ(file.key_length, 7);
        EXPECT_EQ(file.data, file_record(30, 5));
    }
    found_record folder = find(2, "b");
    EXPECT_EQ(folder.result, 0);
    EXPECT_EQ(folder.data, folder_record(20, 2));
    EXPECT_EQ(find(20, "X").data, file_record(33));
    EXPECT_EQ(find(30, "q").name, "Q");
}

TEST_F(CatalogTree, SearchPositionsAndPaths)
{
    memory_volume& v = mounted();
    // Each row gives the position a search leaves behind, found or not: the leaf and record where
    // the key is or would be inserted, and, in path_record[0], one past the index record that was
    // followed. For example, (2, "Zeb") sorts just before "Zed", so it follows index record 0 to
    // leaf 2 and lands on record 4, past that leaf's last record, with path_record[0] set to 1.
    // (0, "") sorts below every index key yet still follows record 0.
    struct {
        uint32_t parent;
        const char* name;
        int result;
        unsigned long leaf;
        unsigned record;
        unsigned index_record;   // path_record[0]
    } cases[] = {
        {1, "Root", 0, 2, 0, 1},   {1, "", -1, 2, 0, 1},     {2, "Zed", 0, 3, 0, 2},   {2, "Zeb", -1, 2, 4, 1},
        {2, "~~", -1, 3, 2, 2},    {20, "zz", -1, 3, 4, 2},  {21, "", 0, 4, 0, 3},     {99, "", -1, 4, 3, 3},
        {0, "", -1, 2, 0, 1},      {2, "_U", 0, 3, 1, 2},
    };
    for (const auto& c : cases) {
        const found_record r = find(c.parent, c.name);
        EXPECT_EQ(r.result, c.result) << c.parent << ":" << c.name;
        if (c.result == -1) {
            EXPECT_EQ(r.key_length, -1) << "nothing handed back when not found";
        }
        // path_depth counts the index levels above the leaf. It is 1 here, so path_node[0] is the
        // root index node and path_node[1] is the leaf.
        EXPECT_EQ(v.path_depth, 1) << c.parent << ":" << c.name;
        EXPECT_EQ(v.path_node[0], 1ul);
        EXPECT_EQ(v.path_record[0], c.index_record) << c.parent << ":" << c.name;
        EXPECT_EQ(v.path_node[1], c.leaf) << c.parent << ":" << c.name;
        EXPECT_EQ(v.cur_node, c.leaf) << c.parent << ":" << c.name;
        EXPECT_EQ(v.cur_record, c.record) << c.parent << ":" << c.name;
        EXPECT_EQ(v.path_record[1], c.record) << c.parent << ":" << c.name;
    }
}

TEST_F(CatalogTree, StepsAfterFoundAndNotFound)
{
    mounted();
    // After a found record: the next one.
    EXPECT_EQ(find(2, "B").result, 0);
    // (2, "B") is the last record of leaf 2, so the step crosses into leaf 3.
    found_record r = next();
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.name, "Zed");
    // After a failed search: the record after the insertion place.
    EXPECT_EQ(find(2, "~~").result, -1);
    // (2, "~~") would go between (2, "_u") and (20, ""), which makes record 2 of leaf 3 the
    // position. The step passes that record and hands back record 3.
    r = next();
    EXPECT_EQ(r.parent, 20u);
    EXPECT_EQ(r.name, "x");
    // Insertion place after the last record of a leaf: record 0 of the next.
    EXPECT_EQ(find(20, "zz").result, -1);
    // (20, "zz") lands on record 4 of leaf 3, one past its last record, so the step hands back
    // record 0 of leaf 4 without skipping it.
    r = next();
    EXPECT_EQ(r.parent, 21u);
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.data, thread_record(20, "C"));
}

TEST_F(CatalogTree, WalksTheWholeLeafLevelAndStopsForGood)
{
    mounted();
    EXPECT_EQ(find(1, "Root").result, 0);
    std::vector<std::string> seen;
    found_record r;
    // Starting on (1, "Root"), every later record of all three leaves comes back once, in order,
    // until a step reports 0.
    while ((r = next()).result == -1)
        seen.push_back(std::to_string(r.parent) + ":" + r.name);
    EXPECT_EQ(r.result, 0);
    const std::vector<std::string> expected = {"2:", "2:a", "2:B", "2:Zed", "2:_u", "20:", "20:x", "21:", "21:q", "30:Q"};
    EXPECT_EQ(seen, expected);
    // Once the end is reached, further steps keep reporting 0 and never start over.
    EXPECT_EQ(next().result, 0);
    EXPECT_EQ(next().result, 0);
}

TEST_F(CatalogTree, EmptyLeavesInTheChainAreStepped)
{
    // Leaf 3 stays in the chain with no records, and the index still sends (2, "Zed") there.
    leaves[1].clear();
    write_tree();
    mounted();
    EXPECT_EQ(find(2, "B").result, 0);
    // Stepping from the last record of leaf 2 passes over the empty leaf 3 and reaches (21, "") in
    // leaf 4.
    found_record r = next();
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.parent, 21u);
}

TEST_F(CatalogTree, DepthOneTree)
{
    // The header now makes leaf 3 the whole tree, and leaf 3 is rewritten with no links.
    put_catalog(0, header_node(1, 3, 4, 3, 3, 16, 14, 37, 2));
    std::vector<bytes> records = leaves[1];
    put_catalog(3, make_node(0xFF, 1, 0, 0, records));
    memory_volume& v = mounted();
    EXPECT_EQ(find(20, "x").result, 0);
    // With no index level, path_depth is 0 and path_node[0] and path_record[0] describe the leaf
    // itself: (20, "x") is its record 3.
    EXPECT_EQ(v.path_depth, 0);
    EXPECT_EQ(v.path_node[0], 3ul);
    EXPECT_EQ(v.path_record[0], 3u);
    // (2, "a") sorts before every record of this leaf, so the insertion place is record 0.
    EXPECT_EQ(find(2, "a").result, -1);
    EXPECT_EQ(v.cur_record, 0u);
    // A leaf whose records all have other parent IDs gives -1.
    EXPECT_EQ(find(25, "").result, -1);
    // (25, "") sorts after all four records, so the position is 4, one past the end.
    EXPECT_EQ(v.cur_record, 4u);
}

TEST_F(CatalogTree, EmptyTreeAndUnreadableRoot)
{
    // An empty catalog: the search fails with -2 rather than -1, and a step has nothing to hand
    // back.
    put_catalog(0, header_node(0, 0, 0, 0, 0, 16, 15, 37, 1));
    mounted();
    EXPECT_EQ(find(2, "").result, -2);
    EXPECT_EQ(next().result, 0);

    // SetUp lays the normal tree into image again before the remount.
    SetUp();
    memory_volume& v = mounted();
    // From here on, reads of leaf 3's sector fail.
    v.failing_sector = catalog_base + 3;
    EXPECT_EQ(find(2, "Zed").result, -2);
    EXPECT_EQ(find(2, "a").result, 0) << "the other leaves still read";
    EXPECT_EQ(find(2, "B").result, 0);
    EXPECT_EQ(next().result, 0) << "a next leaf that can't be read ends the walk";
}

TEST_F(CatalogTree, OtherRecordTypesComeBackWithoutData)
{
    // A 46-byte record with type byte 4 replaces the file record of (21, "q"). Its key still comes
    // back, but data stays null.
    bytes file_thread(46, '\0');
    file_thread[0] = 4;
    leaves[2][1] = leaf_record(catalog_key(21, "q"), file_thread);
    write_tree();
    mounted();
    found_record r = find(21, "q");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.name, "q");
    EXPECT_FALSE(r.has_data);
    EXPECT_EQ(find(21, "").result, 0);
    // Stepping onto that record also hands back no data, and the step after it reaches (30, "Q").
    r = next();
    EXPECT_EQ(r.result, -1);
    EXPECT_FALSE(r.has_data);
    EXPECT_EQ(next().name, "Q");
}

TEST_F(CatalogTree, UpdateRewritesTheDataInPlace)
{
    // The Mac stores thread records at their full 46 bytes; an update of the
    // shorter form fits.
    bytes long_thread = thread_record(2, "B");
    long_thread.resize(46, '\0');
    leaves[1][2] = leaf_record(catalog_key(20, ""), long_thread);
    write_tree();
    memory_volume& v = mounted();
    ASSERT_EQ(find(2, "Zed").result, 0);
    // This record has the same length as the one stored for (2, "Zed"), so it is written over that
    // record at the current position.
    bytes changed = file_record(31, 1234);
    // update_catalog_node reports success as -1 and failure as 0.
    EXPECT_EQ(v.update_catalog_node(uc(changed.c_str())), -1);
    EXPECT_EQ(find(2, "Zed").data, changed);
    // In leaf 3 the data of (2, "Zed") follows the 14-byte node descriptor and a 10-byte key: the
    // length byte, the reserved byte, the 4-byte parent ID, the name-length byte and 3 name bytes.
    EXPECT_EQ(volume->image.substr((catalog_base + 3) * 512 + 14 + 10, 102), changed) << "written to disk";

    ASSERT_EQ(find(20, "").result, 0);
    bytes thread = thread_record(2, "Bee");
    // The thread now carries "Bee" inside the 46-byte slot left by the padding.
    EXPECT_EQ(v.update_catalog_node(uc(thread.c_str())), -1);
    EXPECT_EQ(find(20, "").data, thread);

    // A record longer than the place it would go to is refused.
    const bytes before = volume->image;
    ASSERT_EQ(find(2, "B").result, 0);
    // file_record is longer than the folder record stored for (2, "B"), so the update is refused
    // and no byte of the image changes.
    bytes longer = file_record(20);
    EXPECT_EQ(v.update_catalog_node(uc(longer.c_str())), 0);
    EXPECT_TRUE(volume->image == before);
    // A failed write is reported.
    ASSERT_EQ(find(2, "a").result, 0);
    v.fail_writes = true;
    EXPECT_EQ(v.update_catalog_node(uc(changed.c_str())), 0);
    v.fail_writes = false;
    // No position after a failed search past the end.
    ASSERT_EQ(find(0, "").result, -1);
    // With cur_node set to 0 there is no record to rewrite, and the update reports 0.
    volume->cur_node = 0;
    EXPECT_EQ(v.update_catalog_node(uc(changed.c_str())), 0);
}

// Extents tree: root 1 over leaves 2 -> 3.
class ExtentsTree : public CatalogTree {
protected:
    void SetUp() override
    {
        // The catalog tree from CatalogTree::SetUp stays in place beneath the extents tree.
        CatalogTree::SetUp();
        // Extents keys sort by file ID, then fork byte, then start block, so (0, 20, 4) falls
        // between (0, 20, 3) and (0xFF, 20, 3). Each index key is the first key of its leaf.
        put_extents(2, make_node(0xFF, 1, 3, 0,
                                 {leaf_record(extent_key(0, 20, 3), extent_record({{100, 1}})),
                                  leaf_record(extent_key(0, 20, 4), extent_record({{110, 2}})),
                                  leaf_record(extent_key(0xFF, 20, 3), extent_record({{120, 3}}))}));
        put_extents(3, make_node(0xFF, 1, 0, 2,
                                 {leaf_record(extent_key(0, 25, 3), extent_record({{130, 4}})),
                                  leaf_record(extent_key(0xFF, 25, 9), extent_record({{140, 5}}))}));
        put_extents(1, make_node(0x00, 2, 0, 0,
                                 {index_record(extent_key(0, 20, 3), 2), index_record(extent_key(0, 25, 3), 3)}));
        put_extents(0, header_node(2, 1, 5, 2, 3, 8, 4, 7, 4));
    }

    // Fields read from the extents key: length at byte 0, fork at byte 1, file ID at bytes 2 to 5
    // and start block at bytes 6 and 7. first_block is the first extent's start block from the
    // record. A key_length of -1 means no key came back.
    struct extent_found {
        int result = 99;
        uint8_t fork = 0;
        uint32_t file = 0;
        uint16_t start = 0;
        uint16_t first_block = 0;
        int key_length = -1;
    };
    static extent_found take_extent(int result, ext_key* key, ext_rec* rec)
    {
        extent_found r;
        r.result = result;
        if (key != nullptr) {
            r.key_length = key->bytes[0];
            r.fork = key->bytes[1];
            r.file = get_be32(key->bytes, 2);
            r.start = get_be16(key->bytes, 6);
        }
        if (rec != nullptr)
            r.first_block = get_be16(rec->bytes, 0);
        // The search hands both allocations to the caller. Each is freed here after reading, and
        // either may be null.
        delete key;
        delete rec;
        return r;
    }
    extent_found find_extent(uint8_t fork, uint32_t file, uint16_t start)
    {
        ext_key* key = nullptr;
        ext_rec* rec = nullptr;
        const int result = volume->find_extent_node(fork, file, start, key, rec);
        return take_extent(result, key, rec);
    }
    extent_found next_extent()
    {
        ext_key* key = nullptr;
        ext_rec* rec = nullptr;
        const int result = volume->find_next_extent_node(key, rec);
        return take_extent(result, key, rec);
    }
};

TEST_F(ExtentsTree, SearchHandsBackTheRecordAtOrAfterTheKey)
{
    memory_volume& v = mounted();
    // Each row holds the sought key, the result, and the key and first block of the record handed
    // back. On -1 that record is the first one at or after the sought key. For example, (0, 21, 0)
    // sorts between the last record of leaf 2 and (0, 25, 3), so it comes back with block 130 from
    // leaf 3.
    struct {
        uint8_t fork;
        uint32_t file;
        uint16_t start;
        int result;
        uint32_t got_file;
        uint8_t got_fork;
        uint16_t got_block;
    } cases[] = {
        {0, 20, 3, 0, 20, 0, 100},       {0, 20, 0, -1, 20, 0, 100},   {0, 20, 5, -1, 20, 0xFF, 120},
        {0xFF, 20, 3, 0, 20, 0xFF, 120}, {0, 21, 0, -1, 25, 0, 130},   {0xFF, 25, 9, 0, 25, 0xFF, 140},
        {0, 5, 0, -1, 20, 0, 100},
    };
    for (const auto& c : cases) {
        const extent_found r = find_extent(c.fork, c.file, c.start);
        EXPECT_EQ(r.result, c.result) << c.file << "/" << int(c.fork) << "/" << c.start;
        EXPECT_EQ(r.file, c.got_file) << c.file << "/" << int(c.fork) << "/" << c.start;
        EXPECT_EQ(r.fork, c.got_fork) << c.file << "/" << int(c.fork) << "/" << c.start;
        EXPECT_EQ(r.first_block, c.got_block) << c.file << "/" << int(c.fork) << "/" << c.start;
        EXPECT_EQ(r.key_length, 7);
    }
    (void)v;
}

TEST_F(ExtentsTree, PastTheLastRecordOfALeafTheNextLeafIsReadButThePositionStays)
{
    memory_volume& v = mounted();
    // (0xFF, 20, 4) sorts after every record of leaf 2 and the index sends it there.
    const extent_found r = find_extent(0xFF, 20, 4);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.file, 25u);
    EXPECT_EQ(r.first_block, 130);
    // The record handed back comes from leaf 3, but the position stays on record 3 of leaf 2, one
    // past its last record.
    EXPECT_EQ(v.cur_node, 2ul);
    EXPECT_EQ(v.cur_record, 3u);
    EXPECT_EQ(v.path_node[1], 2ul);
    // Bytes 10 and 11 of a node hold its record count. Leaf 2 has 3 records, so node_buf was read
    // from leaf 2 again after leaf 3.
    EXPECT_EQ(get_be16(v.node_buf, 10), 3) << "node_buf holds leaf 2 again";
    // The steps continue without a gap or a repeat.
    const extent_found second = next_extent();
    EXPECT_EQ(second.result, -1);
    EXPECT_EQ(second.file, 25u);
    EXPECT_EQ(second.first_block, 140);
    // After (0xFF, 25, 9), the last record, steps report 0 and keep doing so.
    EXPECT_EQ(next_extent().result, 0);
    EXPECT_EQ(next_extent().result, 0);
}

TEST_F(ExtentsTree, NothingFollowsGivesTheMadeUpKey)
{
    mounted();
    // (0, 26, 0) sorts after every record, so the search still gives -1 but hands back a key of
    // fork 0xFF, file 0xFFFFFFFF and start 0, with first block 0.
    const extent_found r = find_extent(0, 26, 0);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.key_length, 7);
    EXPECT_EQ(r.fork, 0xFF);
    EXPECT_EQ(r.file, 0xFFFFFFFFu);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.first_block, 0);
    EXPECT_EQ(next_extent().result, 0);
}

TEST_F(ExtentsTree, StepsAlongBothLeaves)
{
    mounted();
    EXPECT_EQ(find_extent(0, 20, 3).result, 0);
    std::vector<uint16_t> blocks;
    extent_found r;
    // The found record (0, 20, 3) is not repeated; the steps carry on through leaf 3.
    while ((r = next_extent()).result == -1)
        blocks.push_back(r.first_block);
    EXPECT_EQ(blocks, (std::vector<uint16_t>{110, 120, 130, 140}));
}

TEST_F(ExtentsTree, EmptyTreeAndUpdate)
{
    memory_volume& v = mounted();
    // (0, 25, 3) is record 0 of leaf 3, so its record starts after the 14-byte node descriptor and
    // the 8-byte key, where get16 reads it back below.
    ASSERT_EQ(find_extent(0, 25, 3).result, 0);
    ext_rec changed{};
    put_be16(changed.bytes, 0, 333);
    put_be16(changed.bytes, 2, 7);
    // As with the catalog update, success is -1 and failure is 0.
    EXPECT_EQ(v.update_extent_node(&changed), -1);
    EXPECT_EQ(find_extent(0, 25, 3).first_block, 333);
    EXPECT_EQ(get16(v.image, (extents_base + 3) * 512 + 14 + 8), 333);
    v.fail_writes = true;
    EXPECT_EQ(v.update_extent_node(&changed), 0) << "a failed write is not reported as success";
    v.fail_writes = false;

    // An empty extents tree: the search fails with -2 and a step reports 0.
    put_extents(0, header_node(0, 0, 0, 0, 0, 8, 7, 7, 1));
    mounted();
    EXPECT_EQ(find_extent(0, 20, 3).result, -2);
    EXPECT_EQ(next_extent().result, 0);
}

// Damaged trees: every case must end in a failure result, and walks must end.
struct damage_case {
    // what names the case in failure messages, and damage edits the laid-out image before
    // mounting.
    const char* what;
    std::function<void(CatalogTree&, bytes&)> damage;
    int search_result;       // find(2, "Zed")
};

class Damage : public testing::TestWithParam<damage_case> {};

// Makes CatalogTree's protected helpers usable outside a TEST_F. TestBody is defined so the class
// can be made, and setup reaches the protected SetUp.
struct tree_access : CatalogTree {
    void TestBody() override {}
    using CatalogTree::find;
    using CatalogTree::image;
    using CatalogTree::index;
    using CatalogTree::leaves;
    using CatalogTree::mounted;
    using CatalogTree::next;
    using CatalogTree::put_catalog;
    using CatalogTree::write_tree;
    void setup() { SetUp(); }
};

// The byte offset of catalog node n in the image. Node 3, for example, starts at 15 * 512 = 7680.
std::size_t node_offset(unsigned node) { return (catalog_base + node) * 512; }

TEST_P(Damage, EndsInAFailureResult)
{
    tree_access t;
    t.setup();
    // The damage goes into image after SetUp has written the tree and before the volume is made
    // from it.
    GetParam().damage(t, t.image);
    t.mounted();
    EXPECT_EQ(t.find(2, "Zed").result, GetParam().search_result) << GetParam().what;
    // A full walk from the first record must end.
    t.find(1, "");
    int steps = 0;
    while (t.next().result == -1)
        ASSERT_LT(++steps, 100) << GetParam().what;
    // After the walk has ended, steps stay ended.
    EXPECT_EQ(t.next().result, 0);
}

// Node bytes used below: 0 holds the forward link, 8 the kind, 10 the record count, and 510 and
// 508 the offsets of records 0 and 1; records start at 14. Chain damage leaves finding (2, "Zed")
// at 0, while damage to the index or to leaf 3 gives -2. 14 + 38 + 42 reaches index record 1's
// child when each index record is a 38-byte key plus a 4-byte child. The thread case sets leaf 2's
// thread name length, found past a 12-byte key, a 70-byte folder record and an 8-byte key, then 14
// bytes in.
INSTANTIATE_TEST_SUITE_P(
    Trees, Damage,
    testing::Values(
        damage_case{"leaf chain back to the first leaf",
                    [](CatalogTree&, bytes& i) { put32(i, node_offset(4), 2); }, 0},
        damage_case{"leaf pointing at itself", [](CatalogTree&, bytes& i) { put32(i, node_offset(3), 3); }, 0},
        damage_case{"leaf chain into the header", [](CatalogTree&, bytes& i) { put32(i, node_offset(2), 0); }, 0},
        damage_case{"leaf chain into the index node", [](CatalogTree&, bytes& i) { put32(i, node_offset(2), 1); }, 0},
        damage_case{"leaf chain past the file", [](CatalogTree&, bytes& i) { put32(i, node_offset(2), 9999); }, 0},
        damage_case{"index child is the index itself", [](CatalogTree&, bytes& i) { put32(i, node_offset(1) + 14 + 38 + 42, 1); }, -2},
        damage_case{"index child is the header", [](CatalogTree&, bytes& i) { put32(i, node_offset(1) + 14 + 38 + 42, 0); }, -2},
        damage_case{"root beyond the file", [](CatalogTree&, bytes& i) { put32(i, node_offset(0) + 16, 5000); }, -2},
        damage_case{"root is a map node", [](CatalogTree&, bytes& i) { i[node_offset(1) + 8] = 2; }, -2},
        damage_case{"record offset past the table", [](CatalogTree&, bytes& i) { put16(i, node_offset(3) + 508, 600); }, -2},
        damage_case{"record offsets out of order", [](CatalogTree&, bytes& i) { put16(i, node_offset(3) + 508, 12); }, -2},
        damage_case{"odd record offset", [](CatalogTree&, bytes& i) { put16(i, node_offset(3) + 508, 41); }, -2},
        damage_case{"record count over the node", [](CatalogTree&, bytes& i) { put16(i, node_offset(3) + 10, 300); }, -2},
        damage_case{"record count past the free offset", [](CatalogTree&, bytes& i) { put16(i, node_offset(3) + 10, 5); }, -2},
        damage_case{"key length 200", [](CatalogTree&, bytes& i) { i[node_offset(3) + 14] = char(200); }, -2},
        damage_case{"key length below 6", [](CatalogTree&, bytes& i) { i[node_offset(3) + 14] = 3; }, -2},
        damage_case{"name longer than its key", [](CatalogTree&, bytes& i) { i[node_offset(3) + 14 + 6] = 20; }, -2},
        damage_case{"file record cut short",
                    [](CatalogTree&, bytes& i) {
                        // Record 0 of leaf 3 is 12 + 102 bytes; let record 1 start 40 bytes in.
                        put16(i, node_offset(3) + 508, 14 + 40);
                    },
                    -2},
        damage_case{"index node without records", [](CatalogTree&, bytes& i) { put16(i, node_offset(1) + 10, 0); }, -2},
        damage_case{"index record without a child", [](CatalogTree&, bytes& i) { put16(i, node_offset(1) + 508, 14 + 40); }, -2},
        damage_case{"thread name over 31", [](CatalogTree&, bytes& i) { i[node_offset(2) + 14 + 12 + 70 + 8 + 14] = 40; }, 0}));

TEST(DeepTree, MoreThanTenLevelsIsRefused)
{
    // Eleven index levels, each node's only record pointing one level down.
    bytes image = empty_volume(layout{});
    for (unsigned node = 1; node <= 11; ++node) {
        // Node n, from 1 to 11, is an index node of height 13 - n whose only record leads to node
        // n + 1. So node 1 has height 12, node 11 height 2, and leaf 12 height 1.
        const bytes b = make_node(0x00, uint8_t(13 - node), 0, 0, {index_record(catalog_key(1, "", true), node + 1)});
        std::memcpy(image.data() + (catalog_base + node) * 512, b.data(), 512);
    }
    const bytes leaf = make_node(0xFF, 1, 0, 0, {leaf_record(catalog_key(2, ""), thread_record(1, "R"))});
    std::memcpy(image.data() + (catalog_base + 12) * 512, leaf.data(), 512);
    const bytes header = header_node(12, 1, 1, 12, 12, 16, 3, 37, 13);
    std::memcpy(image.data() + catalog_base * 512, header.data(), 512);
    memory_volume v(image);
    ASSERT_EQ(v.read_vol_info(), -1);
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // Twelve levels is more than ten, so the search is refused with -2 and hands back no key.
    EXPECT_EQ(v.find_catalog_node(2, uc(""), key, data), -2);
    EXPECT_EQ(key, nullptr);
    // With the root one level lower (10 levels) the search works.
    put_be32(v.cat_header, hfs::header::bthRoot, 3);
    EXPECT_EQ(v.find_catalog_node(2, uc(""), key, data), 0);
    // path_depth counts the index levels above the leaf: nine here.
    EXPECT_EQ(v.path_depth, 9);
    // The caller owns the key and data handed back.
    delete key;
    delete[] data;
}

} // namespace
