// Opening with every flag combination, creating and emptying files, fork
// writing with allocation and extent records, closing, and the failure
// paths (full volume, device errors), checked with our own reads, the
// volume checks, and hfsutils reading back what we wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "support/hfs_tools.h"
#include "support/lines.h"
#include "support/macfile_image.h"
#include "support/mounted_volume.h"
#include "transfer/check_report.h"

using namespace macfile_test;

namespace {

// Gives the same bytes for the same `n` and `seed`, so each expectation rebuilds its reference
// data from the pair instead of keeping a copy of what was written.
std::string bytes_of(std::size_t n, uint32_t seed) { return hfs_tools::pattern_bytes(n, seed); }

// Both checkers must find nothing.
void expect_clean(image_volume& vol)
{
    // `check_volume` and `run_volume_check` are separate checkers, and each must report nothing.
    // Failing one without the other points at which kind of bookkeeping went wrong.
    EXPECT_EQ(check_volume(vol), "");
    EXPECT_EQ(joined(run_volume_check(vol)), "");
}

// Each test calls `make` first. `img` and `vol` stay null until it does, so any helper below needs
// `make` to have run.
class MacWriteTest : public ::testing::Test {
protected:
    // A fresh image made by hformat; `setup` runs hfsutils commands on it
    // before the engine mounts it.
    void make(std::size_t size, const std::function<void(hfs_tools::hfs_image&)>& setup = {})
    {
        // A new image replaces the one before, so a test that calls `make` twice starts clean.
        // hfsutils builds it and must unmount before the engine loads the file.
        img = std::make_unique<hfs_tools::hfs_image>(dir, "w.img");
        ASSERT_TRUE(img->create(size, "Writing"));
        if (setup)
            setup(*img);
        img->unmount();
        // The engine loads the image only after the hfsutils setup has finished and unmounted, so
        // it sees every file that setup made.
        vol = std::make_unique<image_volume>();
        ASSERT_TRUE(vol->load(img->path()));
        ASSERT_TRUE(vol->mount());
    }

    // Saves the engine's image and lets hfsutils look at it.
    void save() { ASSERT_TRUE(vol->save(img->path())); }
    // Reads a data fork the way hfsutils sees it. `save` must come first, or hfsutils reads the
    // image as it was before the engine's changes.
    std::string hfs_data(const std::string& path)
    {
        bool ok = false;
        // Mount and unmount bracket every hfsutils call, so the engine and hfsutils never hold the
        // image at the same time.
        img->mount();
        std::string out = img->data_fork(path, ok);
        img->unmount();
        EXPECT_TRUE(ok) << path;
        return out;
    }
    // Returns false if hcopy fails or its MacBinary output cannot be split. On success it fills
    // both forks and the eight type and creator bytes.
    bool hfs_forks(const std::string& path, std::string& data, std::string& rsrc, std::string& type_creator)
    {
        img->mount();
        std::string host = dir.file("out.bin");
        auto r = img->hfs("hcopy -m " + hfs_tools::quote(path) + " " + hfs_tools::quote(host));
        img->unmount();
        std::string mb = hfs_tools::read_file(host);
        if (r.status != 0 || !split_macbinary(mb, data, rsrc))
            return false;
        // Bytes 65 to 72 of a MacBinary header are the file type followed by the creator. Callers
        // compare them with a string such as "TYPECRTR".
        type_creator = mb.substr(65, 8);
        return true;
    }

    // `path` is taken by value because `mac_path` is handed a string of its own for each call.
    int open(std::string path, int flags, mac_file_info*& f) { return vol->mac_open(mac_path(path), flags, f); }
    mac_file_info* open_ok(std::string path, int flags)
    {
        mac_file_info* f = nullptr;
        EXPECT_EQ(open(path, flags, f), 0) << path;
        return f;
    }
    // The file's catalog record as it is on disk now.
    std::string disk_record(unsigned long parent, std::string name)
    {
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        std::string rec;
        // Only a record whose first byte is 2 is copied. A missing name or a folder gives an empty
        // string, which the flag table relies on to tell "none" from an existing file.
        if (vol->find_catalog_node(parent, mac_path(name), key, data) == 0 && data && data[0] == 2)
            rec.assign(reinterpret_cast<char*>(data), hfs::cdr::file_size);
        delete key;
        delete[] data;
        return rec;
    }
    // Finds a folder's valence in two lookups. The empty name finds the folder's thread record,
    // which gives its parent and name, and those find the folder record that holds `dirVal`. 9999
    // means either lookup failed.
    unsigned valence(unsigned long folder)
    {
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        unsigned char empty[1] = {0};
        unsigned v = 9999;
        if (vol->find_catalog_node(folder, empty, key, data) == 0 && data) {
            uint32_t parent = get_be32(data, hfs::thd::thdParID);
            std::string name(reinterpret_cast<char*>(data + hfs::thd::thdCName), data[hfs::thd::name_length]);
            // The first lookup's key and data are freed and reset before the second lookup fills
            // them again. The frees after the `if` then always release exactly one pair.
            delete key;
            delete[] data;
            key = nullptr;
            data = nullptr;
            if (vol->find_catalog_node(parent, mac_path(name), key, data) == 0 && data)
                v = get_be16(data, hfs::dir::dirVal);
        }
        delete key;
        delete[] data;
        return v;
    }
    // Keeps the extents-tree records whose file id matches, covering both forks. Tests tell them
    // apart by `fork`, 0x00 for the data fork and 0xFF for the resource fork.
    std::vector<overflow_record> records_of(uint32_t id)
    {
        std::vector<overflow_record> all, mine;
        EXPECT_TRUE(list_extents(*vol, all));
        for (auto& r : all)
            if (r.file == id)
                mine.push_back(r);
        return mine;
    }

