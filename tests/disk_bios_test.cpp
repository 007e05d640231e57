// disk over the BIOS disk service: probes, track-grouped diskette transfers,
// fixed-disk transfers across tracks, the one repeat on a changed diskette,
// failure statuses, buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "classes/disk.h"
#include "platform/bios.h"
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "support/machine_fixture.h"

namespace {

// Reaches the protected fields the engine layers above use.
class test_disk : public disk {
public:
    using disk::heads;
    using disk::heads_first;
    using disk::sectors;
    using disk::tracks;
    using disk::unit;
    using disk::drive_type;
};

// One INT 13h call, with its register values decoded into fields.
struct bios_request {
    uint8_t command, drive, head, count, sector;
    unsigned cylinder;
};

// Lists the logged INT 13h calls in order; 0xFF as the filter keeps every AH.
std::vector<bios_request> int13_requests(uint8_t command_filter = 0xFF)
{
    std::vector<bios_request> out;
    for (const auto& r : pc::request_log()) {
        if (r.what != pc::logged_request::kind::interrupt || r.interrupt != 0x13)
            continue;
        if (command_filter != 0xFF && r.in.h.ah != command_filter)
            continue;
        // The sector is CL's low 6 bits, and the cylinder is CH plus CL bits 6 and 7 as bits 8 and
        // 9. For example, CH 0x2C with CL 0x41 gives sector 1 and cylinder 0x12C, which is 300.
        out.push_back({r.in.h.ah, r.in.h.dl, r.in.h.dh, r.in.h.al, uint8_t(r.in.h.cl & 0x3F),
                       unsigned(r.in.h.ch | ((r.in.h.cl & 0xC0u) << 2))});
    }
    return out;
}

class DiskBios : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting in both SetUp and TearDown means each test starts on a fresh machine and
        // leaves one behind.
        fresh_machine();
        floppy_path = dir.file("floppy.img");
        hard_path = dir.file("hard.img");
        ASSERT_TRUE(write_image_file(floppy_path, pc::diskette_bytes, 0, true));
    }
    void TearDown() override { fresh_machine(); }

    // Slices 512-byte sectors first to first + count - 1 out of the image file.
    std::vector<uint8_t> image_sectors(const std::string& path, uint64_t first, unsigned count)
    {
        auto all = read_whole_file(path);
        return std::vector<uint8_t>(all.begin() + first * 512, all.begin() + (first + count) * 512);
    }

    temp_directory dir;
    std::string floppy_path, hard_path;
};

TEST_F(DiskBios, ProbesADisketteDriveAsType4With80Tracks2Heads18Sectors)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path));
    test_disk d;
    // For a diskette unit, set_unit returns the drive type; here it is 4, with 80 x 2 x 18 = 2880
    // sectors.
    EXPECT_EQ(d.set_unit(0), 4u);
    unsigned type, tracks, heads, sectors;
    d.get_info(type, tracks, heads, sectors);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(tracks, 80u);
    EXPECT_EQ(heads, 2u);
    EXPECT_EQ(sectors, 18u);
    EXPECT_EQ(d.unit, 0u);
    EXPECT_NE(d.heads_first, 0);
}

TEST_F(DiskBios, AFailedProbeAfterASuccessfulOneLeavesNoUnit)
{
    ASSERT_TRUE(write_image_file(hard_path, 4u << 20, 0));
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, hard_path));
    test_disk d;
    // A hard disk unit gives 255 from set_unit.
    EXPECT_EQ(d.set_unit(0x80), 255u);
    EXPECT_EQ(d.unit, 0x80u);
    // No diskette drives at all: DL comes back 0.
    EXPECT_EQ(d.set_unit(0), 0u);
    EXPECT_EQ(d.unit, 0u);
    // The failed probe clears the unit and the drive type that the successful probe had set.
    EXPECT_EQ(d.drive_type, 0u);
    EXPECT_EQ(d.set_unit(0x80), 255u);
    EXPECT_EQ(d.set_unit(0x81), 0u); // only one hard disk
    EXPECT_EQ(d.unit, 0u);
}

