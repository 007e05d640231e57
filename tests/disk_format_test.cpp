// disk formatting through the BIOS: the request pattern of a 1.44 MB
// diskette, the fill byte of the table int 1Eh points at, the int 1Eh save
// and restore, and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>

#include "classes/disk.h"
#include "platform/bios.h"
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "support/machine_fixture.h"

namespace {

// Gives the tests reach into disk's protected state: the using-declarations let them read and
// overwrite the drive type and geometry, and tables() returns the static drive_parms array. The
// tests index that array in rows of 11 bytes, one row per drive type, so row 3 starts at offset
// 33.
class test_disk : public disk {
public:
    using disk::drive_type;
    using disk::heads;
    using disk::sectors;
    using disk::tracks;
    // Where the tables live, for checking what int 1Eh pointed at.
    static unsigned char* tables() { return drive_parms; }
};

// Each test starts from a fresh machine with a new diskette-sized image in its own temporary
// directory. TearDown resets the machine again, so services, logging and images set up by one test
// don't reach the next.
class DiskFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_machine();
        path = dir.file("floppy.img");
        // Later tests rely on this image carrying a pattern in which each 512-byte sector begins
        // with the low byte of its own index. For example, sector 300 begins with 44. This lets
        // them tell formatted sectors from untouched ones.
        ASSERT_TRUE(write_image_file(path, pc::diskette_bytes, 0, true));
    }
    void TearDown() override { fresh_machine(); }

    // Walks the whole request log in order and keeps only int 13h requests whose AH equals
    // function. The tests therefore see, for example, the format-track (05h) calls in the order
    // they were issued.
    std::vector<pc::logged_request> int13(uint8_t function)
    {
        std::vector<pc::logged_request> out;
        for (const auto& r : pc::request_log())
            if (r.what == pc::logged_request::kind::interrupt && r.interrupt == 0x13 && r.in.h.ah == function)
                out.push_back(r);
        return out;
    }

    temp_directory dir;
    std::string path;
};

// 160 requests is 80 cylinders times 2 heads. Request i must name cylinder i / 2 and head i % 2,
// so request 37 is cylinder 18, head 1.
TEST_F(DiskFormat, A144DisketteTakes160TrackRequestsInCylinderThenHeadOrder)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    // The int 1Eh vector is taken before formatting so that the last check can prove format_disk
    // put it back.
    pc::far_ptr before = pc::get_vector(0x1E);
    pc::set_request_logging(true);
    ASSERT_EQ(d.format_disk(4), 0);

    auto formats = int13(0x05);
    ASSERT_EQ(formats.size(), 160u);
    for (unsigned i = 0; i < formats.size(); ++i) {
        const auto& r = formats[i];
        // Int 13h splits the cylinder number: CH holds bits 0–7 and the top two bits of CL hold
        // bits 8–9. Masking CL with 0xC0 and shifting left by 2 moves those bits to 0x100 and
        // 0x200. For CH = 79 and CL = 0x01 the result is 79.
        unsigned cylinder = r.in.h.ch | ((r.in.h.cl & 0xC0u) << 2);
        EXPECT_EQ(cylinder, i / 2);
        EXPECT_EQ(r.in.h.dh, i % 2);
        // Each track request formats all 18 sectors (AL), names sector 1 in the low six bits of
        // CL, and targets drive 0 (DL).
        EXPECT_EQ(r.in.h.al, 18);
        EXPECT_EQ(r.in.h.cl & 0x3F, 1);
        EXPECT_EQ(r.in.h.dl, 0);
    }
    // The set-media-type request comes first, with the drive's geometry.
    auto media = int13(0x18);
    // Set-media-type is asked exactly once, with 79 (the last of the 80 cylinders) in CH and 18
    // sectors in CL. Because it succeeds, the older AH=17h call is never made;
    // MediaTypeAnswersDecideWhetherAnythingIsFormatted covers the other answers.
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].in.h.ch, 79);
    EXPECT_EQ(media[0].in.h.cl, 18);
    EXPECT_EQ(media[0].in.h.dl, 0);
    EXPECT_TRUE(int13(0x17).empty());

    // The image is empty sectors of the fill byte, every one of them.
    auto bytes = read_whole_file(path);
    ASSERT_EQ(bytes.size(), pc::diskette_bytes);
    // Every byte, including those SetUp's pattern put there, must now be the fill byte. This
    // proves every one of the 160 tracks was written.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xF6; }));
    EXPECT_EQ(pc::get_vector(0x1E), before);
}

