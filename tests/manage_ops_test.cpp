// Folder and file management one operation at a time, on volumes made by
// hfsutils: records, valences and counters, the refusals (bad names, a
// folder moved into itself, the wrong record type), deleting files with
// extents records, and device errors at every write.
#include <gtest/gtest.h>

#include <cstring>

#include "support/catalog_model.h"
#include "support/hfs_tools.h"
#include "support/lines.h"
#include "support/macfile_image.h"
#include "transfer/check_report.h"

using macfile_test::image_volume;

namespace {

// Root: A (folder), E (empty folder), F (file), frag (a file whose data
// fork has extents records); A: B (folder), G (file); A:B: C (empty folder).
class ManageOpsTest : public ::testing::Test {
public:
    // Builds the shared image once for the whole suite with hfsutils. Each test's SetUp works on
    // its own copy, so no test sees another's changes.
    static void SetUpTestSuite()
    {
        dir = new hfs_tools::temp_dir;
        hfs_tools::hfs_image img(*dir, "ops.img");
        ASSERT_TRUE(img.create(800 * 1024, "Ops"));
        ASSERT_EQ(img.hfs("hmkdir :A :A:B :A:B:C :E").status, 0);
        ASSERT_TRUE(img.put_file(":F", "root file"));
        ASSERT_TRUE(img.put_file(":A:G", "file in A"));
        // Fill the volume, delete every other chunk, then copy a file into
        // the holes.
        std::string copy = "hcopy -r";
        // 120 chunks of 8192 bytes come to 983040 bytes, more than the 800 KiB volume holds.
        // hcopy's errors once the volume is full are thrown away, and its status is not checked.
        for (int i = 0; i < 120; ++i) {
            std::string chunk = dir->file("c" + std::to_string(100 + i));
            ASSERT_TRUE(hfs_tools::write_file(chunk, hfs_tools::pattern_bytes(8192, i)));
            copy += " " + hfs_tools::quote(chunk);
        }
        img.hfs(copy + " : 2>/dev/null");
        // Every other four-character name starting with c is deleted, which leaves one-chunk
        // holes. At least 61 chunks must have been copied for this to work.
        std::string remove = "hdel";
        int chunks = 0;
        for (const std::string& name : img.list(":"))
            if (name.size() == 4 && name[0] == 'c' && chunks++ % 2 == 0)
                remove += " :" + name;
        ASSERT_GT(chunks, 60);
        ASSERT_EQ(img.hfs(remove).status, 0);
        // The 120000-byte file copied into those holes is meant to need extents records;
        // DeletingAFragmentedFileFreesEveryExtent asserts that it does.
        ASSERT_TRUE(hfs_tools::write_file(dir->file("frag"), hfs_tools::pattern_bytes(120000, 99)));
        ASSERT_TRUE(img.copy_in(dir->file("frag"), ":frag"));
        img.unmount();
        // Holds the raw image bytes after unmounting; TearDownTestSuite frees them.
        image = new std::string(hfs_tools::read_file(img.path()));
    }
    static void TearDownTestSuite()
    {
        delete image;
        delete dir;
    }

    void SetUp() override
    {
        // Each test gets a fresh copy of the suite image, which must already check clean before
        // the test starts.
        vol.image = *image;
        ASSERT_TRUE(vol.mount());
        ASSERT_TRUE(run_volume_check(vol).empty()) << joined(run_volume_check(vol));
    }

    // These forward to the volume's own operations with the path converted by mac_path, and return
    // their result codes unchanged.
    int mkdir(std::string path) { return vol.mac_mkdir(macfile_test::mac_path(path)); }
    int rmdir(std::string path) { return vol.mac_rmdir(macfile_test::mac_path(path)); }
    int remove(std::string path) { return vol.mac_delete(macfile_test::mac_path(path)); }
    int rename(std::string from, std::string to)
    {
        return vol.mac_rename(macfile_test::mac_path(from), macfile_test::mac_path(to));
    }

