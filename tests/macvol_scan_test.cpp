// The volume table: the device scan over diskette drives, hard disks,
// CD-ROMs and SCSI disks, Apple "PM" and old "TS" partition maps, display
// names, and volume selection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/hfs_tools.h"
#include "support/mounted_volume.h"

namespace {

using hfs_tools::hfs_image;
using hfs_tools::partition;
using hfs_tools::temp_dir;

unsigned char* uc(const char* s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s)); }

// The names of the root folder, by thread record and steps.
std::vector<std::string> root_names(mac_volume& v)
{
    std::vector<std::string> names;
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // The search must land exactly (result 0) on the root's thread record, whose key has the empty
    // name and so sorts first under the root's ID; any other result gives an empty list.
    if (v.find_catalog_node(hfs::root_folder_id, uc(""), key, data) != 0)
        return names;
    // The thread record names no item of the folder, so its key and data are freed at once; the
    // steps below go on from the found position.
    delete key;
    delete[] data;
    // Each step that returns -1 hands over a new key and data record. The loop ends on any other
    // result (0 at the end of the tree) or at the first key with another parent ID. Catalog keys
    // sort by parent ID first, so that key marks the end of the root's items.
    while (v.find_next_catalog_node(key, data) == -1) {
        const bool ours = get_be32(key->bytes, hfs::catkey::ckrParID) == hfs::root_folder_id;
        if (ours)
            names.emplace_back(reinterpret_cast<char*>(key->bytes + 7), key->bytes[6]);
        delete key;
        delete[] data;
        // The key is freed before the break, so the first record past the root's items is not
        // leaked.
        if (!ours)
            break;
    }
    return names;
}

// gtest builds a fresh fixture object for each test, and with it a fresh temp_dir member.
class VolumeScan : public testing::Test {
protected:
    void SetUp() override
    {
        if (!hfs_tools::hfsutils_available())
            GTEST_SKIP() << "hfsutils not installed";
    }
    // A standalone 800K HFS volume holding one file.
    std::string small_volume(const std::string& name, const std::string& label, const std::string& file)
    {
        hfs_image image(dir, name);
        // EXPECT rather than ASSERT: a fatal gtest assertion returns from the function, which only
        // compiles in a void one.
        EXPECT_TRUE(image.create(800 * 1024, label));
        EXPECT_TRUE(image.put_file(":" + file, "contents of " + file));
        image.unmount();
        return image.path();
    }
    temp_dir dir;
};