TEST_F(DiskBios, UnitsWithoutADeviceClassAnswerWithoutAnyRequest)
{
    test_disk d;
    // The run's first set_unit looks for the ASPI manager (DOS requests);
    // that is not what is checked here.
    d.set_unit(0);
    pc::set_request_logging(true);
    // Each of these unit numbers is answered with 0, and no BIOS or DOS request is logged for it.
    for (unsigned u : {282u, 0x11Au, 0x1FFu, 576u, 0x240u, 0x2FFu + 1, 0xFFFFu}) {
        pc::clear_request_log();
        EXPECT_EQ(d.set_unit(u), 0u) << u;
        EXPECT_TRUE(pc::request_log().empty()) << u;
    }
}

TEST_F(DiskBios, HardDiskGeometryCoversTheImage)
{
    struct geometry_case {
        uint64_t bytes;
        unsigned tracks, heads;
    };
    // With 63 sectors a track, 4 MiB is 8192 sectors; at 16 x 63 = 1008 per cylinder that is 8.1,
    // rounded up to 9 cylinders. 3 GiB at 128 heads is 6291456 / 8064 = 780.2, so 781.
    for (auto c : {geometry_case{4u << 20, 9, 16}, geometry_case{100u << 20, 204, 16},
                   geometry_case{600u << 20, 610, 32}, geometry_case{3ull << 30, 781, 128}}) {
        fresh_machine();
        std::string path = dir.file("hd" + std::to_string(c.bytes));
        {
            // Seeking to the last byte and writing one makes a file of full length without writing
            // the rest.
            std::ofstream f(path, std::ios::binary);
            f.seekp(std::streamoff(c.bytes - 1));
            f.put(0);
        }
        ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, path));
        test_disk d;
        ASSERT_EQ(d.set_unit(0x80), 255u);
        EXPECT_EQ(d.sectors, 63u);
        EXPECT_EQ(d.heads, c.heads) << c.bytes;
        EXPECT_EQ(d.tracks, c.tracks) << c.bytes;
        // The geometry may round up past the image, but it must cover every byte.
        EXPECT_GE(uint64_t(d.tracks) * d.heads * d.sectors * 512, c.bytes);
        std::filesystem::remove(path);
    }
}

// Reads `count` sectors from `first` in both orders of the sectors and
// compares with the image, and checks the requests are grouped by track.
struct transfer_case {
    unsigned long first;
    unsigned count;
    std::vector<bios_request> expected; // command, drive, head, count, sector, cylinder
};

TEST_F(DiskBios, ReadsAreGroupedByTrackInTheOrdinaryOrder)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    // Sector 17 is cylinder 0, head 0, sector 18. From there 1 + 18 + 18 + 3 = 40 sectors. Sector
    // 2879 is 79 x 36 + 35: cylinder 79, head 1, sector 18.
    const std::vector<transfer_case> cases = {
        {0, 1, {{2, 0, 0, 1, 1, 0}}},
        {17, 1, {{2, 0, 0, 1, 18, 0}}},
        // From the last sector of a track: that one first, then on from
        // sector 1 of head 1 of the same cylinder.
        {17, 40, {{2, 0, 0, 1, 18, 0}, {2, 0, 1, 18, 1, 0}, {2, 0, 0, 18, 1, 1}, {2, 0, 1, 3, 1, 1}}},
        {36, 36, {{2, 0, 0, 18, 1, 1}, {2, 0, 1, 18, 1, 1}}},
        {40, 5, {{2, 0, 0, 5, 5, 1}}},
        {2879, 1, {{2, 0, 1, 1, 18, 79}}},
    };
    // 64 sectors holds the largest case, which is 40.
    unsigned char* buffer = d.get_buffer(64 * 512);
    ASSERT_NE(buffer, nullptr);
    pc::set_request_logging(true);
    for (const auto& c : cases) {
        pc::clear_request_log();
        ASSERT_EQ(d.read_sectors(c.first, c.count, buffer), 0) << c.first;
        auto requests = int13_requests();
        ASSERT_EQ(requests.size(), c.expected.size()) << c.first;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].command, c.expected[i].command);
            EXPECT_EQ(requests[i].head, c.expected[i].head) << c.first << " request " << i;
            EXPECT_EQ(requests[i].count, c.expected[i].count) << c.first << " request " << i;
            EXPECT_EQ(requests[i].sector, c.expected[i].sector) << c.first << " request " << i;
            EXPECT_EQ(requests[i].cylinder, c.expected[i].cylinder) << c.first << " request " << i;
        }
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.count * 512), image_sectors(floppy_path, c.first, c.count));
    }
    d.free_buffer(buffer);
}

