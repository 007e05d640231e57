// The volume scan over every kind of unit the stand-in PC serves: an HFS
// volume reached through the BIOS, MSCDEX and ASPI is listed by its own
// name (as the volume list shows it), also when the image is a bare
// volume without a partition map.
#include <gtest/gtest.h>

#include <string>

#include "classes/macfile.h"
#include "classes/macvol.h"
#include "support/machine_fixture.h"

// The engine object every program has (tests/support); named here so that
// the link takes it in with the transfer module that refers to it.
extern mac_file volume;
mac_file* volatile engine_object = &volume;

namespace {

class scanning_volume : public mac_volume {
public:
    static void look_for_aspi_again() { aspi_detect_flag = 0; }
};

std::vector<std::string> scan()
{
    // A fresh object: the ASPI manager is looked for when one is built.
    scanning_volume::look_for_aspi_again();
    scanning_volume v;
    v.get_devices();
    std::vector<std::string> names;
    for (int i = 0; i < v.num_volumes(); ++i)
        names.emplace_back(v.vol_name(i));
    return names;
}

class DiskScan : public ::testing::Test {
protected:
    void SetUp() override { fresh_machine(); }
    void TearDown() override
    {
        fresh_machine();
        scanning_volume::look_for_aspi_again();
    }
    temp_directory dir;
    temp_directory home;
};

TEST_F(DiskScan, ABareHfsVolumeIsListedByNameOnEveryKindOfUnit)
{
    std::string bare = dir.file("bare.hfs");
    ASSERT_TRUE(write_image_file(bare, 3u << 20, 0));
    ASSERT_EQ(run_command("hformat -l 'Emulator Disk' '" + bare + "' >/dev/null 2>&1", home.path()), 0);
    for (auto kind : {pc::device_kind::hard_disk, pc::device_kind::scsi, pc::device_kind::cdrom}) {
        fresh_machine();
        ASSERT_TRUE(attach_image(kind, bare));
        EXPECT_EQ(scan(), std::vector<std::string>{"Emulator Disk <VOLUME>"}) << int(kind);
    }
    // Classified automatically (larger than a diskette, no map): a hard disk.
    fresh_machine();
    std::string error;
    ASSERT_TRUE(pc::attach_auto(bare, error)) << error;
    pc::boot();
    EXPECT_EQ(scan(), std::vector<std::string>{"Emulator Disk <VOLUME>"});
}

TEST_F(DiskScan, AGenisoimageHfsCdIsListedThroughMscdexAndAspi)
{
    std::string src = dir.file("src"), iso = dir.file("cd.iso");
    ASSERT_EQ(run_command("mkdir -p '" + src + "' && echo hi > '" + src + "/a.txt' && genisoimage -quiet -hfs -part -V SCANCD -o '" +
                              iso + "' '" + src + "' 2>/dev/null",
                          home.path()),
              0);
    for (auto kind : {pc::device_kind::cdrom, pc::device_kind::scsi}) {
        fresh_machine();
        ASSERT_TRUE(attach_image(kind, iso, true));
        EXPECT_EQ(scan(), std::vector<std::string>{"SCANCD <VOLUME>"}) << int(kind);
    }
}

} // namespace