// format_track takes the head first and the cylinder second. format_track(1, 37) must hand the
// BIOS 18 four-byte address fields, each holding cylinder 37, head 1, the sector number and size
// code 2.
TEST_F(DiskFormat, AddressFieldsNumberTheSectorsOneToEighteen)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    // Watch the address fields as the BIOS sees them.
    std::vector<std::vector<uint8_t>> seen;
    // The replacement int 13h handler copies the AL × 4 bytes at ES:BX for each 05h call, then
    // passes every request on to pc::bios_disk_service. The image is therefore still really
    // formatted.
    pc::install_service(0x13, [&](pc::registers& r, pc::segment_registers& s) {
        if (r.h.ah == 0x05) {
            const uint8_t* f = pc::real_pointer(s.es, r.x.bx, r.h.al * 4u);
            seen.emplace_back(f, f + r.h.al * 4u);
        }
        pc::bios_disk_service(r, s);
    });
    // One track, so exactly one 05h request carrying 72 bytes (18 fields of 4 bytes).
    ASSERT_EQ(d.format_track(1, 37), 0);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 72u);
    for (unsigned i = 0; i < 18; ++i) {
        EXPECT_EQ(seen[0][4 * i], 37);
        EXPECT_EQ(seen[0][4 * i + 1], 1);
        EXPECT_EQ(seen[0][4 * i + 2], i + 1);
        EXPECT_EQ(seen[0][4 * i + 3], 2);
    }
    // Only that track changed.
    auto bytes = read_whole_file(path);
    // The linear track index is cylinder × 2 + head = 75. At 18 sectors of 512 bytes per track,
    // the track starts at byte 691200.
    uint64_t first = (37 * 2 + 1) * 18 * 512;
    // Only the first byte of each sector is checked. Inside the formatted track it is the fill
    // byte; everywhere else it is still SetUp's pattern, the low byte of the sector index.
    for (uint64_t i = 0; i < bytes.size(); i += 512) {
        bool inside = i >= first && i < first + 18 * 512;
        if (inside)
            EXPECT_EQ(bytes[i], 0xF6) << i;
        else
            EXPECT_EQ(bytes[i], uint8_t(i / 512)) << i;
    }
}

// While the first track is being formatted, int 1Eh must point at the 11-byte table for drive type
// 4. Its bytes 4 and 5 agree with the checks made below on row 3 of drive_parms.
TEST_F(DiskFormat, FormatDiskPointsInt1EhAtTheTableOfTheType)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    std::vector<uint8_t> table_seen;
    pc::install_service(0x13, [&](pc::registers& r, pc::segment_registers& s) {
        // The emptiness check keeps only the first track's view, so later tracks don't overwrite
        // what was captured.
        if (r.h.ah == 0x05 && table_seen.empty()) {
            const uint8_t* t = pc::real_pointer(pc::get_vector(0x1E), 11);
            table_seen.assign(t, t + 11);
        }
        pc::bios_disk_service(r, s);
    });
    pc::far_ptr before = pc::get_vector(0x1E);
    ASSERT_EQ(d.format_disk(4), 0);
    EXPECT_EQ(table_seen, (std::vector<uint8_t>{0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08}));
    EXPECT_EQ(pc::get_vector(0x1E), before);
    // The four tables, in drive type order.
    const unsigned char* t = test_disk::tables();
    EXPECT_EQ(t[0 * 11 + 4], 0x09);
    EXPECT_EQ(t[1 * 11 + 7], 0x50);
    EXPECT_EQ(t[2 * 11 + 4], 0x0F);
    EXPECT_EQ(t[2 * 11 + 7], 0x54);
    EXPECT_EQ(t[3 * 11 + 4], 0x12);
    EXPECT_EQ(t[3 * 11 + 5], 0x1B);
}