// A fixed disk's requests run across track ends, at most 127 sectors each;
// what comes back and what is written are the image's sectors in order.
TEST_F(DiskBios, FixedDiskRequestsRunAcrossTracks)
{
    ASSERT_TRUE(write_image_file(hard_path, 4u << 20, 0));
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, hard_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0x80), 255u);
    ASSERT_EQ(d.sectors, 63u);
    ASSERT_EQ(d.heads, 16u);
    const unsigned count = 200;
    unsigned char* buffer = d.get_buffer(count * 512);
    ASSERT_NE(buffer, nullptr);
    // The pattern also changes with i / 512, so a sector landing in the wrong place is caught.
    for (unsigned i = 0; i < count * 512; ++i)
        buffer[i] = uint8_t(i * 7 + i / 512);
    // From sector 60 of cylinder 0, head 15: the request runs on into
    // cylinder 1 (head 0) and head 1 of it.
    const unsigned long first = 15ul * 63 + 59;
    pc::set_request_logging(true);
    ASSERT_EQ(d.write_sectors(first, count, buffer), 0);
    auto r = int13_requests();
    // 200 sectors go as 127 and then 73.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ((std::vector<unsigned>{r[0].command, r[0].cylinder, r[0].head, r[0].sector, r[0].count}),
              (std::vector<unsigned>{3, 0, 15, 60, 127}));
    // 127 sectors on (4 left on head 15, 63 on head 0 of cylinder 1, 60 on
    // its head 1): sector 61 of head 1.
    EXPECT_EQ((std::vector<unsigned>{r[1].command, r[1].cylinder, r[1].head, r[1].sector, r[1].count}),
              (std::vector<unsigned>{3, 1, 1, 61, 73}));
    EXPECT_EQ(image_sectors(hard_path, first, count), std::vector<uint8_t>(buffer, buffer + count * 512));

    std::vector<uint8_t> written(buffer, buffer + count * 512);
    std::memset(buffer, 0, count * 512);
    pc::clear_request_log();
    ASSERT_EQ(d.read_sectors(first, count, buffer), 0);
    // Reading back splits the same way, into two read requests with AH 2.
    EXPECT_EQ(int13_requests(0x02).size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + count * 512), written);
    d.free_buffer(buffer);
}

