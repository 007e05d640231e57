// disk over MSCDEX and the ASPI manager: a CD image made by genisoimage
// read back byte for byte both ways, the request patterns of CD-ROM reads,
// ASPI unit numbering, probes and execute results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "classes/disk.h"
#include "platform/aspi.h"
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "support/machine_fixture.h"

namespace {

// Adds the members the MSCDEX and ASPI tests need: cd_buffer, to check where CD reads land, and
// unit, to check what set_unit kept. It also offers a way to clear aspi_detect_flag so that the
// next set_unit looks for the manager again.
class test_disk : public disk {
public:
    using disk::cd_buffer;
    using disk::drive_type;
    using disk::heads;
    using disk::sectors;
    using disk::tracks;
    using disk::unit;
    // The manager is looked for once per program run, at the first
    // set_unit; tests that attach SCSI targets look again.
    static void look_for_aspi_again() { aspi_detect_flag = 0; }
    // Holds the adapter count found by the last search. It is 0 when no manager was found, as
    // WithoutAnAspiManagerThereAreNoScsiUnits shows.
    static unsigned host_adapters() { return num_aspi_host_adapters; }
};

// Units 0x1xx name a drive letter counting from A = 0, so 0x103 is D:. Its MSCDEX requests carry
// CX = 3, and 0x102, C:, carries CX = 2.
constexpr unsigned unit_d = 0x103;

// The suite builds one CD image with genisoimage: 300000 random bytes plus a small text file, with
// an HFS part and a partition map. Every test compares its reads against the bytes of that image
// held in iso.
class DiskScsi : public ::testing::Test {
protected:
    // An ASSERT here only leaves this function. SetUp's check that iso is not empty is what then
    // fails each test if the image couldn't be built.
    static void SetUpTestSuite()
    {
        suite_dir = new temp_directory;
        std::string src = suite_dir->file("src");
        std::string cmd = "mkdir -p '" + src + "/folder' && head -c 300000 /dev/urandom > '" + src +
                          "/data.bin' && echo hello > '" + src + "/folder/readme.txt' && genisoimage -quiet -hfs -part -V TESTCD -o '" +
                          suite_dir->file("cd.iso") + "' '" + src + "' 2>/dev/null";
        ASSERT_EQ(run_command(cmd, suite_dir->path()), 0);
        iso = read_whole_file(suite_dir->file("cd.iso"));
    }
    static void TearDownTestSuite()
    {
        delete suite_dir;
        suite_dir = nullptr;
    }
    // Each test gets a fresh machine, and the ASPI search is reset. The search runs once per
    // program run, and tests attach different SCSI targets.
    void SetUp() override
    {
        ASSERT_FALSE(iso.empty());
        fresh_machine();
        test_disk::look_for_aspi_again();
    }
    void TearDown() override
    {
        fresh_machine();
        test_disk::look_for_aspi_again();
    }

    std::string iso_path() const { return suite_dir->file("cd.iso"); }

    // Reads the whole unit in pieces of varying size and start, and compares
    // with the image.
    void expect_reads_match_image(test_disk& d)
    {
        unsigned total = unsigned(iso.size() / 512);
        // 127 sectors is the largest piece below, so one buffer serves every read.
        unsigned char* buffer = d.get_buffer(127 * 512);
        ASSERT_NE(buffer, nullptr);
        // The piece sizes cycle, so read starts run 0, 1, 4, 11, 138, 140, 204, 209, 213, 222 and
        // so on. Most reads therefore begin and end inside a 2048-byte CD sector rather than on
        // its edge.
        const unsigned pieces[] = {1, 3, 7, 127, 2, 64, 5, 4, 9};
        unsigned sector = 0, i = 0;
        while (sector < total) {
            // The last piece is cut to whatever sectors remain, so no read runs past the image.
            unsigned count = std::min(pieces[i++ % std::size(pieces)], total - sector);
            ASSERT_EQ(d.read_sectors(sector, count, buffer), 0) << sector;
            ASSERT_TRUE(std::equal(buffer, buffer + count * 512, iso.begin() + std::ptrdiff_t(sector) * 512))
                << "sectors " << sector << "+" << count;
            sector += count;
        }
        d.free_buffer(buffer);
    }