// On a write-protected image, format_disk returns the BIOS's write-protected status after the very
// first track request (cylinder 0, head 0). Even on this early exit it still restores int 1Eh.
TEST_F(DiskFormat, AWriteProtectedDisketteStopsAtTheFirstTrack)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path, true));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    pc::far_ptr before = pc::get_vector(0x1E);
    pc::set_request_logging(true);
    EXPECT_EQ(d.format_disk(4), pc::bios_status::write_protected);
    auto formats = int13(0x05);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].in.h.ch, 0);
    EXPECT_EQ(formats[0].in.h.dh, 0);
    EXPECT_EQ(pc::get_vector(0x1E), before);
}

TEST_F(DiskFormat, AFailingTrackEndsTheFormatWithItsStatus)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    // Cylinder 2, head 1 is bad: five tracks formatted before it.
    pc::inject_sector_fault(0, (2 * 2 + 1) * 18 + 3, pc::bios_status::not_ready);
    pc::set_request_logging(true);
    // The fault is set on linear sector (2 × 2 + 1) × 18 + 3 = 93, which lies in track 5 (cylinder
    // 2, head 1). Tracks 0–4 format, the sixth 05h request fails with not_ready, and format_disk
    // stops there and returns that status.
    EXPECT_EQ(d.format_disk(4), pc::bios_status::not_ready);
    EXPECT_EQ(int13(0x05).size(), 6u);
    auto bytes = read_whole_file(path);
    // Byte 46079 is the last byte of track 4, so it is formatted. Byte 46084 lies inside the
    // failed track and still isn't the fill byte.
    EXPECT_EQ(bytes[5 * 18 * 512 - 1], 0xF6);
    EXPECT_NE(bytes[5 * 18 * 512 + 4], 0xF6); // the bad track is untouched
}

// The answer to AH=18h decides the path. 0 formats at once. 1 is returned as the result, and
// nothing else is asked or formatted. 0Ch falls back to AH=17h, which here succeeds through the
// real service. 80h followed by an 80h answer from 17h gives 80h and formats nothing.
TEST_F(DiskFormat, MediaTypeAnswersDecideWhetherAnythingIsFormatted)
{
    struct media_case {
        uint8_t answer_18h;      // what AH=18h answers
        int answer_17h;          // what AH=17h answers (-1: the BIOS's own)
        int expected;            // result of format_disk
        bool asks_17h;
    };
    // A value of -1 in answer_17h means 17h is not faked and goes to pc::bios_disk_service.
    const media_case cases[] = {
        {0x00, -1, 0, false},
        {0x01, -1, 1, false},   // function not supported: stands
        {0x0C, -1, 0, true},    // media type not found: the older call, which succeeds
        {0x80, 0x80, 0x80, true},
    };
    for (const auto& c : cases) {
        fresh_machine();
        ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
        test_disk d;
        ASSERT_EQ(d.set_unit(0), 4u);
        // The fake handler sets the carry flag exactly when the 18h answer is nonzero, which
        // matches how the real service reports errors. It returns without calling the real
        // service, so the answer stands alone.
        pc::install_service(0x13, [&](pc::registers& r, pc::segment_registers& s) {
            if (r.h.ah == 0x18) {
                r.h.ah = c.answer_18h;
                r.x.cflag = c.answer_18h != 0;
                return;
            }
            if (r.h.ah == 0x17 && c.answer_17h >= 0) {
                r.h.ah = uint8_t(c.answer_17h);
                r.x.cflag = 1;
                return;
            }
            pc::bios_disk_service(r, s);
        });
        pc::far_ptr before = pc::get_vector(0x1E);
        pc::set_request_logging(true);
        EXPECT_EQ(d.format_disk(4), c.expected) << int(c.answer_18h);
        EXPECT_EQ(int13(0x17).size(), c.asks_17h ? 1u : 0u) << int(c.answer_18h);
        if (c.asks_17h) {
            // The fallback 17h request is issued with AL = 05h.
            EXPECT_EQ(int13(0x17)[0].in.h.al, 0x05);
        }
        // Formatting is all or nothing at this stage: either all 160 tracks are formatted or none
        // are, because a failed media-type step ends format_disk before any 05h request.
        EXPECT_EQ(int13(0x05).size(), c.expected == 0 ? 160u : 0u) << int(c.answer_18h);
        EXPECT_EQ(pc::get_vector(0x1E), before);
    }
}