TEST_F(DiskBios, HeadZeroFirstOrderStepsCylindersBeforeHeads)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    // The order Part of the volume code falls back to: 10 sectors, every
    // cylinder of head 0 first.
    d.sectors = 10;
    // Zero selects the order that fills every cylinder of head 0 before head 1. With 80 tracks of
    // 10 sectors, head 0 holds sectors 0 to 799.
    d.heads_first = 0;
    unsigned char* buffer = d.get_buffer(32 * 512);
    pc::set_request_logging(true);
    // Sector tracks x sectors is cylinder 0, head 1, sector 1.
    ASSERT_EQ(d.read_sectors(800, 1, buffer), 0);
    auto r = int13_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].cylinder, 0u);
    EXPECT_EQ(r[0].head, 1u);
    EXPECT_EQ(r[0].sector, 1u);
    // Across the end of head 0: the last track of head 0 (cylinder 79), then
    // cylinder 0 of head 1.
    pc::clear_request_log();
    // Sectors 795 to 811: 5 on cylinder 79 from sector 6, 10 on cylinder 0 of head 1, then 2 on
    // cylinder 1.
    ASSERT_EQ(d.read_sectors(795, 17, buffer), 0);
    r = int13_requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ((std::vector<unsigned>{r[0].cylinder, r[0].head, r[0].sector, r[0].count}),
              (std::vector<unsigned>{79, 0, 6, 5}));
    EXPECT_EQ((std::vector<unsigned>{r[1].cylinder, r[1].head, r[1].sector, r[1].count}),
              (std::vector<unsigned>{0, 1, 1, 10}));
    EXPECT_EQ((std::vector<unsigned>{r[2].cylinder, r[2].head, r[2].sector, r[2].count}),
              (std::vector<unsigned>{1, 1, 1, 2}));
    d.free_buffer(buffer);
}

TEST_F(DiskBios, CylinderBitsEightAndNineGoToTheTopOfCL)
{
    // 100 MiB: 16 heads, 63 sectors, 204 cylinders... need more than 256:
    // 200 MiB has 407 cylinders.
    {
        std::ofstream f(hard_path, std::ios::binary);
        // 200 MiB is 409600 sectors, or 406.3 cylinders of 1008, so 407.
        f.seekp((200ll << 20) - 1);
        f.put(0);
    }
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, hard_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0x80), 255u);
    ASSERT_GT(d.tracks, 300u);
    unsigned char* buffer = d.get_buffer(512);
    pc::set_request_logging(true);
    // This is sector 1 of head 0 on cylinder 300 (0x12C): CH holds 0x2C and CL's top two bits hold
    // 1.
    unsigned long sector = 300ul * d.heads * d.sectors;
    ASSERT_EQ(d.write_sectors(sector, 1, buffer), 0);
    const auto& log = pc::request_log();
    // The whole log, not only INT 13h, has a single entry.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].in.h.ah, 0x03);
    EXPECT_EQ(log[0].in.h.ch, 0x2C);
    EXPECT_EQ(log[0].in.h.cl >> 6, 1);
    EXPECT_EQ(log[0].in.h.cl & 0x3F, 1);
    EXPECT_EQ(log[0].in.h.dh, 0);
    EXPECT_EQ(log[0].in.h.dl, 0x80);
    d.free_buffer(buffer);
}

TEST_F(DiskBios, ACylinderBeyondTenBitsFailsWithoutARequest)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    d.tracks = 2000;
    unsigned char* buffer = d.get_buffer(512);
    pc::set_request_logging(true);
    // With 36 sectors a cylinder, sector 36864 is cylinder 1024, which needs 11 bits. The call
    // fails before any request is made.
    EXPECT_EQ(d.read_sectors(1024ul * 36, 1, buffer), pc::bios_status::sector_not_found);
    EXPECT_TRUE(pc::request_log().empty());
    d.free_buffer(buffer);
}