    // Int 2Fh with AX = 1508h is the MSCDEX read request these tests count. far_calls below
    // collects the far calls that the ASPI tests inspect.
    static std::vector<pc::logged_request> mscdex_reads()
    {
        std::vector<pc::logged_request> out;
        for (const auto& r : pc::request_log())
            if (r.what == pc::logged_request::kind::interrupt && r.interrupt == 0x2F && r.in.x.ax == 0x1508)
                out.push_back(r);
        return out;
    }
    static std::vector<pc::logged_request> far_calls()
    {
        std::vector<pc::logged_request> out;
        for (const auto& r : pc::request_log())
            if (r.what == pc::logged_request::kind::far_call)
                out.push_back(r);
        return out;
    }

    static temp_directory* suite_dir;
    static std::vector<uint8_t> iso;
};

temp_directory* DiskScsi::suite_dir = nullptr;
std::vector<uint8_t> DiskScsi::iso;

// Through MSCDEX the unit reports type 254, one track, one head and 0xFFFF sectors, the same shape
// the ASPI unit reports with type 253.
TEST_F(DiskScsi, AGenisoimageHfsCdReadsByteForByteThroughMscdex)
{
    ASSERT_TRUE(attach_image(pc::device_kind::cdrom, iso_path()));
    test_disk d;
    ASSERT_EQ(d.set_unit(unit_d), 254u);
    unsigned type, tracks, heads, sectors;
    d.get_info(type, tracks, heads, sectors);
    EXPECT_EQ((std::vector<unsigned>{type, tracks, heads, sectors}), (std::vector<unsigned>{254, 1, 1, 0xFFFF}));
    // It carries a Driver Descriptor Map, as the volume scan wants.
    EXPECT_EQ(iso[0], 'E');
    EXPECT_EQ(iso[1], 'R');
    expect_reads_match_image(d);
}

// Without MSCDEX the unit is refused. With a CD on D:, probing 0x102 costs exactly one AX = 150Bh
// request with CX = 2 and is refused. 0x119 is refused. 0x103 is accepted. A later refusal (0x104)
// resets both unit and drive_type to 0.
TEST_F(DiskScsi, MscdexProbeNeedsTheSignatureAndACdromLetter)
{
    test_disk d;
    pc::set_request_logging(true);
    // No MSCDEX at all: BX comes back as it went in.
    EXPECT_EQ(d.set_unit(unit_d), 0u);
    EXPECT_EQ(d.unit, 0u);
    ASSERT_TRUE(attach_image(pc::device_kind::cdrom, iso_path()));
    pc::clear_request_log();
    EXPECT_EQ(d.set_unit(0x102), 0u); // C: is no CD-ROM
    ASSERT_EQ(pc::request_log().size(), 1u);
    EXPECT_EQ(pc::request_log()[0].in.x.ax, 0x150B);
    EXPECT_EQ(pc::request_log()[0].in.x.cx, 2);
    EXPECT_EQ(d.set_unit(0x119), 0u);
    EXPECT_EQ(d.set_unit(unit_d), 254u);
    EXPECT_EQ(d.unit, unit_d);
    EXPECT_EQ(d.set_unit(0x104), 0u);
    EXPECT_EQ(d.unit, 0u);
    EXPECT_EQ(d.drive_type, 0u);
}

// Sectors of 512 bytes pack four to a 2048-byte CD sector, so sectors 3–9 span CD sectors 0, 1 and
// 2. Sector 3 is the last quarter of CD sector 0 and goes through cd_buffer. Sectors 4–7 fill CD
// sector 1 and are read straight to buffer + 512. Sectors 8–9 are the first half of CD sector 2
// and go through cd_buffer.
TEST_F(DiskScsi, SevenSectorsFromSectorThreeTakeThreeMscdexRequests)
{
    ASSERT_TRUE(attach_image(pc::device_kind::cdrom, iso_path()));
    test_disk d;
    ASSERT_EQ(d.set_unit(unit_d), 254u);
    unsigned char* buffer = d.get_buffer(7 * 512);
    pc::set_request_logging(true);
    ASSERT_EQ(d.read_sectors(3, 7, buffer), 0);
    auto r = mscdex_reads();
    ASSERT_EQ(r.size(), 3u);
    auto cd = *pc::far_pointer(d.cd_buffer);
    auto dest = *pc::far_pointer(buffer);
    auto dest_plus = [&](unsigned bytes) { return *pc::far_pointer(buffer + bytes); };
    struct expected_request {
        uint16_t sector, count;
        pc::far_ptr to;
    };
    const expected_request expected[] = {{0, 1, cd}, {1, 1, dest_plus(512)}, {2, 1, cd}};
    for (unsigned i = 0; i < 3; ++i) {
        // Each request carries the CD sector split across SI (high word) and DI (low word), a
        // count of 1 in DX, drive index 3 in CX, and its destination in ES:BX.
        EXPECT_EQ(r[i].in.x.si, 0);
        EXPECT_EQ(r[i].in.x.di, expected[i].sector) << i;
        EXPECT_EQ(r[i].in.x.dx, expected[i].count) << i;
        EXPECT_EQ(r[i].in.x.cx, 3) << i;
        EXPECT_EQ(r[i].sregs_in.es, expected[i].to.segment) << i;
        EXPECT_EQ(r[i].in.x.bx, expected[i].to.offset) << i;
    }
    (void)dest;
    EXPECT_TRUE(std::equal(buffer, buffer + 7 * 512, iso.begin() + 3 * 512));
    d.free_buffer(buffer);
}

// 300000 / 4 = 75000 = 0x124F8, so SI carries 1 and DI carries 0x24F8 = 9464. The image is far
// shorter than that, so the read fails after this single request.
TEST_F(DiskScsi, SectorThreeHundredThousandIsCdSector75000InSiDi)
{
    ASSERT_TRUE(attach_image(pc::device_kind::cdrom, iso_path()));
    test_disk d;
    ASSERT_EQ(d.set_unit(unit_d), 254u);
    unsigned char* buffer = d.get_buffer(2048);
    pc::set_request_logging(true);
    // Past the end of this small image: MSCDEX's error code comes back.
    EXPECT_NE(d.read_sectors(300000, 4, buffer), 0);
    auto r = mscdex_reads();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].in.x.si, 1);
    EXPECT_EQ(r[0].in.x.di, 9464);
    d.free_buffer(buffer);
}