    hfs_tools::temp_dir dir;
    std::unique_ptr<hfs_tools::hfs_image> img;
    std::unique_ptr<image_volume> vol;
};

// Reads a big-endian field from a record that `disk_record` copied into a std::string.
uint32_t field32(const std::string& rec, unsigned offset)
{
    return get_be32(reinterpret_cast<const unsigned char*>(rec.data()), offset);
}
uint16_t field16(const std::string& rec, unsigned offset)
{
    return get_be16(reinterpret_cast<const unsigned char*>(rec.data()), offset);
}

// Every case runs on a file of its own ("Ex" or "New" plus the case index), so no case sees
// another's result. A file that must exist is first written with 3000 data bytes and 700 resource
// bytes.
TEST_F(MacWriteTest, OpenFlagTable)
{
    make(1440 * 1024, [](hfs_tools::hfs_image& i) { ASSERT_TRUE(i.put_file(":Old", std::string(3000, 'o'))); });
    struct {
        int flags;
        bool exists;
        int expected;
        const char* outcome; // "unchanged", "emptied", "created", "none"
    } cases[] = {
        {0x01, true, 0, "unchanged"},  {0x01, false, -2, "none"},   {0x03, true, 0, "unchanged"},
        {0x41, true, 0, "emptied"},    {0x42, false, -2, "none"},   {0x81, true, -3, "none"},
        {0x82, false, 0, "created"},   {0xC2, true, 0, "emptied"},  {0xC2, false, 0, "created"},
        {0xC0, false, 0, "created"},   {0x40, true, 0, "emptied"},
    };
    int n = 0;
    for (auto& c : cases) {
        std::string name = c.exists ? "Ex" + std::to_string(n) : "New" + std::to_string(n);
        ++n;
        if (c.exists) {
            mac_file_info* w = open_ok(name, 0xC2);
            ASSERT_EQ(write_whole_fork(*vol, w, false, std::string(3000, 'd')), 0);
            ASSERT_EQ(write_whole_fork(*vol, w, true, std::string(700, 'r')), 0);
            ASSERT_EQ(vol->mac_close(w), 0);
        }
        // Free blocks, file count and root valence are sampled after the setup writes. That way
        // only the open under test can move them.
        const unsigned free_before = vol->mdb16(hfs::mdb::drFreeBks);
        const unsigned files_before = vol->mdb32(hfs::mdb::drFilCnt);
        const unsigned valence_before = valence(2);
        // A non-null pointer goes in so the check below can see that a refused open writes back
        // null.
        mac_file_info* f = reinterpret_cast<mac_file_info*>(1);
        EXPECT_EQ(open(name, c.flags, f), c.expected) << name << " flags " << c.flags;
        std::string outcome = c.outcome;
        if (c.expected != 0) {
            EXPECT_EQ(f, nullptr);
        } else {
            ASSERT_NE(f, nullptr);
            // The open file's mode keeps only the low two bits of the flags given, e.g. 0xC2 gives
            // 2 and 0x41 gives 1.
            EXPECT_EQ(f->mode, c.flags & 3);
            EXPECT_EQ(vol->mac_close(f), 0);
        }
        std::string rec = disk_record(2, name);
        if (outcome == "none" && !c.exists) {
            EXPECT_EQ(rec, "") << name;
        } else {
            ASSERT_EQ(rec.size(), hfs::cdr::file_size) << name;
            // An unchanged file keeps 3000 and 700 bytes, while emptied and created files have 0.
            // A refused open on an existing file must also leave 3000 and 700.
            unsigned long expect_data = outcome == "unchanged" ? 3000 : 0;
            unsigned long expect_rsrc = outcome == "unchanged" ? 700 : 0;
            if (outcome == "none")
                expect_data = 3000, expect_rsrc = 700;
            EXPECT_EQ(field32(rec, hfs::fil::filLgLen), expect_data) << name;
            EXPECT_EQ(field32(rec, hfs::fil::filRLgLen), expect_rsrc) << name;
        }
        // Emptying gives back every block the forks held. With 512-byte blocks, 3000 data bytes
        // take 6 and 700 resource bytes take 2.
        if (outcome == "emptied")
            EXPECT_EQ(vol->mdb16(hfs::mdb::drFreeBks), free_before + 6 + 2) << name;
        else
            EXPECT_EQ(vol->mdb16(hfs::mdb::drFreeBks), free_before) << name;
        // The count and the valence each grow by one only for a created file. The bool adds 1 or
        // 0.
        EXPECT_EQ(vol->mdb32(hfs::mdb::drFilCnt), files_before + (outcome == "created")) << name;
        EXPECT_EQ(valence(2), valence_before + (outcome == "created")) << name;
        expect_clean(*vol);
    }
}

TEST_F(MacWriteTest, CreatedRecordFields)
{
    make(1440 * 1024, [](hfs_tools::hfs_image& i) { ASSERT_TRUE(i.mkdir(":Folder")); });
    std::string folder = ":Folder";
    vol->mac_chdir(mac_path(folder));
    // The folder's id is taken from the current directory after `mac_chdir`, so the new file's
    // parent is checked against what the engine itself resolved.
    const unsigned long folder_id = vol->mac_get_dir();
    // The id the next new file must get. The record's `filFlNum` must equal it, and `drNxtCNID`
    // must then be one higher.
    const uint32_t next_id = vol->mdb32(hfs::mdb::drNxtCNID);
    const unsigned valence_before = valence(folder_id);
    unsigned char stamp_bytes[4];
    const uint32_t stamp = uint32_t(vol->get_mac_time());
    std::memcpy(stamp_bytes, &stamp, 4);
    const uint32_t now = get_be32(stamp_bytes, 0);

    mac_file_info* f = open_ok(":Made", 0xC2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dir_id, folder_id);
    EXPECT_STREQ(reinterpret_cast<char*>(f->name), "Made");
    EXPECT_EQ(f->data_pos, 0u);
    EXPECT_EQ(f->data_buf_state, -1);
    EXPECT_EQ(f->res_buf_state, -1);
    ASSERT_NE(f->data_map, nullptr);
    EXPECT_EQ(f->data_map->next, nullptr);
    EXPECT_EQ(f->data_map->end_block, 0u);
    EXPECT_EQ(f->res_map->next, nullptr);
    // The key: parent, name length, name.
    EXPECT_EQ(f->key->bytes[hfs::catkey::ckrKeyLen], 6 + 4);
    EXPECT_EQ(get_be32(f->key->bytes, hfs::catkey::ckrParID), folder_id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f->key->bytes + hfs::catkey::ckrCName), 4), "Made");
    EXPECT_EQ(vol->mac_close(f), 0);

    std::string rec = disk_record(folder_id, "Made");
    ASSERT_EQ(rec.size(), hfs::cdr::file_size);
    EXPECT_EQ(uint8_t(rec[0]), hfs::cdr::file_type);
    EXPECT_EQ(field32(rec, hfs::fil::filFlNum), next_id);
    EXPECT_EQ(vol->mdb32(hfs::mdb::drNxtCNID), next_id + 1);
    // Creation and modification dates must be equal and within five seconds after `now`, which
    // allows for a slow run.
    EXPECT_EQ(field32(rec, hfs::fil::filCrDat), field32(rec, hfs::fil::filMdDat));
    EXPECT_GE(field32(rec, hfs::fil::filCrDat), now);
    EXPECT_LE(field32(rec, hfs::fil::filCrDat), now + 5);
    EXPECT_EQ(field16(rec, hfs::fil::filClpSize), 1536u);
    for (unsigned off : {hfs::fil::filLgLen, hfs::fil::filPyLen, hfs::fil::filRLgLen, hfs::fil::filRPyLen})
        EXPECT_EQ(field32(rec, off), 0u);
    // An extent record is three pairs of 16-bit start and count, 12 bytes in all. A new file must
    // have both forks' records all zero.
    for (unsigned i = 0; i < 12; ++i) {
        EXPECT_EQ(rec[hfs::fil::filExtRec + i], 0);
        EXPECT_EQ(rec[hfs::fil::filRExtRec + i], 0);
    }
    EXPECT_EQ(rec.substr(hfs::fil::filUsrWds, 16), std::string(16, '\0'));
    EXPECT_EQ(valence(folder_id), valence_before + 1);
    expect_clean(*vol);

    // Listing the folder with hfsutils after saving shows that the catalog insertion and the
    // valence are readable outside the engine.
    save();
    img->mount();
    auto names = img->list(":Folder");
    img->unmount();
    EXPECT_EQ(names, std::vector<std::string>{"Made"});
}