TEST_F(DiskBios, AChangedDisketteIsAskedOnceMore)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    unsigned char* buffer = d.get_buffer(40 * 512);
    pc::set_request_logging(true);

    // The next request fails once with a changed diskette. Twenty sectors are 18 on head 0 and 2
    // on head 1.
    pc::inject_fault(0, pc::bios_status::diskette_changed, 1);
    EXPECT_EQ(d.read_sectors(0, 20, buffer), 0);
    auto r = int13_requests();
    ASSERT_EQ(r.size(), 3u); // first track twice, then the rest
    EXPECT_EQ(r[0].sector, r[1].sector);
    EXPECT_EQ(r[0].count, r[1].count);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 20 * 512), image_sectors(floppy_path, 0, 20));

    // Persisting past the one repeat, it is the result.
    pc::clear_request_log();
    // Failing twice uses up the one repeat, so the status is returned after two requests.
    pc::inject_fault(0, pc::bios_status::diskette_changed, 2);
    EXPECT_EQ(d.read_sectors(0, 20, buffer), pc::bios_status::diskette_changed);
    EXPECT_EQ(int13_requests().size(), 2u);

    // Only the first request is repeated: a change reported later ends it.
    pc::clear_request_log();
    // Sector 30 lies in the second track (sectors 18 to 35). That request is not repeated, so only
    // two requests are made.
    pc::inject_sector_fault(0, 30, pc::bios_status::diskette_changed);
    EXPECT_EQ(d.read_sectors(0, 36, buffer), pc::bios_status::diskette_changed);
    EXPECT_EQ(int13_requests().size(), 2u);
    d.free_buffer(buffer);
}

TEST_F(DiskBios, FailuresReturnTheBiosStatusUnchanged)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    unsigned char* buffer = d.get_buffer(40 * 512);
    struct fault_case {
        uint8_t status;
        bool write;
    };
    for (auto c : {fault_case{pc::bios_status::not_ready, false}, fault_case{pc::bios_status::write_protected, true},
                   fault_case{pc::bios_status::crc_error, false}}) {
        pc::inject_fault(0, c.status, 1);
        int result = c.write ? d.write_sectors(5, 3, buffer) : d.read_sectors(5, 3, buffer);
        // The injected status comes back as the result of both reads and writes.
        EXPECT_EQ(result, c.status);
    }
    // A bad sector in the middle stops the transfer at its track.
    pc::clear_faults();
    // Sector 40 lies in the third track of the four that 72 sectors span, so the fourth is never
    // asked for.
    pc::inject_sector_fault(0, 40, pc::bios_status::crc_error);
    pc::set_request_logging(true);
    EXPECT_EQ(d.read_sectors(0, 72, buffer), pc::bios_status::crc_error);
    EXPECT_EQ(int13_requests().size(), 3u);
    d.free_buffer(buffer);
}

TEST_F(DiskBios, AReadOnlyImageRefusesWritesWithStatus03)
{
    auto before = read_whole_file(floppy_path);
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path, true));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    unsigned char* buffer = d.get_buffer(512);
    d.zero(buffer, 512);
    // Status 3 comes back and the file is untouched, while reads still work.
    EXPECT_EQ(d.write_sectors(3, 1, buffer), pc::bios_status::write_protected);
    EXPECT_EQ(read_whole_file(floppy_path), before);
    EXPECT_EQ(d.read_sectors(3, 1, buffer), 0);
    d.free_buffer(buffer);
}

TEST_F(DiskBios, WritesReachTheImageAndNothingElse)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy_path));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    auto before = read_whole_file(floppy_path);
    unsigned char* buffer = d.get_buffer(30 * 512);
    for (int i = 0; i < 30 * 512; ++i)
        buffer[i] = uint8_t(0xA5 ^ i);
    ASSERT_EQ(d.write_sectors(10, 30, buffer), 0);
    auto after = read_whole_file(floppy_path);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Only sectors 10 to 39 may change; every byte outside them must match the old image.
        bool inside = i >= 10 * 512 && i < 40 * 512;
        uint8_t expected = inside ? uint8_t(0xA5 ^ (i - 10 * 512)) : before[i];
        ASSERT_EQ(after[i], expected) << i;
    }
    d.free_buffer(buffer);
}