// A write to a CD unit returns 33 without issuing any request. Read failures return MSCDEX's code
// from the request that failed, and no further requests follow it.
TEST_F(DiskScsi, CdromWritesAnd33AndFailuresGiveMscdexErrorCodes)
{
    ASSERT_TRUE(attach_image(pc::device_kind::cdrom, iso_path()));
    test_disk d;
    ASSERT_EQ(d.set_unit(unit_d), 254u);
    unsigned char* buffer = d.get_buffer(4096);
    pc::set_request_logging(true);
    EXPECT_EQ(d.write_sectors(0, 1, buffer), 33);
    EXPECT_TRUE(pc::request_log().empty());
    // Drive not ready (21), stops at the failing request.
    pc::inject_fault(unit_d, 0x15, 1);
    EXPECT_EQ(d.read_sectors(1, 6, buffer), 0x15);
    EXPECT_EQ(mscdex_reads().size(), 1u);
    pc::clear_request_log();
    // Sector 5 lies in CD sector 1. Reading sectors 1–8 first fetches CD sector 0 successfully,
    // then fails on the second request.
    pc::inject_sector_fault(unit_d, 5, 0x1E);
    EXPECT_EQ(d.read_sectors(1, 8, buffer), 0x1E);
    EXPECT_EQ(mscdex_reads().size(), 2u);
    d.free_buffer(buffer);
}