TEST_F(MacWriteTest, SixteenKilobytesThenAHundredBytes)
{
    make(1440 * 1024);
    mac_file_info* f = open_ok("Grow", 0xC2);
    std::string first = bytes_of(16384, 1), more = bytes_of(100, 2);
    // A buffer from the engine's `get_buffer`, released with `free_buffer`, is used for the 16 KB
    // write.
    unsigned char* buf = vol->get_buffer(16384);
    std::memcpy(buf, first.data(), first.size());
    vol->clear_logs();
    EXPECT_EQ(vol->mac_data_write(f, buf, 16384), 16384);
    ASSERT_EQ(vol->writes.size(), 1u);
    // 16384 bytes fill exactly 32 blocks of 512, so the whole write goes to the device in one call
    // of 32 blocks. Nothing is left over for the fork buffer.
    EXPECT_EQ(vol->writes[0].second, 32u);
    EXPECT_EQ(f->data_map->extents[0].count, 32u);
    EXPECT_EQ(f->data_map->extents[1].count, 0u);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 16384u);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filPyLen), 16384u);
    EXPECT_EQ(f->data_pos, 16384u);

    std::memcpy(buf, more.data(), more.size());
    vol->clear_logs();
    // The 100 extra bytes extend the single extent to 33 blocks and stay in the buffer for block
    // 32, which is marked state 1. No device write happens yet.
    EXPECT_EQ(vol->mac_data_write(f, buf, 100), 100);
    EXPECT_EQ(f->data_map->extents[0].count, 33u);
    EXPECT_EQ(f->data_map->extents[1].count, 0u);
    EXPECT_EQ(f->data_buf_state, 1);
    EXPECT_EQ(f->data_buf_block, 32u);
    EXPECT_TRUE(vol->writes.empty());
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 16484u);
    // The logical length is 16384 + 100 = 16484. The physical length counts whole blocks, 33 × 512
    // = 16896.
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filPyLen), 16896u);
    vol->free_buffer(buf);
    EXPECT_EQ(vol->mac_close(f), 0);
    expect_clean(*vol);
    save();
    // hfsutils sees the buffered tail too, so `mac_close` must have flushed block 32 before
    // `save`.
    EXPECT_EQ(hfs_data(":Grow"), first + more);
}

TEST_F(MacWriteTest, SmallWritesInsideAndZeroWrites)
{
    make(1440 * 1024);
    const std::string base = bytes_of(100, 3);
    mac_file_info* f = open_ok("Patch", 0xC2);
    ASSERT_EQ(write_whole_fork(*vol, f, false, base), 0);
    const unsigned free_blocks = vol->mdb16(hfs::mdb::drFreeBks);
    unsigned char ten[10];
    std::memset(ten, 'Z', 10);
    EXPECT_EQ(vol->mac_data_seek(f, 5, 0), 5);
    // Overwrites bytes 5 to 14 inside the 100-byte fork. The length stays 100 and the position
    // moves to 15.
    EXPECT_EQ(vol->mac_data_write(f, ten, 10), 10);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 100u);
    EXPECT_EQ(f->data_pos, 15u);
    // Zero-byte writes on either fork return 0 and allocate nothing. The free count is unchanged
    // and the resource physical length stays 0.
    EXPECT_EQ(vol->mac_data_write(f, ten, 0), 0);
    EXPECT_EQ(vol->mac_res_write(f, ten, 0), 0);
    EXPECT_EQ(vol->mdb16(hfs::mdb::drFreeBks), free_blocks);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filRPyLen), 0u);
    EXPECT_EQ(vol->mac_close(f), 0);
    save();
    std::string expected = base;
    expected.replace(5, 10, std::string(10, 'Z'));
    EXPECT_EQ(hfs_data(":Patch"), expected);
}