    // The catalog record at (parent, name): its type, ID and valence.
    struct record_info {
        bool found = false;
        unsigned type = 0;
        uint32_t id = 0;
        unsigned valence = 0;
    };
    // Searches (parent, name) and reads the ID from the field that fits the record type. A folder
    // gives its own ID and valence, a file gives its file number, and a folder thread gives the
    // parent ID it records. found stays false when the search fails or hands back no data, and any
    // other type leaves id at 0.
    record_info look(unsigned long parent, std::string name)
    {
        record_info info;
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        if (vol.find_catalog_node(parent, macfile_test::mac_path(name), key, data) == 0 && data) {
            info.found = true;
            info.type = data[0];
            if (info.type == hfs::cdr::folder_type) {
                info.id = get_be32(data, hfs::dir::dirDirID);
                info.valence = get_be16(data, hfs::dir::dirVal);
            } else if (info.type == hfs::cdr::file_type) {
                info.id = get_be32(data, hfs::fil::filFlNum);
            } else if (info.type == hfs::cdr::folder_thread_type) {
                info.id = get_be32(data, hfs::thd::thdParID);
            }
        }
        delete key;
        delete[] data;
        return info;
    }
    uint32_t id_of(unsigned long parent, const std::string& name) { return look(parent, name).id; }
    // Any folder other than the root is found through its thread record, keyed (folder, ""), which
    // holds the folder's parent and name; that pair then gives the folder record. A result of 9999
    // means no thread was found.
    unsigned valence(unsigned long folder)
    {
        // The root's record is (1, volume name); others through their thread.
        if (folder == hfs::root_folder_id)
            return look(1, "Ops").valence;
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        std::string empty;
        unsigned result = 9999;
        if (vol.find_catalog_node(folder, macfile_test::mac_path(empty), key, data) == 0 && data) {
            std::string name(reinterpret_cast<char*>(data + hfs::thd::thdCName), data[hfs::thd::name_length]);
            uint32_t parent = get_be32(data, hfs::thd::thdParID);
            delete key;
            delete[] data;
            return look(parent, name).valence;
        }
        delete key;
        delete[] data;
        return result;
    }
    void expect_clean(const std::string& context)
    {
        std::vector<std::string> problems = run_volume_check(vol);
        EXPECT_TRUE(problems.empty()) << context << ":\n" << joined(problems);
    }
    // hls -R of the volume as it is now.
    catalog_model::listing hls()
    {
        // Saves the volume to readback.img and lists it with hmount, hls -R and humount, keeping
        // hls's exit status rather than humount's. Entries are looked up as path|d for folders and
        // path|f for files.
        const std::string path = dir->file("readback.img");
        EXPECT_TRUE(vol.save(path));
        hfs_tools::command_result r = hfs_tools::run(
            "hmount " + hfs_tools::quote(path) + " >/dev/null && hls -R -1 -a -F -N : ; s=$?; humount; exit $s",
            dir->path());
        EXPECT_EQ(r.status, 0) << r.errors;
        return catalog_model::parse_hls(r.output);
    }