// The same CD image as an ASPI target on unit 0x200 gives type 253 and a single host adapter, and
// it reads back identically.
TEST_F(DiskScsi, AGenisoimageHfsCdReadsByteForByteThroughAnAspiTarget)
{
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, iso_path(), true));
    test_disk d;
    ASSERT_EQ(d.set_unit(0x200), 253u);
    EXPECT_EQ(test_disk::host_adapters(), 1u);
    unsigned type, tracks, heads, sectors;
    d.get_info(type, tracks, heads, sectors);
    EXPECT_EQ((std::vector<unsigned>{type, tracks, heads, sectors}), (std::vector<unsigned>{253, 1, 1, 0xFFFF}));
    expect_reads_match_image(d);
}

// Targets are numbered in attach order, so twin is target 1. A three-sector write at 0x1234 and
// the matching read each cost one far call. That call passes a 256-byte request block whose fields
// are checked byte by byte below.
TEST_F(DiskScsi, AspiExecuteRequestBlocksCarryTheReadAndWriteCommands)
{
    // Two images alike: a unit locks its image, so one image can't be two
    // writable targets.
    std::string image = suite_dir->file("scsi.img"), twin = suite_dir->file("scsi-twin.img");
    ASSERT_TRUE(write_image_file(image, 4u << 20, 0, true));
    ASSERT_TRUE(write_image_file(twin, 4u << 20, 0, true));
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, image));
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, twin));
    test_disk d;
    ASSERT_EQ(d.set_unit(0x208), 253u); // host adapter 0, target 1
    unsigned char* buffer = d.get_buffer(127 * 512);
    // Multiplying by 13 makes the bytes vary, so any shift in offset during the round trip would
    // show.
    for (unsigned i = 0; i < 3 * 512; ++i)
        buffer[i] = uint8_t(i * 13);
    pc::set_request_logging(true);
    ASSERT_EQ(d.write_sectors(0x1234, 3, buffer), 0);
    ASSERT_EQ(d.read_sectors(0x1234, 3, buffer + 3 * 512), 0);
    EXPECT_TRUE(std::equal(buffer, buffer + 3 * 512, buffer + 3 * 512));
    auto calls = far_calls();
    ASSERT_EQ(calls.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const auto& b = calls[i].argument_bytes;
        ASSERT_EQ(b.size(), 256u);
        bool write = i == 0;
        // Byte 0 is 2 for both calls. Byte 3 distinguishes the direction (0x10 for the write, 0x08
        // for the read), and the data length in bytes 10–13 is little-endian: 1536 = 0x600.
        EXPECT_EQ(b[0], 0x02);
        EXPECT_EQ(b[2], 0);                        // host adapter
        EXPECT_EQ(b[3], write ? 0x10 : 0x08);      // direction
        EXPECT_EQ(b[8], 1);                        // target
        EXPECT_EQ(b[9], 0);                        // LUN
        EXPECT_EQ(b[10] | (b[11] << 8) | (b[12] << 16) | (b[13] << 24), 3 * 512);
        EXPECT_EQ(b[14], 14);
        auto data = *pc::far_pointer(buffer + (write ? 0 : 3 * 512));
        EXPECT_EQ(b[15] | (b[16] << 8), data.offset);
        EXPECT_EQ(b[17] | (b[18] << 8), data.segment);
        EXPECT_EQ(b[23], 10);
        // The command block at offset 64 is a 10-byte READ(10) (28h) or WRITE(10) (2Ah). The
        // sector number sits big-endian in bytes 2–5, so 0x1234 appears as 0x12, 0x34, and the
        // count of 3 sits in bytes 7–8.
        const uint8_t cdb[10] = {uint8_t(write ? 0x2A : 0x28), 0, 0, 0, 0x12, 0x34, 0, 0, 3, 0};
        EXPECT_TRUE(std::equal(cdb, cdb + 10, b.begin() + 64));
    }
    auto file = read_whole_file(twin); // target 1
    EXPECT_TRUE(std::equal(buffer, buffer + 3 * 512, file.begin() + 0x1234 * 512));
    // The sector right after the three written ones still holds the pattern the image file was
    // created with. The write therefore covered exactly three sectors.
    EXPECT_EQ(file[0x1237 * 512 + 4], uint8_t((0x1237 * 7 + 4) & 0xFF));
    d.free_buffer(buffer);
}