TEST_F(MacWriteTest, RefusesInvalidRecordsAndReadOnlyFiles)
{
    // "read only" is 9 bytes, which is the length checked after the refused writes.
    make(1440 * 1024, [](hfs_tools::hfs_image& i) { ASSERT_TRUE(i.put_file(":Ro", "read only")); });
    unsigned char b[4] = {1, 2, 3, 4};
    EXPECT_EQ(vol->mac_data_write(nullptr, b, 4), -1);
    EXPECT_EQ(vol->mac_res_write(nullptr, b, 4), -1);
    mac_file_info* f = open_ok("Ro", 1);
    vol->clear_logs();
    // A file opened with flags 1 refuses both forks' writes with -7, and its length does not move.
    EXPECT_EQ(vol->mac_data_write(f, b, 4), -7);
    EXPECT_EQ(vol->mac_res_write(f, b, 4), -7);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 9u);
    // A wrong signature makes the write return -1. The signature is put back so the close can
    // succeed.
    f->signature = 0;
    EXPECT_EQ(vol->mac_data_write(f, b, 4), -1);
    f->signature = mac_file_signature;
    EXPECT_EQ(vol->mac_close(f), 0);
    // None of the refused calls reached the device.
    EXPECT_TRUE(vol->writes.empty());
}

TEST_F(MacWriteTest, ReadAndWriteThroughOneOpenFileStayInStep)
{
    make(1440 * 1024);
    // One open file is used for both reading and writing, so both paths share its fork buffer and
    // position.
    mac_file_info* f = open_ok("Both", 0xC3);
    ASSERT_EQ(write_whole_fork(*vol, f, false, bytes_of(2048, 4)), 0);
    unsigned char buf[1024];
    // A changed block still in the buffer is what a whole-block read sees.
    std::memset(buf, 'A', 10);
    vol->mac_data_seek(f, 0, 0);
    ASSERT_EQ(vol->mac_data_write(f, buf, 10), 10);
    ASSERT_EQ(f->data_buf_state, 1);
    // The 1024-byte read covers two whole blocks. Block 0's first 10 bytes must still come from
    // the changed buffer rather than from the older copy on disk.
    vol->mac_data_seek(f, 0, 0);
    ASSERT_EQ(vol->mac_data_read(f, buf, 1024), 1024);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), std::string(10, 'A'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 10, 1014), bytes_of(2048, 4).substr(10, 1014));
    // Whole blocks written straight to the volume are not undone by an older
    // buffered copy of the same block.
    std::memset(buf, 'B', 1024);
    vol->mac_data_seek(f, 0, 0);
    ASSERT_EQ(vol->mac_data_write(f, buf, 1024), 1024);
    EXPECT_EQ(vol->mac_close(f), 0);
    save();
    // After close, block 0 holds the 'B' bytes that went straight to disk. The first 1024 bytes
    // are 'B' and the rest keeps the original pattern.
    EXPECT_EQ(hfs_data(":Both"), std::string(1024, 'B') + bytes_of(2048, 4).substr(1024));
}

TEST_F(MacWriteTest, WritingPastTheEndFillsTheGapWithZeros)
{
    // Writes 0xEE over 700 KB starting at byte 400 KB of the image. The gap left by seeking past
    // the end cannot read as zeros by chance.
    make(1440 * 1024);
    // Stale bytes on the volume where the file will go.
    for (std::size_t i = 0; i < 700 * 1024; ++i)
        vol->image[400 * 1024 + i] = char(0xEE);
    mac_file_info* f = open_ok("Gap", 0xC2);
    unsigned char ten[10];
    std::memset(ten, 'T', 10);
    // Seeking past the end is allowed. The write at 3000 makes the length 3010 and the position
    // 3010.
    EXPECT_EQ(vol->mac_data_seek(f, 3000, 0), 3000);
    EXPECT_EQ(vol->mac_data_write(f, ten, 10), 10);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 3010u);
    EXPECT_EQ(f->data_pos, 3010u);
    EXPECT_EQ(vol->mac_close(f), 0);
    expect_clean(*vol);
    save();
    // Bytes 0 to 2999 must come back as zeros even though the blocks under them held 0xEE.
    EXPECT_EQ(hfs_data(":Gap"), std::string(3000, '\0') + std::string(10, 'T'));
}