TEST_F(DiskBios, RequestsPastTheEndOfASmallImageFailWith04)
{
    // A 720 KB image in the 1.44 MB drive: the second half isn't there.
    std::string small = dir.file("small.img");
    // 737280 bytes is 1440 sectors, so 1439 is the last one that exists.
    ASSERT_TRUE(write_image_file(small, 737280, 0x11));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, small));
    test_disk d;
    ASSERT_EQ(d.set_unit(0), 4u);
    unsigned char* buffer = d.get_buffer(18 * 512);
    EXPECT_EQ(d.read_sectors(1439, 1, buffer), 0);
    EXPECT_EQ(d.read_sectors(1440, 1, buffer), pc::bios_status::sector_not_found);
    // A write running from 1438 past the end fails, and the file does not grow.
    EXPECT_EQ(d.write_sectors(1438, 4, buffer), pc::bios_status::sector_not_found);
    EXPECT_EQ(read_whole_file(small).size(), 737280u);
    d.free_buffer(buffer);
}

TEST_F(DiskBios, NoSelectedUnitMovesNothing)
{
    test_disk d;
    unsigned char* buffer = d.get_buffer(512);
    EXPECT_NE(d.read_sectors(0, 1, buffer), 0);
    EXPECT_NE(d.write_sectors(0, 1, buffer), 0);
    // A zero count succeeds even with no unit selected.
    EXPECT_EQ(d.read_sectors(0, 0, buffer), 0);
    d.free_buffer(buffer);
}

TEST(DiskHelpers, BmoveAndZeroTouchExactlyTheirBytes)
{
    test_disk d;
    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char b[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    d.bmove(b + 1, a, 5);
    EXPECT_EQ(std::vector<unsigned char>(b, b + 8), (std::vector<unsigned char>{0xEE, 1, 2, 3, 4, 5, 0xEE, 0xEE}));
    d.bmove(b, a, 0);
    // A count of 0 or below moves nothing, and zero behaves the same way.
    d.bmove(b, a, -3);
    d.zero(b + 2, 3);
    EXPECT_EQ(std::vector<unsigned char>(b, b + 8), (std::vector<unsigned char>{0xEE, 1, 0, 0, 0, 5, 0xEE, 0xEE}));
    d.zero(b, -1);
    EXPECT_EQ(b[0], 0xEE);
    // Ascending order, one byte at a time: an overlapping move forward
    // repeats the first byte.
    unsigned char c[6] = {9, 8, 7, 6, 5, 4};
    // Copying forward one byte at a time carries c[0] into each later byte, so all six become 9.
    d.bmove(c + 1, c, 5);
    EXPECT_EQ(std::vector<unsigned char>(c, c + 6), (std::vector<unsigned char>{9, 9, 9, 9, 9, 9}));
}

TEST(DiskBuffers, ComeFromConventionalMemoryAtOffsetZero)
{
    fresh_machine();
    test_disk d;
    std::vector<unsigned char*> buffers;
    // Sizes run from 1 byte up to 65535; each buffer must start at offset 0 of its segment and lie
    // in conventional memory.
    for (unsigned long size : {1ul, 512ul, 2048ul, 16384ul, 65024ul, 65535ul}) {
        unsigned char* b = d.get_buffer(size);
        ASSERT_NE(b, nullptr) << size;
        auto p = pc::far_pointer(b);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->offset, 0u);
        EXPECT_TRUE(pc::in_conventional_memory(b, size));
        for (auto* other : buffers)
            EXPECT_NE(other, b);
        buffers.push_back(b);
    }
    for (auto* b : buffers)
        d.free_buffer(b);
    // The arena is 576 KiB: asking for more than there is gives null, and
    // freeing makes room again.
    std::vector<unsigned char*> big;
    // Allocates until null. 576 KiB holds nine 65000-byte blocks, and the test asks for at least
    // eight.
    while (unsigned char* b = d.get_buffer(65000))
        big.push_back(b);
    EXPECT_GE(big.size(), 8u);
    EXPECT_EQ(d.get_buffer(65000), nullptr);
    for (auto* b : big)
        d.free_buffer(b);
    unsigned char* again = d.get_buffer(65000);
    EXPECT_NE(again, nullptr);
    d.free_buffer(again);
    // Freeing null is accepted.
    d.free_buffer(nullptr);
}

} // namespace