// Units 0x2xx put the host adapter in the low three bits and the target in the next three. For
// example, 0x208 is adapter 0, target 1, and 0x209 is adapter 1, target 1. With one adapter and
// targets 0 and 1, only 0x200 and 0x208 are accepted, and any refusal leaves unit at 0.
TEST_F(DiskScsi, AspiUnitsNumberHostAdapterAndTarget)
{
    std::string image = suite_dir->file("scsi.img"), twin = suite_dir->file("scsi-twin.img");
    ASSERT_TRUE(write_image_file(image, 64 * 512, 0));
    ASSERT_TRUE(write_image_file(twin, 64 * 512, 0));
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, image)); // target 0
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, twin));  // target 1
    test_disk d;
    struct unit_case {
        unsigned unit;
        unsigned expected;
    };
    for (auto c : {unit_case{0x200, 253}, unit_case{0x208, 253}, unit_case{0x209, 0}, unit_case{0x201, 0},
                   unit_case{0x210, 0}, unit_case{0x238, 0}, unit_case{0x23F, 0}, unit_case{0x240, 0},
                   unit_case{0x2FF, 0}}) {
        EXPECT_EQ(d.set_unit(c.unit), c.expected) << std::hex << c.unit;
        EXPECT_EQ(d.unit, c.expected ? c.unit : 0u) << std::hex << c.unit;
    }
    // Host adapter 1 doesn't exist: nothing is asked of the manager.
    pc::set_request_logging(true);
    // Adapter 1 is beyond the one adapter found, so the unit is refused before any call to the
    // manager.
    EXPECT_EQ(d.set_unit(0x209), 0u);
    EXPECT_TRUE(far_calls().empty());
    // Target 2 answers "no device".
    EXPECT_EQ(d.set_unit(0x210), 0u);
    // 0x210 is adapter 0, target 2. It costs one far call, whose answer (no device) refuses the
    // unit.
    EXPECT_EQ(far_calls().size(), 1u);
}

// The probe answer decides acceptance. Device types 0x00 and 0x07 are accepted when the flags are
// 0 or 0x04. Type 0x05, type 0x01, and flags 0x01 to 0x03 are refused.
TEST_F(DiskScsi, AspiProbeTakesDirectAccessAndOpticalDisksNotUnderInt13)
{
    std::string image = suite_dir->file("scsi.img");
    ASSERT_TRUE(write_image_file(image, 64 * 512, 0));
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, image));
    test_disk d;
    struct probe_case {
        uint8_t type, flags;
        unsigned expected;
    };
    for (auto c : {probe_case{0x00, 0x00, 253}, probe_case{0x07, 0x00, 253}, probe_case{0x05, 0x00, 0},
                   probe_case{0x01, 0x00, 0}, probe_case{0x00, 0x01, 0}, probe_case{0x00, 0x02, 0},
                   probe_case{0x00, 0x03, 0}, probe_case{0x00, 0x04, 253}}) {
        ASSERT_TRUE(pc::set_scsi_device_type(0, c.type));
        ASSERT_TRUE(pc::set_scsi_drive_flags(0, c.flags));
        EXPECT_EQ(d.set_unit(0x200), c.expected) << int(c.type) << " " << int(c.flags);
    }
}