// A block that holds nothing of the fork yet is filled without being read
// first: nothing is read for a file written in one go, and what follows its
// end in its last block is zeros. A block that already holds bytes of the
// fork is still read.
TEST_F(MacWriteTest, ABlockPastTheEndIsNotReadBeforeItIsFilled)
{
    make(1440 * 1024);
    // `drAlBlSt` counts 512-byte sectors, so this is the byte offset of allocation block 0 in the
    // image.
    const unsigned long first_block_byte = vol->mdb16(hfs::mdb::drAlBlSt) * 512ul;
    mac_file_info* f = open_ok("Tail", 0xC2);
    ASSERT_NE(f, nullptr);
    // Whatever the buffer held before is not the block's.
    std::memset(f->data_buf, 0xEE, 512);
    const std::string data = bytes_of(1300, 5);
    unsigned char* buf = vol->get_buffer(2048);
    std::memcpy(buf, data.data(), data.size());
    vol->clear_logs();
    // 512-byte blocks: two whole ones straight to the volume, the last 276
    // bytes into the buffer.
    ASSERT_EQ(vol->mac_data_write(f, buf, 1300), 1300);
    EXPECT_TRUE(vol->reads.empty());
    EXPECT_EQ(vol->writes.size(), 1u);
    // Block 0 holds bytes of the fork: read, to keep the ones not written.
    std::memset(buf, 'A', 10);
    ASSERT_EQ(vol->mac_data_seek(f, 0, 0), 0);
    vol->clear_logs();
    ASSERT_EQ(vol->mac_data_write(f, buf, 10), 10);
    EXPECT_EQ(vol->reads.size(), 1u);
    vol->free_buffer(buf);
    // The fork's third block, at extent start + 2, holds bytes 1024 to 1299. Its last 512 − 276 =
    // 236 bytes must be zeros on disk, not the 0xEE left in the buffer.
    const unsigned long last_block_byte = first_block_byte + (f->data_map->extents[0].start + 2ul) * 512;
    EXPECT_EQ(vol->mac_close(f), 0);
    expect_clean(*vol);
    EXPECT_EQ(vol->image.substr(last_block_byte + 276, 236), std::string(236, '\0'));
    save();
    // hfsutils sees the 10-byte patch at the head and the rest unchanged.
    EXPECT_EQ(hfs_data(":Tail"), std::string(10, 'A') + data.substr(10));
}

// A diskette whose free space is 2-block holes: eight 1 KB files, a filler
// written by us until the volume is full, then every other small file
// deleted.
class MacWriteFull : public MacWriteTest {
protected:
    // Builds the full volume. hfsutils writes eight 1 KB files, and then the engine writes 16 KB
    // chunks to "Fill" until a write fails.
    void SetUp() override
    {
        make(1440 * 1024, [this](hfs_tools::hfs_image& i) {
            for (int n = 1; n <= 8; ++n)
                ASSERT_TRUE(i.put_file(":s" + std::to_string(n), std::string(1024, char('0' + n))));
        });
        mac_file_info* f = open_ok("Fill", 0xC2);
        unsigned char* buf = vol->get_buffer(16384);
        long result = 0;
        unsigned long sent = 0;
        // Each chunk has its own seed. The loop stops at the first negative result, which must be
        // `volume_full`.
        for (unsigned seed = 1; result >= 0; ++seed) {
            std::string chunk = bytes_of(16384, 100 + seed);
            std::memcpy(buf, chunk.data(), chunk.size());
            result = vol->mac_data_write(f, buf, 16384);
            // Only chunks written in full go into `fill_sent`. The failing chunk is kept in
            // `partial`, because part of it may already be on the volume.
            if (result == 16384) {
                fill_sent += chunk;
            } else {
                partial = chunk;
            }
            sent += 16384;
        }
        vol->free_buffer(buf);
        EXPECT_EQ(result, mac_results::volume_full);
        // The failing write leaves the position, and the length tells what
        // reached the volume.
        EXPECT_EQ(f->data_pos, fill_sent.size());
        // The length lies between the fully written chunks and one chunk more. It tells how much
        // of `partial` landed.
        fill_length = get_be32(f->rec, hfs::fil::filLgLen);
        EXPECT_GE(fill_length, fill_sent.size());
        EXPECT_LT(fill_length, fill_sent.size() + 16384);
        // The physical length is the logical length rounded up to 512. For example, 5000 bytes
        // gives 10 blocks, which is 5120.
        EXPECT_EQ(get_be32(f->rec, hfs::fil::filPyLen), (fill_length + 511) / 512 * 512);
        EXPECT_EQ(vol->mdb16(hfs::mdb::drFreeBks), 0u);
        EXPECT_EQ(vol->mac_close(f), 0);
        expect_clean(*vol);
    }

    std::string fill_sent, partial;
    unsigned long fill_length = 0;
};

TEST_F(MacWriteFull, FullVolumeKeepsWhatWasWrittenAndChecksClean)
{
    // A one-byte write to an empty file on the full volume.
    mac_file_info* f = open_ok("One", 0xC2);
    // On a volume with no free blocks, even a one-byte write to an empty file fails. The length
    // and position stay 0.
    unsigned char b = 'x';
    EXPECT_EQ(vol->mac_data_write(f, &b, 1), mac_results::volume_full);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 0u);
    EXPECT_EQ(f->data_pos, 0u);
    EXPECT_EQ(vol->mac_close(f), 0);
    expect_clean(*vol);
    save();
    // The expected content is every full chunk plus the first `fill_length − fill_sent.size()`
    // bytes of the chunk that failed.
    const std::string fill = fill_sent + partial.substr(0, fill_length - fill_sent.size());
    EXPECT_EQ(hfs_data(":Fill"), fill);
    EXPECT_EQ(hfs_data(":One"), "");
}

TEST_F(MacWriteFull, FourthRunMakesANewMapNodeAndExtentRecord)
{
    // Deleting the odd-numbered 1 KB files leaves four holes of two blocks each, 8 free blocks in
    // all.
    std::string doomed[] = {"s1", "s3", "s5", "s7"};
    for (auto& name : doomed)
        ASSERT_EQ(vol->mac_delete(mac_path(name)), 0);
    ASSERT_EQ(vol->mdb16(hfs::mdb::drFreeBks), 8u);

    mac_file_info* f = open_ok("Frag", 0xC2);
    const uint32_t id = get_be32(f->rec, hfs::fil::filFlNum);
    const std::string data = bytes_of(4000, 55);
    std::vector<unsigned char> buf(data.begin(), data.end());
    // 4000 bytes need 8 blocks, which means four 2-block runs. The catalog record's three extents
    // cover fork blocks 0 to 5, so the fourth run starts a second map node covering blocks 6 and
    // 7.
    EXPECT_EQ(vol->mac_data_write(f, buf.data(), buf.size()), long(data.size()));
    ASSERT_NE(f->data_map->next, nullptr);
    mac_file_desc* second = f->data_map->next;
    EXPECT_EQ(f->data_map->end_block, 6u);
    EXPECT_EQ(second->first_block, 6u);
    EXPECT_EQ(second->end_block, 8u);
    EXPECT_EQ(second->extents[0].count, 2u);
    EXPECT_EQ(second->next, nullptr);
    // The record is in the tree at once, with zero extents until close.
    auto records = records_of(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fork, 0x00);
    EXPECT_EQ(records[0].first_block, 6u);
    EXPECT_EQ(records[0].extents[0][1], 0u);

    // The run's start is kept before close, so the record written at close can be compared with
    // it.
    const unsigned run_start = second->extents[0].start;
    ASSERT_EQ(vol->mac_close(f), 0);
    records = records_of(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].extents[0][0], run_start);
    EXPECT_EQ(records[0].extents[0][1], 2u);
    EXPECT_EQ(records[0].extents[1][1], 0u);
    expect_clean(*vol);
    save();
    EXPECT_EQ(hfs_data(":Frag"), data);
}