    static hfs_tools::temp_dir* dir;
    static std::string* image;
    image_volume vol;
};
hfs_tools::temp_dir* ManageOpsTest::dir = nullptr;
std::string* ManageOpsTest::image = nullptr;

TEST_F(ManageOpsTest, MkdirInRootAddsFolderThreadAndCounts)
{
    // The new folder takes drNxtCNID as its ID, and the counter then moves up by one.
    const uint32_t next_id = vol.mdb32(hfs::mdb::drNxtCNID);
    const uint32_t dirs = vol.mdb32(hfs::mdb::drDirCnt);
    const uint16_t root_dirs = vol.mdb16(hfs::mdb::drNmRtDirs);
    const unsigned root_valence = valence(2);
    ASSERT_EQ(mkdir("New"), 0);
    record_info folder = look(2, "New");
    ASSERT_TRUE(folder.found);
    EXPECT_EQ(folder.type, hfs::cdr::folder_type);
    EXPECT_EQ(folder.id, next_id);
    EXPECT_EQ(folder.valence, 0u);
    // The thread is keyed by the new ID and an empty name; look reports its parent, the root (2).
    record_info thread = look(next_id, "");
    EXPECT_EQ(thread.type, hfs::cdr::folder_thread_type);
    EXPECT_EQ(thread.id, 2u);
    EXPECT_EQ(valence(2), root_valence + 1);
    EXPECT_EQ(vol.mdb32(hfs::mdb::drDirCnt), dirs + 1);
    EXPECT_EQ(vol.mdb16(hfs::mdb::drNmRtDirs), root_dirs + 1);
    EXPECT_EQ(vol.mdb32(hfs::mdb::drNxtCNID), next_id + 1);
    expect_clean("mkdir New");
    EXPECT_TRUE(hls().count("New|d"));
    // In a folder below, and with the longest name.
    const std::string long_name(31, 'L');
    ASSERT_EQ(mkdir("A:B:" + long_name), 0);
    // B already held C, so the new folder makes its valence 2.
    EXPECT_EQ(valence(id_of(id_of(2, "A"), "B")), 2u);
    expect_clean("mkdir A:B:L...");
    EXPECT_TRUE(hls().count("A:B:" + long_name + "|d"));
}

TEST_F(ManageOpsTest, MkdirRefusals)
{
    struct refusal {
        std::string path;
        int result;
    };
    // -1 for a name that exists in any letter case (A, a, or the file F), an empty path, a path
    // ending in a colon, or a name over 31 characters. -2 when a folder on the way is missing or
    // is a file.
    for (const refusal& r : {refusal{"A", -1}, refusal{"a", -1}, refusal{"F", -1}, refusal{"", -1},
                             refusal{"A:", -1}, refusal{":", -1}, refusal{std::string(32, 'x'), -1},
                             refusal{"A:" + std::string(40, 'y'), -1}, refusal{"Nope:x", -2},
                             refusal{"F:x", -2}}) {
        const uint32_t next_id = vol.mdb32(hfs::mdb::drNxtCNID);
        const std::string before = vol.image;
        EXPECT_EQ(mkdir(r.path), r.result) << r.path;
        // Only an existing name draws an ID; the volume is otherwise as it was.
        EXPECT_LE(vol.mdb32(hfs::mdb::drNxtCNID), next_id + 1) << r.path;
        expect_clean("mkdir " + r.path);
    }
    EXPECT_FALSE(look(2, std::string(31, 'x')).found); // never cut to 31 and made
}

TEST_F(ManageOpsTest, ExistingNameStillDrawsAnId)
{
    const uint32_t next_id = vol.mdb32(hfs::mdb::drNxtCNID);
    // mkdir of an existing folder fails, yet it still uses up one catalog ID.
    EXPECT_EQ(mkdir("E"), -1);
    EXPECT_EQ(vol.mdb32(hfs::mdb::drNxtCNID), next_id + 1);
}

TEST_F(ManageOpsTest, RmdirRemovesFolderAndThread)
{
    // E is an empty folder in the root.
    const uint32_t id = id_of(2, "E");
    const unsigned root_valence = valence(2);
    const uint32_t dirs = vol.mdb32(hfs::mdb::drDirCnt);
    ASSERT_EQ(rmdir("E"), 0);
    EXPECT_FALSE(look(2, "E").found);
    // E's thread, keyed by E's ID and an empty name, is gone as well.
    EXPECT_FALSE(look(id, "").found);
    EXPECT_EQ(valence(2), root_valence - 1);
    EXPECT_EQ(vol.mdb32(hfs::mdb::drDirCnt), dirs - 1);
    expect_clean("rmdir E");
    EXPECT_FALSE(hls().count("E|d"));
}

TEST_F(ManageOpsTest, RmdirRefusals)
{
    struct refusal {
        std::string path;
        int result;
    };
    // -5 for a folder that still holds items (A holds B and G, and A:B holds C). -1 for a file or
    // a path that names no folder, and -2 for a missing name. Every refusal leaves each byte of
    // the image as it was.
    for (const refusal& r : {refusal{"A", -5}, refusal{"A:B", -5}, refusal{"F", -1}, refusal{"A:G", -1},
                             refusal{"Nope", -2}, refusal{"", -1}, refusal{":", -1}}) {
        const std::string before = vol.image;
        EXPECT_EQ(rmdir(r.path), r.result) << r.path;
        EXPECT_EQ(vol.image, before) << r.path;
    }
}

TEST_F(ManageOpsTest, RenameWithinAFolderKeepsValences)
{
    const unsigned root_valence = valence(2);
    ASSERT_EQ(rename("F", "Renamed file"), 0);
    EXPECT_FALSE(look(2, "F").found);
    EXPECT_EQ(look(2, "Renamed file").type, hfs::cdr::file_type);
    // Renaming within a folder neither adds to nor takes from that folder's valence.
    EXPECT_EQ(valence(2), root_valence);
    expect_clean("rename F");
    // The very same name is taken.
    EXPECT_EQ(rename("Renamed file", "Renamed file"), -3);
    EXPECT_EQ(rename("Nope", "Other"), -2);
    EXPECT_EQ(rename("A", "E"), -3);
    // Another item's name, in any letter case, is taken too.
    EXPECT_EQ(rename("A", "e"), -3);
}

TEST_F(ManageOpsTest, ALockedVolumeIsReadOnly)
{
    // The software lock bit (the Finder's Lock) and the hardware lock bit (a
    // write-protected disk, as a Mac marks it): nothing is changed, and the
    // result says why.
    for (uint16_t lock : {hfs::mdb::attr_software_lock, hfs::mdb::attr_hardware_lock}) {
        std::string locked = *image;
        // The lock bit is ORed into drAtrb in the master directory block of a copy of the image,
        // so the other attribute bits are kept.
        const std::size_t at = hfs::mdb_sector * hfs::sector_size + hfs::mdb::drAtrb;
        put_be16(reinterpret_cast<unsigned char*>(locked.data()), at,
                 uint16_t(get_be16(reinterpret_cast<const unsigned char*>(locked.data()), at) | lock));
        vol.image = locked;
        ASSERT_TRUE(vol.mount());
        EXPECT_EQ(mkdir("New"), mac_results::read_only);
        EXPECT_EQ(rmdir("E"), mac_results::read_only);
        EXPECT_EQ(rename("F", "G"), mac_results::read_only);
        EXPECT_EQ(remove("F"), mac_results::read_only);
        // Opening to create or to write is refused as well.
        mac_file_info* file = nullptr;
        std::string created = "Made";
        EXPECT_EQ(vol.mac_open(macfile_test::mac_path(created), open_flags::create | open_flags::write, file),
                  mac_results::read_only);
        std::string existing = "F";
        EXPECT_EQ(vol.mac_open(macfile_test::mac_path(existing), open_flags::write, file), mac_results::read_only);
        // Reading is as ever.
        ASSERT_EQ(vol.mac_open(macfile_test::mac_path(existing), open_flags::read, file), mac_results::ok);
        vol.mac_close(file);
        EXPECT_EQ(vol.image, locked);
        // vol.writes records writes that reach the device, and none may happen.
        EXPECT_TRUE(vol.writes.empty());
    }
}

TEST_F(ManageOpsTest, ANameRespelledInLetterCaseIsRenamed)
{
    // As a Mac and hfsutils do it: the same key, a new spelling.
    const uint32_t f = id_of(2, "F"), a = id_of(2, "A");
    const unsigned root_valence = valence(2);
    const uint32_t files = vol.mdb32(hfs::mdb::drFilCnt), folders = vol.mdb32(hfs::mdb::drDirCnt);
    ASSERT_EQ(rename("F", "f"), 0);
    // Named by the old spelling too, since names compare without case.
    ASSERT_EQ(rename("A", "a"), 0);
    EXPECT_EQ(look(2, "f").id, f);
    EXPECT_EQ(look(2, "a").id, a);
    // The items keep their IDs, and the counts and the root's valence stay the same, because no
    // record was added or removed.
    EXPECT_EQ(valence(2), root_valence);
    EXPECT_EQ(vol.mdb32(hfs::mdb::drFilCnt), files);
    EXPECT_EQ(vol.mdb32(hfs::mdb::drDirCnt), folders);
    // The folder's thread record has the new spelling: "::" from inside
    // and changes inside still find it.
    std::string into = "a:B", up = "::";
    vol.mac_chdir(macfile_test::mac_path(into));
    vol.mac_chdir(macfile_test::mac_path(up));
    EXPECT_EQ(vol.mac_get_dir(), a);
    // Changing A's valence finds its folder record through the thread, which now holds the name
    // "a".
    ASSERT_EQ(mkdir("a:New"), 0);
    expect_clean("names respelled");
    catalog_model::listing listed = hls();
    EXPECT_TRUE(listed.count("f|f"));
    EXPECT_TRUE(listed.count("a|d"));
    EXPECT_TRUE(listed.count("a:New|d"));
    EXPECT_FALSE(listed.count("F|f"));
    EXPECT_FALSE(listed.count("A|d"));
}

TEST_F(ManageOpsTest, MovingAFileChangesBothValences)
{
    const uint32_t a = id_of(2, "A"), e = id_of(2, "E");
    ASSERT_EQ(rename("A:G", "E:G2"), 0);
    // A held B and G and E was empty, so each ends at 1.
    EXPECT_EQ(valence(a), 1u);
    EXPECT_EQ(valence(e), 1u);
    // Into the root and out again: drNmFls follows.
    const uint16_t root_files = vol.mdb16(hfs::mdb::drNmFls);
    ASSERT_EQ(rename("E:G2", "G3"), 0);
    // drNmFls counts the files directly in the root: moving G2 into the root adds one, and moving
    // F out takes one away.
    EXPECT_EQ(vol.mdb16(hfs::mdb::drNmFls), root_files + 1);
    ASSERT_EQ(rename("F", "A:F"), 0);
    EXPECT_EQ(vol.mdb16(hfs::mdb::drNmFls), root_files);
    expect_clean("moves");
    catalog_model::listing listed = hls();
    EXPECT_TRUE(listed.count("G3|f"));
    EXPECT_TRUE(listed.count("A:F|f"));
}

TEST_F(ManageOpsTest, RenamedFolderKeepsAWorkingThread)
{
    const uint32_t b = id_of(id_of(2, "A"), "B");
    ASSERT_EQ(rename("A:B", "E:Bee"), 0);
    // B's thread record now names E as its parent.
    record_info thread = look(b, "");
    EXPECT_EQ(thread.type, hfs::cdr::folder_thread_type);
    EXPECT_EQ(thread.id, id_of(2, "E"));
    // "::" from inside climbs to the new parent.
    std::string into = "E:Bee", up = "::";
    vol.mac_chdir(macfile_test::mac_path(into));
    EXPECT_EQ(vol.mac_get_dir(), b);
    vol.mac_chdir(macfile_test::mac_path(up));
    EXPECT_EQ(vol.mac_get_dir(), id_of(2, "E"));
    // Valence changes inside it still find the folder record.
    ASSERT_EQ(mkdir("E:Bee:Inner"), 0);
    // C moved along with B, so Inner makes the valence 2.
    EXPECT_EQ(valence(b), 2u);
    expect_clean("folder moved and renamed");
    catalog_model::listing listed = hls();
    EXPECT_TRUE(listed.count("E:Bee:C|d"));
    EXPECT_TRUE(listed.count("E:Bee:Inner|d"));
}

TEST_F(ManageOpsTest, FolderCantMoveIntoItselfOrBelow)
{
    // A folder may not move into itself or into any folder below it. Each attempt returns -1 and
    // changes nothing.
    for (const char* target : {"A:Self", "A:B:Inside", "A:B:C:Deeper"}) {
        const std::string before = vol.image;
        EXPECT_EQ(rename("A", target), -1) << target;
        EXPECT_EQ(vol.image, before) << target;
    }
    EXPECT_EQ(rename("A:B", "A:B:C:X"), -1);
    // The root can't be moved or renamed through its own record.
    EXPECT_EQ(rename("::Ops", "E:Root"), -1);
    // A sibling or the parent's level is fine.
    EXPECT_EQ(rename("A:B:C", "A:C"), 0);
    expect_clean("moves");
}

TEST_F(ManageOpsTest, RenameRefusesBadNewNames)
{
    // An empty name, a trailing colon, 32 characters and a lone colon are each refused with -1 and
    // no change. A missing parent folder gives -2, and 31 characters is accepted.
    for (const std::string& target : {std::string(""), std::string("A:"), std::string(32, 'n'), std::string(":")}) {
        const std::string before = vol.image;
        EXPECT_EQ(rename("F", target), -1) << target;
        EXPECT_EQ(vol.image, before) << target;
    }
    EXPECT_EQ(rename("F", "Nope:F"), -2);
    EXPECT_EQ(rename("F", std::string(31, 'n')), 0);
    expect_clean("rename to 31 characters");
}

TEST_F(ManageOpsTest, DeleteRefusesFoldersAndMissingFiles)
{
    // Folders are refused with -1 whether they are empty (E) or not, and the image stays as it
    // was. A missing name gives -2.
    for (const char* path : {"A", "E", "A:B"}) {
        const std::string before = vol.image;
        EXPECT_EQ(remove(path), -1) << path;
        EXPECT_EQ(vol.image, before) << path;
    }
    EXPECT_EQ(remove("Nope"), -2);
}

TEST_F(ManageOpsTest, DeletingAFragmentedFileFreesEveryExtent)
{
    std::vector<macfile_test::overflow_record> records;
    ASSERT_TRUE(macfile_test::list_extents(vol, records));
    const uint32_t frag = id_of(2, "frag");
    unsigned overflow_blocks = 0;
    // Sums the block counts (e[1]) of every extent in frag's extents records; the fixture must
    // have made at least one such record.
    for (const auto& r : records)
        if (r.file == frag)
            for (const auto& e : r.extents)
                overflow_blocks += e[1];
    ASSERT_GT(overflow_blocks, 0u) << "the fixture's file has no extents records";
    const uint16_t free_before = vol.mdb16(hfs::mdb::drFreeBks);
    const uint16_t root_files = vol.mdb16(hfs::mdb::drNmFls);
    const uint32_t files = vol.mdb32(hfs::mdb::drFilCnt);
    ASSERT_EQ(remove("frag"), 0);
    // (120000 + 511) / 512 rounds up to 235, and the free block count must rise by at least that
    // much.
    const unsigned blocks = (120000 + 511) / 512;
    EXPECT_GE(vol.mdb16(hfs::mdb::drFreeBks), free_before + blocks);
    EXPECT_EQ(vol.mdb16(hfs::mdb::drNmFls), root_files - 1);
    EXPECT_EQ(vol.mdb32(hfs::mdb::drFilCnt), files - 1);
    records.clear();
    // No extents record of frag may remain after the delete.
    ASSERT_TRUE(macfile_test::list_extents(vol, records));
    for (const auto& r : records)
        EXPECT_NE(r.file, frag);
    expect_clean("delete frag");
    EXPECT_FALSE(hls().count("frag|f"));
}

TEST_F(ManageOpsTest, ValenceHelperResults)
{
    // update_directory_valence returns 1 when it changed a folder's valence and 0 when there is no
    // such folder.
    EXPECT_EQ(vol.update_directory_valence(9999, 1), 0);
    const uint32_t a = id_of(2, "A");
    // A held B and G, so adding one makes 3.
    EXPECT_EQ(vol.update_directory_valence(a, 1), 1);
    EXPECT_EQ(valence(a), 3u);
    // A valence can't go below 0.
    const uint32_t e = id_of(2, "E");
    EXPECT_EQ(vol.update_directory_valence(e, -1), 0);
    EXPECT_EQ(valence(e), 0u);
}

// Every write from the k-th on fails: the operation either reports the
// failure or leaves a volume that checks clean on disk.
TEST_F(ManageOpsTest, DeviceErrorsNeverEndInSuccessOverADamagedVolume)
{
    struct op {
        const char* what;
        int (*run)(ManageOpsTest& t);
    };
    const op ops[] = {
        {"mkdir", [](ManageOpsTest& t) { return t.mkdir("A:B:New folder"); }},
        {"rmdir", [](ManageOpsTest& t) { return t.rmdir("A:B:C"); }},
        {"rename folder", [](ManageOpsTest& t) { return t.rename("A:B", "E:Moved folder with a long name"); }},
        {"rename file", [](ManageOpsTest& t) { return t.rename("A:G", "G moved"); }},
        {"delete", [](ManageOpsTest& t) { return t.remove("frag"); }},
    };
    for (const op& o : ops) {
        bool succeeded_once = false;
        // k runs from 0 to 39. A failure result is acceptable, but a success must leave bytes that
        // mount and check clean when read again.
        for (long k = 0; k < 40; ++k) {
            vol.image = *image;
            vol.stop_failing();
            ASSERT_TRUE(vol.mount());
            // Failing starts only after the mount, so k counts the operation's own writes.
            vol.fail_writes_from_now(k);
            const int result = o.run(*this);
            vol.stop_failing();
            if (result != 0)
                continue;
            succeeded_once = true;
            // Read back from the bytes written.
            image_volume reread;
            reread.image = vol.image;
            ASSERT_TRUE(reread.mount());
            std::vector<std::string> problems = run_volume_check(reread);
            EXPECT_TRUE(problems.empty()) << o.what << " with writes failing from " << k << ":\n" << joined(problems);
        }
        // At least one k must leave enough writes working for the operation to succeed.
        EXPECT_TRUE(succeeded_once) << o.what;
        // The first write failing leaves the volume on disk as it was.
        vol.image = *image;
        ASSERT_TRUE(vol.mount());
        // With every write failing, the operation must report failure, and the image bytes must
        // stay unchanged.
        vol.fail_writes_from_now(0);
        EXPECT_NE(o.run(*this), 0) << o.what;
        vol.stop_failing();
        EXPECT_EQ(vol.image, *image) << o.what;
    }
}

// Only the k-th write fails (a passing device error): whatever the
// operation reports, success means the volume on disk checks clean.
class one_bad_write : public image_volume {
public:
    // bad_write is the 0-based number of the write that fails, and writes_seen counts every call,
    // the failed one included.
    long bad_write = -1;
    long writes_seen = 0;
    int write_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override
    {
        // Only that one write returns 0x04 without writing; every other write goes to the base
        // class.
        if (writes_seen++ == bad_write)
            return 0x04;
        return image_volume::write_sectors(sector, count, buffer);
    }
};

// Calls a one-path member operation such as mac_mkdir on v, with the path converted by mac_path.
int on_path(one_bad_write& v, int (mac_file::*operation)(unsigned char*), std::string path)
{
    return (v.*operation)(macfile_test::mac_path(path));
}

TEST_F(ManageOpsTest, OneFailedWriteNeverEndsInSuccessOverADamagedVolume)
{
    struct op {
        const char* what;
        int (*run)(one_bad_write& v);
    };
    const op ops[] = {
        {"mkdir", [](one_bad_write& v) { return on_path(v, &mac_file::mac_mkdir, "A:B:New folder"); }},
        {"rmdir", [](one_bad_write& v) { return on_path(v, &mac_file::mac_rmdir, "A:B:C"); }},
        {"delete", [](one_bad_write& v) { return on_path(v, &mac_file::mac_delete, "frag"); }},
        {"rename folder",
         [](one_bad_write& v) {
             std::string from = "A:B", to = "E:Moved folder with a long name";
             return v.mac_rename(macfile_test::mac_path(from), macfile_test::mac_path(to));
         }},
        {"rename file",
         [](one_bad_write& v) {
             std::string from = "A:G", to = "G moved";
             return v.mac_rename(macfile_test::mac_path(from), macfile_test::mac_path(to));
         }},
    };
    for (const op& o : ops) {
        int failures = 0;
        for (long k = 0; k < 30; ++k) {
            one_bad_write v;
            v.image = *image;
            ASSERT_TRUE(v.mount());
            // writes_seen is reset after the mount, so k counts only the operation's own writes.
            v.bad_write = k;
            v.writes_seen = 0;
            const int result = o.run(v);
            if (result != 0) {
                ++failures;
                continue;
            }
            image_volume reread;
            reread.image = v.image;
            ASSERT_TRUE(reread.mount());
            std::vector<std::string> problems = run_volume_check(reread);
            EXPECT_TRUE(problems.empty()) << o.what << " with write " << k << " failing:\n" << joined(problems);
        }
        // At least one of the 30 single failed writes must make the operation report failure.
        EXPECT_GT(failures, 0) << o.what;
    }
}

} // namespace