// A program builds its engine object before main and attaches its devices
// only afterwards: the manager is looked for at the first set_unit, so the
// target attached in between is found.
TEST_F(DiskScsi, AnObjectBuiltBeforeTheTargetIsAttachedFindsItAtTheFirstSetUnit)
{
    // The object exists before the target is attached. Because the search runs at the first
    // set_unit and not at construction, the target is still found.
    std::string image = suite_dir->file("scsi.img");
    ASSERT_TRUE(write_image_file(image, 64 * 512, 0));
    test_disk d;
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, image));
    EXPECT_EQ(d.set_unit(0x200), 253u);
    EXPECT_EQ(test_disk::host_adapters(), 1u);
    // Once per program run: another object's first set_unit doesn't open
    // "SCSIMGR$" (int 21h function 3Dh) again.
    test_disk other;
    // The second object's first set_unit must not search again, so no int 21h AH=3Dh request
    // appears in the log.
    pc::set_request_logging(true);
    EXPECT_EQ(other.set_unit(0x200), 253u);
    for (const auto& request : pc::request_log())
        EXPECT_FALSE(request.interrupt == 0x21 && request.in.h.ah == 0x3D);
}

TEST_F(DiskScsi, WithoutAnAspiManagerThereAreNoScsiUnits)
{
    test_disk d;
    // The run's first set_unit looks for the ASPI manager.
    d.set_unit(0);
    EXPECT_EQ(test_disk::host_adapters(), 0u);
    pc::set_request_logging(true);
    // With no manager and 0 adapters, SCSI units are refused without asking anything.
    EXPECT_EQ(d.set_unit(0x200), 0u);
    EXPECT_TRUE(pc::request_log().empty());
}

// Failure paths on a 64-sector read-only target. A write gives 0x04. A read of sectors 63–64 runs
// past the end and gives 0x04, while sector 63 alone succeeds. An injected 0x04 applies once and
// the next read succeeds.
TEST_F(DiskScsi, AnAspiExecuteThatEndsBadlyIsAFailure)
{
    std::string image = suite_dir->file("scsi.img");
    ASSERT_TRUE(write_image_file(image, 64 * 512, 0));
    ASSERT_TRUE(attach_image(pc::device_kind::scsi, image, true));
    test_disk d;
    ASSERT_EQ(d.set_unit(0x200), 253u);
    unsigned char* buffer = d.get_buffer(4 * 512);
    // A read-only target refuses the write (completed with error).
    EXPECT_EQ(d.write_sectors(1, 1, buffer), 0x04);
    // Past the end.
    EXPECT_EQ(d.read_sectors(63, 2, buffer), 0x04);
    // Sector 63 is the image's last one, so this read ends exactly at the end and succeeds.
    EXPECT_EQ(d.read_sectors(63, 1, buffer), 0);
    // An injected error status comes back as it is.
    pc::inject_fault(0x200, 0x04, 1);
    // The injected fault lasts for one request, so only this read fails and the next one succeeds.
    EXPECT_EQ(d.read_sectors(0, 1, buffer), 0x04);
    EXPECT_EQ(d.read_sectors(0, 1, buffer), 0);
    // A request that never completes is given up (aborted) in bounded time.
    pc::inject_fault(0x200, 0x00, 1);
    pc::set_request_logging(true);
    auto start = std::chrono::steady_clock::now();
    // The request left pending fails with 0x02 within ten seconds, after a second far call that
    // aborts the first.
    EXPECT_EQ(d.read_sectors(0, 1, buffer), 0x02);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    auto calls = far_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].argument_bytes[0], 0x03); // abort
    // The abort's block carries, in bytes 8–9 and 10–11, the offset and segment of the first
    // call's block, which identifies the request being aborted.
    EXPECT_EQ(calls[1].argument_bytes[8] | (calls[1].argument_bytes[9] << 8), calls[0].argument.offset);
    EXPECT_EQ(calls[1].argument_bytes[10] | (calls[1].argument_bytes[11] << 8), calls[0].argument.segment);
    d.free_buffer(buffer);
}

} // namespace