TEST_F(MacWriteFull, ExtentRecordThatCannotBeWrittenAtCloseIsReported)
{
    for (auto name : {"s1", "s3", "s5", "s7"}) {
        std::string n = name;
        ASSERT_EQ(vol->mac_delete(mac_path(n)), 0);
    }
    mac_file_info* f = open_ok("Frag", 0xC2);
    // 4096 bytes fill all 8 free blocks, so the fourth run forces the second map node.
    std::vector<unsigned char> buf(4096, 'e');
    ASSERT_EQ(vol->mac_data_write(f, buf.data(), buf.size()), 4096);
    ASSERT_NE(f->data_map->next, nullptr);
    // The extent record's node is the first write of the close.
    vol->fail_writes_from_now(0);
    EXPECT_EQ(vol->mac_close(f), mac_results::io_error);
    vol->stop_failing();
}

TEST_F(MacWriteFull, EmptyingReleasesEveryBlockAndExtentRecord)
{
    for (auto name : {"s1", "s3", "s5", "s7"}) {
        std::string n = name;
        ASSERT_EQ(vol->mac_delete(mac_path(n)), 0);
    }
    mac_file_info* f = open_ok("Frag", 0xC2);
    const uint32_t id = get_be32(f->rec, hfs::fil::filFlNum);
    // This time the resource fork takes the fragmented space. Its overflow record carries fork
    // 0xFF.
    ASSERT_EQ(write_whole_fork(*vol, f, true, bytes_of(4096, 9)), 0);
    ASSERT_EQ(vol->mac_close(f), 0);
    ASSERT_EQ(records_of(id).size(), 1u);
    ASSERT_EQ(records_of(id)[0].fork, 0xFF);
    ASSERT_EQ(vol->mdb16(hfs::mdb::drFreeBks), 0u);
    const unsigned valence_before = valence(2);

    // Opening an existing file with 0xC2 empties both forks. All 8 blocks come back, the file's
    // extents-tree records disappear and all four lengths become 0.
    f = open_ok("Frag", 0xC2);
    EXPECT_EQ(vol->mdb16(hfs::mdb::drFreeBks), 8u);
    EXPECT_TRUE(records_of(id).empty());
    for (unsigned off : {hfs::fil::filLgLen, hfs::fil::filPyLen, hfs::fil::filRLgLen, hfs::fil::filRPyLen})
        EXPECT_EQ(get_be32(f->rec, off), 0u);
    EXPECT_EQ(f->res_map->next, nullptr);
    EXPECT_EQ(vol->mac_close(f), 0);
    // Emptying keeps the file itself, so the root's valence does not change.
    EXPECT_EQ(valence(2), valence_before);
    expect_clean(*vol);
}

TEST_F(MacWriteFull, FailedExtentRecordInsertionIsReportedAndGivesTheRunBack)
{
    for (auto name : {"s1", "s3", "s5", "s7"}) {
        std::string n = name;
        ASSERT_EQ(vol->mac_delete(mac_path(n)), 0);
    }
    mac_file_info* f = open_ok("Frag", 0xC2);
    const uint32_t id = get_be32(f->rec, hfs::fil::filFlNum);
    std::vector<unsigned char> buf(4096, 'q');
    // Every device write fails from here: the extent record cannot be
    // inserted, and the data blocks cannot be written either.
    vol->fail_writes_from_now(0);
    long r = vol->mac_data_write(f, buf.data(), buf.size());
    vol->stop_failing();
    EXPECT_EQ(r, mac_results::io_error);
    EXPECT_EQ(f->data_pos, 0u);
    EXPECT_EQ(f->data_map->next, nullptr);
    // The first three runs stay allocated to the fork, 6 blocks with a physical length of 6 × 512.
    // The fourth run's 2 blocks are free again, and no second node is kept.
    EXPECT_EQ(vol->mdb16(hfs::mdb::drFreeBks), 2u) << "the fourth run goes back to the free space";
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filPyLen), 6u * 512);
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 0u);
    EXPECT_EQ(vol->mac_close(f), 0);
    EXPECT_TRUE(records_of(id).empty());
    expect_clean(*vol);
}