TEST_F(VolumeScan, CdromFromGenisoimage)
{
    // `command -v` exits non-zero when the program is not on the PATH.
    if (std::system("command -v genisoimage >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "genisoimage not installed";
    const std::string src = dir.file("cd");
    const std::string iso = dir.file("cd.iso");
    // With -hfs and -part, genisoimage writes a hybrid image with an Apple partition map.
    // -hfs-volid gives the HFS volume name that the scan must show.
    const hfs_tools::command_result made = hfs_tools::run(
        "mkdir -p " + hfs_tools::quote(src + "/Folder") + " && echo hello > " + hfs_tools::quote(src + "/readme.txt") +
            " && genisoimage -quiet -hfs -part -V CDVOL -hfs-volid 'CD Volume' -o " + hfs_tools::quote(iso) + " " +
            hfs_tools::quote(src),
        dir.file("home"));
    ASSERT_EQ(made.status, 0) << made.errors;
    // The same image is scanned once as a CD-ROM and once as a SCSI disk. Only the reported drive
    // type differs, 254 against 253.
    for (pc::device_kind kind : {pc::device_kind::cdrom, pc::device_kind::scsi}) {
        mounted_volume pc(iso, kind, true);
        ASSERT_TRUE(pc.attached()) << pc.error();
        ASSERT_EQ(pc.volume_names(), std::vector<std::string>{"CD Volume <VOLUME>"}) << int(kind);
        // set_volume gives 0 when there is no such volume, so any non-zero value here is a
        // selection.
        ASSERT_NE(pc->set_volume(0), 0);
        EXPECT_EQ(pc->volume_partition_start(), 16ul) << "the HFS partition of the map";
        EXPECT_EQ(pc->selected_drive_type(), kind == pc::device_kind::cdrom ? 254u : 253u);
        // -1 is read_vol_info's success result here.
        ASSERT_EQ(pc->read_vol_info(), -1);
        const std::vector<std::string> names = root_names(pc.file());
        EXPECT_NE(std::find(names.begin(), names.end(), "readme.txt"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "Folder"), names.end());
    }
}

TEST_F(VolumeScan, TwoHfsPartitionsAndADriverInMapOrder)
{
    hfs_image disk(dir, "disk.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(disk.path(), 8000 * 512));
    // Map entry (1..63), a driver at 64, HFS at 100 and 4000, free space after.
    ASSERT_TRUE(hfs_tools::write_partition_map(disk.path(), {{64, 32, "Apple_Driver43", "Macintosh"},
                                                             {100, 3600, "Apple_HFS", "First"},
                                                             {4000, 3600, "Apple_HFS", "Second"},
                                                             {7600, 400, "Apple_Free", "Extra"}}));
    // Something that looks like a Master Directory Block inside the driver
    // partition must not matter: only "BD" does. Put "ER" there instead.
    ASSERT_TRUE(hfs_tools::patch_file(disk.path(), (64 + 2) * 512, "ER"));
    // The first and second HFS partitions are formatted in turn, and each gets one file, so the
    // root listing shows which partition was read.
    ASSERT_TRUE(disk.format("Volume One", 1));
    ASSERT_TRUE(disk.put_file(":in one", "1"));
    ASSERT_TRUE(disk.format("Volume Two", 2));
    ASSERT_TRUE(disk.put_file(":in two", "2"));
    disk.unmount();

    mounted_volume pc(disk.path(), pc::device_kind::hard_disk);
    ASSERT_TRUE(pc.attached()) << pc.error();
    // The driver and free-space entries give no names; only the two HFS partitions are listed, in
    // map order.
    ASSERT_EQ(pc.volume_names(), (std::vector<std::string>{"Volume One <VOLUME>", "Volume Two <VOLUME>"}));
    struct {
        int n;
        unsigned long start;
        const char* file;
    } cases[] = {{0, 100, "in one"}, {1, 4000, "in two"}, {0, 100, "in one"}};
    for (const auto& c : cases) {
        // For these hard-disk volumes a successful selection returns 255.
        ASSERT_EQ(pc->set_volume(c.n), 255);
        EXPECT_EQ(pc->volume_partition_start(), c.start);
        EXPECT_EQ(pc->selected_unit(), 0x80u);
        ASSERT_EQ(pc->read_vol_info(), -1);
        EXPECT_EQ(root_names(pc.file()), std::vector<std::string>{c.file});
        // The partition offset is added to every volume sector exactly once.
        unsigned char* sector = pc->get_buffer(512);
        // Volume sector 2 holds the Master Directory Block. With the start at 100, the read must
        // reach disk sector 102, where "BD" sits; disk sector 2 or 202 would not hold it.
        ASSERT_EQ(pc->read_sectors(2, 1, sector), 0);
        EXPECT_EQ(get_be16(sector, 0), hfs::signature_hfs);
        pc->free_buffer(sector);
    }
}

TEST_F(VolumeScan, OldStyleTsMap)
{
    // Each standalone volume's bytes are copied to sectors 10 and 2000 of a blank disk, and then
    // the old-style map describing them is written.
    const std::string one = hfs_tools::read_file(small_volume("one.img", "Old One", "first"));
    const std::string two = hfs_tools::read_file(small_volume("two.img", "Old Two", "second"));
    const std::string disk = dir.file("ts.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(disk, 4000 * 512));
    ASSERT_TRUE(hfs_tools::patch_file(disk, 10 * 512, one));
    ASSERT_TRUE(hfs_tools::patch_file(disk, 2000 * 512, two));
    // A non-HFS entry between them yields nothing.
    ASSERT_TRUE(hfs_tools::write_old_partition_map(disk, {{10, 1600, "", ""}, {1700, 200, "", ""}, {2000, 1600, "", ""}}));
    mounted_volume pc(disk, pc::device_kind::hard_disk);
    ASSERT_EQ(pc.volume_names(), (std::vector<std::string>{"Old One <VOLUME>", "Old Two <VOLUME>"}));
    // The non-HFS entry at 1700 takes no index, so index 1 is the volume at sector 2000.
    ASSERT_TRUE(pc.mount(1));
    EXPECT_EQ(pc->volume_partition_start(), 2000ul);
    EXPECT_EQ(root_names(pc.file()), std::vector<std::string>{"second"});
}

TEST_F(VolumeScan, TsMapWithoutAnEndIsReadToTheEndOfSector1)
{
    const std::string one = hfs_tools::read_file(small_volume("one.img", "Everywhere", "x"));
    const std::string disk = dir.file("ts42.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(disk, 2000 * 512));
    ASSERT_TRUE(hfs_tools::patch_file(disk, 10 * 512, one));
    // 42 entries (offsets 2 to 505), all naming the same volume, no zero size.
    ASSERT_TRUE(hfs_tools::write_old_partition_map(disk, std::vector<partition>(42, {10, 1600, "", ""})));
    // Bytes 506-511 would make a 43rd entry if the walk went on.
    ASSERT_TRUE(hfs_tools::patch_file(disk, 512 + 506, std::string("\0\0\0\x0A\0\0", 6)));
    mounted_volume pc(disk, pc::device_kind::hard_disk);
    // Entries of 12 bytes starting at offset 2 give 2 + 42 × 12 = 506, so exactly 42 names come
    // back even though the bytes up to 511 are not all zero.
    EXPECT_EQ(pc.volume_names(), std::vector<std::string>(42, "Everywhere <VOLUME>"));
}

TEST_F(VolumeScan, RawVolumeImageAsAHardDisk)
{
    // The disk has no map at all, yet it is still one volume, because the HFS signature sits where
    // a volume's Master Directory Block belongs.
    const std::string raw = small_volume("raw.img", "Raw Volume", "inside");
    mounted_volume pc(raw, pc::device_kind::hard_disk);
    ASSERT_TRUE(pc.attached()) << pc.error();
    ASSERT_EQ(pc.volume_names(), std::vector<std::string>{"Raw Volume <VOLUME>"});
    ASSERT_TRUE(pc.mount(0));
    EXPECT_EQ(root_names(pc.file()), std::vector<std::string>{"inside"});
}

TEST_F(VolumeScan, DiskettesAreListedWithoutBeingRead)
{
    const std::string dos = dir.file("dos.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(dos, 1474560));
    // Only a DOS-style boot jump and OEM name are written; the rest of the diskette is zeros.
    ASSERT_TRUE(hfs_tools::patch_file(dos, 0, "\xEB\x3C\x90MSDOS5.0"));
    const std::string mac = small_volume("mac.img", "Floppy", "f");
    mounted_volume pc({{pc::device_kind::floppy, dos}, {pc::device_kind::floppy, mac}});
    ASSERT_TRUE(pc.attached()) << pc.error();
    // Diskettes are named by drive letter in the order given, so the DOS one still takes slot A:
    // even though it holds no HFS volume.
    ASSERT_EQ(pc.volume_names(), (std::vector<std::string>{"A: <VOLUME>", "B: <VOLUME>"}));
    // A DOS diskette does not mount and holds no buffers; the Mac one does.
    EXPECT_FALSE(pc.mount(0));
    // After the failed mount nothing is left mounted and no Master Directory Block buffer is held.
    EXPECT_EQ(pc->is_mounted(), 0);
    EXPECT_EQ(pc->mdb_bytes(), nullptr);
    EXPECT_TRUE(pc.mount(1));
    EXPECT_EQ(root_names(pc.file()), std::vector<std::string>{"f"});
    EXPECT_STREQ(pc->vol_name(), "B: <VOLUME>");
}

TEST_F(VolumeScan, DevicesInUnitOrder)
{
    const std::string floppy = small_volume("a.img", "Floppy", "f");
    const std::string hd1 = small_volume("c.img", "Disk C", "c");
    const std::string hd2 = small_volume("d.img", "Disk D", "d");
    mounted_volume pc({{pc::device_kind::hard_disk, hd1}, {pc::device_kind::floppy, floppy}, {pc::device_kind::hard_disk, hd2}});
    ASSERT_TRUE(pc.attached()) << pc.error();
    // The devices are given out of order, but floppies are listed first, then the hard disks in
    // the order given.
    EXPECT_EQ(pc.volume_names(), (std::vector<std::string>{"A: <VOLUME>", "Disk C <VOLUME>", "Disk D <VOLUME>"}));
    ASSERT_TRUE(pc.mount(2));
    // Volume 2 is the second hard disk, so its unit is 0x81, one past the first disk's 0x80.
    EXPECT_EQ(pc->selected_unit(), 0x81u);
    EXPECT_EQ(root_names(pc.file()), std::vector<std::string>{"d"});
}

TEST_F(VolumeScan, DisksWithoutAUsableMapYieldNothing)
{
    // No "ER" and no HFS volume; "ER" but neither "PM" nor "TS" in sector 1;
    // "PM" whose partition lies past the end of the disk.
    const std::string blank = dir.file("blank.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(blank, 4000 * 512));
    const std::string no_map = dir.file("nomap.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(no_map, 4000 * 512));
    ASSERT_TRUE(hfs_tools::patch_file(no_map, 0, "ER"));
    // "ER" is present in sector 0, but sector 1 starts with neither "PM" nor "TS".
    ASSERT_TRUE(hfs_tools::patch_file(no_map, 512, "XX"));
    const std::string beyond = dir.file("beyond.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(beyond, 4000 * 512));
    // Start 900000 lies far past this 4000-sector disk.
    ASSERT_TRUE(hfs_tools::write_partition_map(beyond, {{900000, 100, "Apple_HFS", "Gone"}}));
    for (const std::string& image : {blank, no_map, beyond}) {
        mounted_volume pc(image, pc::device_kind::hard_disk);
        ASSERT_TRUE(pc.attached()) << pc.error();
        // An empty table rejects selection of index 0 and has no name for it.
        EXPECT_EQ(pc->num_volumes(), 0) << image;
        EXPECT_EQ(pc->set_volume(0), 0);
        EXPECT_EQ(pc->vol_name(0), nullptr);
    }
}

TEST_F(VolumeScan, UnreadablePartitionIsSkippedAndTheWalkGoesOn)
{
    const std::string vol = hfs_tools::read_file(small_volume("v.img", "Reachable", "r"));
    const std::string disk = dir.file("skip.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(disk, 2000 * 512));
    ASSERT_TRUE(hfs_tools::patch_file(disk, 100 * 512, vol));
    // The unreachable entry comes first in the map; its failed read must not end the scan before
    // the reachable one.
    ASSERT_TRUE(hfs_tools::write_partition_map(disk, {{5000000, 100, "Apple_HFS", "Far"}, {100, 1600, "Apple_HFS", "Near"}}));
    mounted_volume pc(disk, pc::device_kind::hard_disk);
    EXPECT_EQ(pc.volume_names(), std::vector<std::string>{"Reachable <VOLUME>"});
}

TEST_F(VolumeScan, DisplayNamesFitTheirFields)
{
    const std::string full = "Twenty-seven characters ok!";
    ASSERT_EQ(full.size(), 27u);
    const std::string a = small_volume("full.img", full, "x");
    // A damaged drVN length byte of 40: the name is cut to 27 characters.
    const std::string b = small_volume("long.img", "Short", "y");
    // Byte 1024 is sector 2, the Master Directory Block, and drVN lies 36 bytes into it. The 40
    // letters run past the 27 characters the name may have.
    ASSERT_TRUE(hfs_tools::patch_file(b, 1024 + 36, std::string(1, char(40)) + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"));
    mounted_volume pc({{pc::device_kind::hard_disk, a}, {pc::device_kind::hard_disk, b}});
    const std::vector<std::string> names = pc.volume_names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], full + " <VOLUME>");
    // 27 characters plus " <VOLUME>" (9) make 36.
    EXPECT_EQ(names[0].size(), 36u);
    EXPECT_EQ(names[1], "ABCDEFGHIJKLMNOPQRSTUVWXYZ0 <VOLUME>");
    ASSERT_NE(pc->set_volume(1), 0);
    // Without an argument, vol_name gives the name of the volume just selected.
    EXPECT_EQ(std::string(pc->vol_name()), names[1]);
}

TEST_F(VolumeScan, SetVolumeOutOfRangeChangesNothing)
{
    const std::string a = small_volume("a.img", "Only", "x");
    mounted_volume pc(a, pc::device_kind::hard_disk);
    ASSERT_EQ(pc->num_volumes(), 1);
    ASSERT_NE(pc->set_volume(0), 0);
    const unsigned long start = pc->volume_partition_start();
    // Negative and very large indices are rejected like 1 and 2, and the selection, its name and
    // its partition start stay those of volume 0.
    for (int n : {1, 2, -1, 1000}) {
        EXPECT_EQ(pc->set_volume(n), 0) << n;
        EXPECT_EQ(pc->vol_name(n), nullptr) << n;
        EXPECT_STREQ(pc->vol_name(), "Only <VOLUME>");
        EXPECT_EQ(pc->volume_partition_start(), start);
    }
    // A second scan starts a new table.
    pc->get_devices();
    // After a second get_devices the count is still 1, not 2, so the scan rebuilt the table
    // instead of adding to it.
    EXPECT_EQ(pc->num_volumes(), 1);
}

} // namespace