// These refusals never reach the BIOS. A hard disk unit reports type 255, and format_track returns
// 1 for types 255, 253 and 254. It also returns 1 for 19 or 0 sectors per track. format_disk
// returns 1 for types 0 and 5, which have no table.
TEST_F(DiskFormat, NonDisketteUnitsAndOversizedTracksAreRefusedWithoutARequest)
{
    std::string hard = dir.file("hard.img");
    // 2u << 20 is a 2 MiB hard-disk image, large enough that the unit isn't taken for a diskette.
    ASSERT_TRUE(write_image_file(hard, 2u << 20, 0));
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, hard));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    test_disk d;
    pc::set_request_logging(true);
    // Unit 0x80 is the hard disk, and set_unit answers 255 for it. The log is cleared next, so
    // only the refused calls are judged.
    ASSERT_EQ(d.set_unit(0x80), 255u);
    pc::clear_request_log();
    EXPECT_EQ(d.format_track(0, 0), 1);
    for (unsigned type : {253u, 254u}) {
        d.drive_type = type;
        EXPECT_EQ(d.format_track(0, 0), 1);
    }
    EXPECT_TRUE(pc::request_log().empty());

    ASSERT_EQ(d.set_unit(0), 4u);
    pc::clear_request_log();
    // 19 sectors per track would need 76 bytes of address fields, more than the 72-byte buffer
    // holds.
    d.sectors = 19; // more address fields than the buffer holds
    EXPECT_EQ(d.format_track(0, 0), 1);
    d.sectors = 0;
    EXPECT_EQ(d.format_track(0, 0), 1);
    EXPECT_TRUE(int13(0x05).empty());
    // A drive type without a table.
    d.sectors = 18;
    // With sectors back at 18, only the type argument can cause these refusals.
    EXPECT_EQ(d.format_disk(0), 1);
    EXPECT_EQ(d.format_disk(5), 1);
    // The log was not cleared after the sector checks, so an empty log here also proves that the
    // 19- and 0-sector calls issued no request of any kind.
    EXPECT_TRUE(pc::request_log().empty());
}

// The formatted image must be fully writable and readable by hfsutils: hformat lays an HFS volume
// on it, and hmount with hvol must then show its label.
TEST_F(DiskFormat, AFormattedImageTakesAnHfsVolumeThatHfsutilsReads)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    ASSERT_EQ(d.format_disk(4), 0);
    // The image must be let go of before an outside program writes it.
    fresh_machine(); // let go of the image
    temp_directory home;
    ASSERT_EQ(run_command("hformat -l Formatted '" + path + "' >/dev/null 2>&1", home.path()), 0);
    ASSERT_EQ(run_command("hmount '" + path + "' >/dev/null 2>&1 && hvol 2>/dev/null | grep -q Formatted", home.path()),
              0);
}

} // namespace