TEST_F(MacWriteTest, DeviceErrorsDuringWritesAndCloseAreReported)
{
    make(1440 * 1024);
    // A failed whole-block write.
    mac_file_info* f = open_ok("Dev", 0xC2);
    std::vector<unsigned char> buf(8192, 'w');
    // The first 1000 bytes leave block 1 partly filled in the buffer. The next write first
    // completes that block, which is why the length reads 1024.
    ASSERT_EQ(vol->mac_data_write(f, buf.data(), 1000), 1000);
    vol->fail_writes_from_now(0);
    EXPECT_EQ(vol->mac_data_write(f, buf.data(), 8192), mac_results::io_error);
    vol->stop_failing();
    EXPECT_EQ(f->data_pos, 1000u);
    // The partial head block went into the buffer; the length covers it only.
    EXPECT_EQ(get_be32(f->rec, hfs::fil::filLgLen), 1024u);
    // A failed read of a partial block before changing it (the buffer holds
    // block 1, written back first).
    vol->fail_reads_from_now(0);
    // The write at byte 10 needs block 0 read back before it changes part of it. Failing reads
    // turn that into `io_error`.
    vol->mac_data_seek(f, 10, 0);
    EXPECT_EQ(vol->mac_data_write(f, buf.data(), 5), mac_results::io_error);
    vol->stop_failing();
    EXPECT_EQ(vol->mac_close(f), 0);
    expect_clean(*vol);

    // Close: the buffer write-back fails, then the catalog record, then the
    // volume information (created files have no buffer: the first write at
    // close is the catalog node, the second the Master Directory Block).
    for (long fail_from : {0l, 1l}) {
        // Each created file has its own name, so failing its close cannot spoil the later cases.
        f = open_ok("Closing" + std::to_string(fail_from), 0x82);
        vol->fail_writes_from_now(fail_from);
        EXPECT_EQ(vol->mac_close(f), mac_results::io_error) << fail_from;
        vol->stop_failing();
    }
    // Once 10 bytes sit in the buffer, the buffer write-back is the first write of the close.
    // Failing it reports `io_error`.
    f = open_ok("Buffered", 0xC2);
    ASSERT_EQ(vol->mac_data_write(f, buf.data(), 10), 10);
    vol->fail_writes_from_now(0);
    EXPECT_EQ(vol->mac_close(f), mac_results::io_error);
    vol->stop_failing();
}

TEST_F(MacWriteTest, ClosingAFileWhoseRecordIsGone)
{
    make(1440 * 1024);
    mac_file_info* f = open_ok("Gone", 0xC2);
    ASSERT_EQ(write_whole_fork(*vol, f, false, bytes_of(3000, 1)), 0);
    std::string name = "Gone";
    // The file is deleted while still open. Then a folder with the same name appears.
    ASSERT_EQ(vol->mac_delete(mac_path(name)), 0);
    // A folder takes the name: it must not be overwritten by the file record.
    ASSERT_EQ(vol->mac_mkdir(mac_path(name)), 0);
    // Close returns -1 instead of writing the file record over the folder. Parsing the path
    // afterwards still finds the folder.
    EXPECT_EQ(vol->mac_close(f), -1);
    std::string path = "Gone";
    EXPECT_NE(vol->mac_parse_pathname(mac_path(path)), 0u);
}

// Files written by us, both forks and type and creator, read back by
// hfsutils; on a diskette, a 20 MB volume and a 40 MB one (1 KB blocks).
class MacWriteVolumes : public MacWriteTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MacWriteVolumes, HfsutilsReadsBackWhatWeWrote)
{
    make(GetParam(), [](hfs_tools::hfs_image& i) { ASSERT_TRUE(i.mkdir(":Dir")); });
    struct {
        const char* name;
        std::size_t data, rsrc;
    } cases[] = {{"e", 0, 0},       {"a", 1, 0},        {"b", 511, 513}, {"c", 1024, 1024},
                 {"d", 1025, 127},  {"r", 0, 40000},    {"big", 300000, 5000}};
    std::string dir_path = ":Dir";
    vol->mac_chdir(mac_path(dir_path));
    unsigned seed = 10;
    for (auto& c : cases) {
        mac_file_info* f = open_ok(std::string(":") + c.name, 0xC2);
        // Type and creator are written into the open record before close, so hfsutils must find
        // them after the record is stored.
        std::memcpy(f->rec + hfs::fil::file_type, "TYPE", 4);
        std::memcpy(f->rec + hfs::fil::file_creator, "CRTR", 4);
        ASSERT_EQ(write_whole_fork(*vol, f, false, bytes_of(c.data, seed)), 0) << c.name;
        // The resource fork is written in 5000-byte pieces instead of one call, so several writes
        // extend the same fork.
        ASSERT_EQ(write_whole_fork(*vol, f, true, bytes_of(c.rsrc, seed + 1), 5000), 0) << c.name;
        ASSERT_EQ(vol->mac_close(f), 0) << c.name;
        // The seed grows by 2 per file, data using the seed and resource the seed plus 1. "big",
        // the seventh case, gets 10 + 6 × 2 = 22, which the re-read below uses.
        seed += 2;
    }
    expect_clean(*vol);
    save();
    seed = 10;
    for (auto& c : cases) {
        std::string data, rsrc, type_creator;
        ASSERT_TRUE(hfs_forks(std::string(":Dir:") + c.name, data, rsrc, type_creator)) << c.name;
        EXPECT_EQ(data, bytes_of(c.data, seed)) << c.name;
        EXPECT_EQ(rsrc, bytes_of(c.rsrc, seed + 1)) << c.name;
        EXPECT_EQ(type_creator, "TYPECRTR") << c.name;
        seed += 2;
    }
    // And we read back our own files the same way after a fresh mount.
    image_volume again;
    ASSERT_TRUE(again.load(img->path()));
    ASSERT_TRUE(again.mount());
    std::string path = "Dir:big";
    mac_file_info* f = nullptr;
    ASSERT_EQ(again.mac_open(mac_path(path), 1, f), 0);
    std::string data;
    ASSERT_TRUE(read_whole_fork(again, f, false, data));
    EXPECT_EQ(data, bytes_of(300000, 22));
    EXPECT_EQ(again.mac_close(f), 0);
}

// The names come from the byte sizes, e.g. Bytes1474560 for the diskette.
INSTANTIATE_TEST_SUITE_P(Sizes, MacWriteVolumes,
                         ::testing::Values(1440 * 1024, 20 * 1024 * 1024, 40 * 1024 * 1024),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(MacWriteTest, FragmentedVolumeNeedsExtentRecordsThatHfsutilsFollows)
{
    // 20 MB: fill with small files, delete every other one, write a large
    // file into the holes.
    make(20 * 1024 * 1024, [this](hfs_tools::hfs_image& i) {
        // hfsutils copies 400 files of 2 KB into :S, so the engine later finds them spread over
        // the volume.
        ASSERT_TRUE(i.mkdir(":S"));
        for (int n = 0; n < 400; ++n)
            ASSERT_TRUE(hfs_tools::write_file(dir.file("s" + std::to_string(1000 + n)), std::string(2048, 's')));
        ASSERT_EQ(i.hfs("hcopy -r " + dir.path() + "/s1* :S:").status, 0);
    });
    // Whatever free space is left after the small files is taken by a filler.
    mac_file_info* fill = open_ok("Filler", 0xC2);
    // The filler takes every free block but 8 KB, so the large file can only go into the holes
    // left by deleting every other small file.
    unsigned long free_bytes = (unsigned long)vol->mdb16(hfs::mdb::drFreeBks) * vol->allocation_block_size();
    ASSERT_EQ(write_whole_fork(*vol, fill, false, std::string(free_bytes - 8 * 1024, 'F')), 0);
    ASSERT_EQ(vol->mac_close(fill), 0);
    for (int n = 0; n < 400; n += 2) {
        std::string p = "S:s" + std::to_string(1000 + n);
        ASSERT_EQ(vol->mac_delete(mac_path(p)), 0);
    }
    const std::string data = bytes_of(300000, 5), rsrc = bytes_of(100000, 6);
    mac_file_info* f = open_ok("Large", 0xC2);
    const uint32_t id = get_be32(f->rec, hfs::fil::filFlNum);
    ASSERT_EQ(write_whole_fork(*vol, f, false, data), 0);
    ASSERT_EQ(write_whole_fork(*vol, f, true, rsrc), 0);
    ASSERT_EQ(vol->mac_close(f), 0);
    auto records = records_of(id);
    // 400 KB written into small holes needs far more than three extents per fork, so at least ten
    // overflow records are expected.
    EXPECT_GE(records.size(), 10u);
    expect_clean(*vol);
    save();
    std::string d, r, tc;
    ASSERT_TRUE(hfs_forks(":Large", d, r, tc));
    EXPECT_EQ(d, data);
    EXPECT_EQ(r, rsrc);

    // Emptying it gives every block back.
    const unsigned free_before = vol->mdb16(hfs::mdb::drFreeBks);
    f = open_ok("Large", 0xC2);
    // Emptying gives back (300000 + 511) / 512 = 586 data blocks and (100000 + 511) / 512 = 196
    // resource blocks, 782 in all. The file's records go with them.
    EXPECT_EQ(vol->mdb16(hfs::mdb::drFreeBks), free_before + (300000 + 511) / 512 + (100000 + 511) / 512);
    EXPECT_TRUE(records_of(id).empty());
    EXPECT_EQ(vol->mac_close(f), 0);
    expect_clean(*vol);
}

} // namespace

namespace {

TEST_F(MacWriteTest, TheCheckerNoticesBlocksNobodyOwns)
{
    make(1440 * 1024);
    expect_clean(*vol);
    unsigned start = 0;
    // Three blocks are taken from free space without any file's extents covering them. Both
    // checkers must report the mismatch, which shows they can fail at all.
    ASSERT_EQ(vol->allocate(3, start), 3u);
    ASSERT_EQ(vol->mark_used(start, 3), -1);
    EXPECT_NE(check_volume(*vol), "");
    EXPECT_NE(joined(run_volume_check(*vol)), "");
}

} // namespace

namespace {

TEST(MacWriteStandInPc, WritesThroughTheBiosDiskService)
{
    hfs_tools::temp_dir dir;
    hfs_tools::hfs_image img(dir, "pc.img");
    ASSERT_TRUE(img.create(1440 * 1024, "OnThePC"));
    img.unmount();
    const std::string data = bytes_of(70000, 91), rsrc = bytes_of(1500, 92);
    {
        mounted_volume pc(img.path(), pc::device_kind::floppy);
        ASSERT_TRUE(pc.attached()) << pc.error();
        ASSERT_TRUE(pc.mount());
        mac_file& vol = pc.file();
        std::string root = "", name = ":Out";
        vol.mac_chdir(mac_path(root));
        mac_file_info* f = nullptr;
        ASSERT_EQ(vol.mac_open(mac_path(name), 0xC2, f), 0);
        ASSERT_EQ(write_whole_fork(vol, f, false, data), 0);
        // The resource fork goes in 1000-byte pieces through the same volume interface as the
        // image-based tests.
        ASSERT_EQ(write_whole_fork(vol, f, true, rsrc, 1000), 0);
        ASSERT_EQ(vol.mac_close(f), 0);
        // Reopening with flags 1 reads the data fork back through the same device path before
        // hfsutils checks it.
        ASSERT_EQ(vol.mac_open(mac_path(name), 1, f), 0);
        std::string back;
        ASSERT_TRUE(read_whole_fork(vol, f, false, back));
        EXPECT_EQ(back, data);
        EXPECT_EQ(vol.mac_close(f), 0);
    }
    ASSERT_TRUE(img.mount());
    bool ok = false;
    EXPECT_EQ(img.data_fork(":Out", ok), data);
    EXPECT_TRUE(ok);
    auto r = img.hfs("hcopy -m :Out " + hfs_tools::quote(dir.file("out.bin")));
    ASSERT_EQ(r.status, 0);
    std::string d, rs;
    // The resource fork is checked from hcopy's MacBinary output, because `data_fork` returns only
    // the data fork.
    ASSERT_TRUE(split_macbinary(hfs_tools::read_file(dir.file("out.bin")), d, rs));
    EXPECT_EQ(rs, rsrc);
    img.unmount();
}

} // namespace
