// disk on both routes to the PC's services: directly (the real-mode
// programs) and through DPMI from protected mode (the Windows program). The
// same source is built against both engines; the results table must hold
// for both, so the two routes agree unit for unit and status for status.
// The DPMI route's own rules (buffers in the 25-entry table of
// GlobalDosAlloc blocks, requests through int 31h, int 1Eh restored after a
// format) are tested where it is compiled in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "classes/disk.h"
#include "classes/macvol.h"
#include "classes/new_volume.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/dpmi.h"
#include "platform/interrupts.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

class route_disk : public mac_volume {
public:
    using disk::drive_type;
    static void look_for_aspi_again() { aspi_detect_flag = 0; }
};

#if defined(TARVEX_DPMI_BRIDGE)
// A disk alone (a mac_volume holds a node buffer of its own as well).
class bare_disk : public disk {
public:
    const dos_buffer* buffers() const { return dos_buffers; }
};
#endif

// A private folder for the images, removed afterwards. The same tests run
// in two programs (one per route), often at the same time: the folder's
// name has a random part of its own, or one program would clear the
// other's images.
class scratch_folder {
public:
    scratch_folder()
    {
        static int counter = 0;
        static const unsigned program = std::random_device{}();
        path_ = fs::temp_directory_path() /
                ("tarvex-route-" + std::to_string(program) + "-" + std::to_string(++counter));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~scratch_folder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Sector s holds s in its first four bytes (little-endian), then s * 7 + i.
std::vector<uint8_t> pattern(uint64_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (uint64_t i = 0; i < bytes; ++i) {
        uint64_t s = i / 512, at = i % 512;
        out[i] = at < 4 ? uint8_t(s >> (8 * at)) : uint8_t(s * 7 + at);
    }
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DiskRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Memory stays: the diskette tables and the call structure live in
        // the program's data for the whole run.
        pc::warm_reset();
        route_disk::look_for_aspi_again();
    }
    void TearDown() override
    {
        pc::warm_reset();
        route_disk::look_for_aspi_again();
    }
    bool attach(pc::device_kind kind, const std::string& path, bool read_only = false)
    {
        std::string error;
        bool ok = pc::attach(kind, path, error, read_only);
        pc::boot();
        return ok;
    }
    scratch_folder folder;
};

constexpr uint64_t hard_disk_bytes = 2u << 20;

// One request and what both routes answer.
struct route_case {
    const char* what;
    unsigned unit;
    unsigned drive_type; // set_unit's answer
    bool write;
    unsigned long sector;
    unsigned count;
    int status;
};

const route_case route_cases[] = {
    {"diskette A: reads", 0x00, drive_types::diskette_1440k, false, 17, 3, 0},
    {"diskette A: writes", 0x00, drive_types::diskette_1440k, true, 40, 2, 0},
    {"diskette A: past its end", 0x00, drive_types::diskette_1440k, false, 2880, 1, 0x04},
    {"no diskette B:", 0x01, drive_types::none, false, 0, 0, 0},
    {"hard disk 80h reads", 0x80, drive_types::bios_hard_disk, false, 100, 70, 0},
    {"hard disk 80h writes", 0x80, drive_types::bios_hard_disk, true, 63, 5, 0},
    {"CD-ROM D: reads across CD sectors", 0x103, drive_types::cdrom, false, 3, 7, 0},
    {"CD-ROM D: refuses writes", 0x103, drive_types::cdrom, true, 0, 1, 33},
    {"SCSI target 0 reads", 0x200, drive_types::aspi_disk, false, 9, 20, 0},
    {"SCSI target 0 writes", 0x200, drive_types::aspi_disk, true, 300, 4, 0},
};

TEST_F(DiskRoute, UnitsDriveTypesAndResultsAreTheRealModeOnes)
{
    std::string floppy = folder.file("a.img"), hard = folder.file("c.img"), cd = folder.file("d.iso"),
                scsi = folder.file("s.img");
    write_file(floppy, pattern(pc::diskette_bytes));
    write_file(hard, pattern(hard_disk_bytes));
    write_file(cd, pattern(hard_disk_bytes));
    write_file(scsi, pattern(hard_disk_bytes));
    ASSERT_TRUE(attach(pc::device_kind::floppy, floppy));
    ASSERT_TRUE(attach(pc::device_kind::hard_disk, hard));
    ASSERT_TRUE(attach(pc::device_kind::cdrom, cd));
    ASSERT_TRUE(attach(pc::device_kind::scsi, scsi));

    route_disk d;
    for (const route_case& c : route_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d.set_unit(c.unit), c.drive_type);
        if (c.count == 0)
            continue;
        unsigned char* buffer = d.get_buffer(c.count * 512ul);
        ASSERT_NE(buffer, nullptr);
        for (unsigned i = 0; i < c.count * 512; ++i)
            buffer[i] = uint8_t(0xA5 ^ i);
        int status = c.write ? d.disk::write_sectors(c.sector, c.count, buffer)
                             : d.disk::read_sectors(c.sector, c.count, buffer);
        EXPECT_EQ(status, c.status);
        if (status == 0 && !c.write) {
            auto expected = pattern(hard_disk_bytes);
            EXPECT_TRUE(std::equal(buffer, buffer + c.count * 512, expected.begin() + long(c.sector * 512)));
        }
        d.free_buffer(buffer);
    }
    // The writes reached the images.
    pc::warm_reset();
    auto a = read_file(floppy);
    EXPECT_EQ(a[40 * 512 + 5], uint8_t(0xA5 ^ 5));
    auto s = read_file(scsi);
    EXPECT_EQ(s[300 * 512 + 1030], uint8_t(0xA5 ^ 1030));
}

TEST_F(DiskRoute, VolumesOnEveryKindOfUnitAreFoundByName)
{
    std::string floppy = folder.file("a.img"), hard = folder.file("c.img");
    write_file(floppy, std::vector<uint8_t>(pc::diskette_bytes));
    write_file(hard, std::vector<uint8_t>(hard_disk_bytes));
    ASSERT_TRUE(attach(pc::device_kind::floppy, floppy));
    ASSERT_TRUE(attach(pc::device_kind::hard_disk, hard));
    {
        route_disk maker;
        const unsigned char name_a[] = "Floppy";
        const unsigned char name_c[] = "Partition";
        ASSERT_EQ(maker.set_unit(0), drive_types::diskette_1440k);
        ASSERT_EQ(write_new_volume(maker, 0, 2880, name_a, 6, 0), 0);
        ASSERT_EQ(maker.set_unit(0x80), drive_types::bios_hard_disk);
        unsigned long start = 0, sectors = 0;
        ASSERT_EQ(write_partition_map(maker, hard_disk_bytes / 512, start, sectors), 0);
        ASSERT_EQ(write_new_volume(maker, start, sectors, name_c, 9, 0), 0);
    }
    route_disk scanner;
    scanner.get_devices();
    ASSERT_EQ(scanner.num_volumes(), 2);
    EXPECT_STREQ(scanner.vol_name(0), "A: <VOLUME>");
    EXPECT_STREQ(scanner.vol_name(1), "Partition <VOLUME>");
    ASSERT_NE(scanner.set_volume(1), 0);
    EXPECT_NE(scanner.read_vol_info(), 0);
}

TEST_F(DiskRoute, FormatPutsTheDiskettePointerBackOnSuccessAndOnFailure)
{
    std::string floppy = folder.file("a.img"), locked = folder.file("b.img");
    write_file(floppy, std::vector<uint8_t>(pc::diskette_bytes));
    write_file(locked, std::vector<uint8_t>(pc::diskette_bytes));
    ASSERT_TRUE(attach(pc::device_kind::floppy, floppy));
    ASSERT_TRUE(attach(pc::device_kind::floppy, locked, true));
    // Something of the program's own in the vector, not the ROM default.
    const pc::far_ptr before{0x1234, 0x0567};
    pc::set_vector(0x1E, before);

    route_disk d;
    ASSERT_EQ(d.set_unit(0), drive_types::diskette_1440k);
    EXPECT_EQ(d.format_disk(4), 0);
    EXPECT_EQ(pc::get_vector(0x1E), before);

    ASSERT_EQ(d.set_unit(1), drive_types::diskette_1440k);
    EXPECT_EQ(d.format_disk(4), pc::bios_status::write_protected);
    EXPECT_EQ(pc::get_vector(0x1E), before);

    EXPECT_NE(d.format_disk(9), 0); // no such drive type: nothing issued
    EXPECT_EQ(pc::get_vector(0x1E), before);
}

#if defined(TARVEX_DPMI_BRIDGE)

std::vector<pc::logged_request> interrupts(uint8_t n)
{
    std::vector<pc::logged_request> out;
    for (const auto& r : pc::request_log())
        if (r.what == pc::logged_request::kind::interrupt && r.interrupt == n)
            out.push_back(r);
    return out;
}

TEST_F(DiskRoute, ABufferAtOffset1024OfABlockIsItsSegmentAnd1024)
{
    std::string floppy = folder.file("a.img");
    write_file(floppy, pattern(pc::diskette_bytes));
    ASSERT_TRUE(attach(pc::device_kind::floppy, floppy));
    bare_disk d;
    ASSERT_EQ(d.set_unit(0), drive_types::diskette_1440k);
    unsigned char* block = d.get_buffer(4096);
    ASSERT_NE(block, nullptr);
    uint16_t segment = 0;
    for (unsigned i = 0; i < disk::max_dos_buffers; ++i)
        if (d.buffers()[i].real_segment && pc::selector_info(d.buffers()[i].pm_selector)->base == block)
            segment = d.buffers()[i].real_segment;
    ASSERT_NE(segment, 0);

    pc::set_request_logging(true);
    ASSERT_EQ(d.disk::read_sectors(5, 1, block + 1024), 0);
    pc::set_request_logging(false);

    // One int 31h function 0300h (BL = 13h) carrying one int 13h read.
    auto dpmi = interrupts(0x31);
    ASSERT_EQ(dpmi.size(), 1u);
    EXPECT_EQ(dpmi[0].in.x.ax, pc::dpmi_function::simulate_interrupt);
    EXPECT_EQ(dpmi[0].in.h.bl, 0x13);
    EXPECT_EQ(dpmi[0].in.x.cx, 0);
    EXPECT_EQ(dpmi[0].sregs_in.es, pc::program_data_selector());
    auto bios = interrupts(0x13);
    ASSERT_EQ(bios.size(), 1u);
    EXPECT_EQ(bios[0].in.h.ah, 0x02);
    EXPECT_EQ(bios[0].sregs_in.es, segment);
    EXPECT_EQ(bios[0].in.x.bx, 1024);
    auto expected = pattern(6 * 512);
    EXPECT_TRUE(std::equal(block + 1024, block + 1024 + 512, expected.begin() + 5 * 512));
    d.free_buffer(block);
}

TEST_F(DiskRoute, The26thBufferIsRefusedAndItsBlockGivenBack)
{
    bare_disk d;
    // The object holds one buffer of its own (the CD-ROM sector).
    std::vector<unsigned char*> taken;
    for (unsigned i = 1; i < disk::max_dos_buffers; ++i) {
        taken.push_back(d.get_buffer(512));
        ASSERT_NE(taken.back(), nullptr) << i;
    }
    unsigned blocks = pc::dos_arena_block_count();
    unsigned selectors = pc::dpmi_selector_count();
    EXPECT_EQ(d.get_buffer(512), nullptr);
    EXPECT_EQ(pc::dos_arena_block_count(), blocks);
    EXPECT_EQ(pc::dpmi_selector_count(), selectors);

    // A freed entry is taken again.
    d.free_buffer(taken[7]);
    EXPECT_EQ(pc::dpmi_selector_count(), selectors - 1);
    taken[7] = d.get_buffer(100);
    EXPECT_NE(taken[7], nullptr);
    for (unsigned char* p : taken)
        d.free_buffer(p);
    EXPECT_EQ(pc::dpmi_selector_count(), selectors - taken.size());
}

TEST_F(DiskRoute, BuffersNoSelectorCoversAreRefused)
{
    bare_disk d;
    EXPECT_EQ(d.get_buffer(0x10001), nullptr);
    EXPECT_EQ(d.get_buffer(0), nullptr);
    unsigned char* whole = d.get_buffer(0x10000);
    ASSERT_NE(whole, nullptr);
    EXPECT_NE(pc::selector_pointer(d.buffers()[1].pm_selector, 0xFFFF, 1), nullptr);
    EXPECT_EQ(pc::selector_pointer(d.buffers()[1].pm_selector, 0xFFFF, 2), nullptr);
    d.free_buffer(whole);
    // A buffer not from get_buffer never reaches a service.
    unsigned char own[512];
    std::string floppy = folder.file("a.img");
    write_file(floppy, pattern(pc::diskette_bytes));
    ASSERT_TRUE(attach(pc::device_kind::floppy, floppy));
    ASSERT_EQ(d.set_unit(0), drive_types::diskette_1440k);
    EXPECT_EQ(d.disk::read_sectors(0, 1, own), 0x01);
}

TEST_F(DiskRoute, FormatPointsTheRealModeVectorAtAConventionalMemoryCopy)
{
    std::string floppy = folder.file("a.img");
    write_file(floppy, std::vector<uint8_t>(pc::diskette_bytes));
    ASSERT_TRUE(attach(pc::device_kind::floppy, floppy));
    route_disk d;
    ASSERT_EQ(d.set_unit(0), drive_types::diskette_1440k);
    unsigned selectors = pc::dpmi_selector_count();
    pc::set_request_logging(true);
    ASSERT_EQ(d.format_disk(4), 0);
    pc::set_request_logging(false);
    // 0200h first, then 0201h to the copy, then 0201h back.
    std::vector<pc::registers> vectors;
    for (const auto& r : interrupts(0x31))
        if (r.in.x.ax == pc::dpmi_function::get_real_vector || r.in.x.ax == pc::dpmi_function::set_real_vector)
            vectors.push_back(r.in);
    ASSERT_EQ(vectors.size(), 3u);
    EXPECT_EQ(vectors[0].x.ax, pc::dpmi_function::get_real_vector);
    EXPECT_EQ(vectors[1].x.ax, pc::dpmi_function::set_real_vector);
    EXPECT_EQ(vectors[1].h.bl, 0x1E);
    EXPECT_EQ(vectors[1].x.dx, 0);
    EXPECT_GE(vectors[1].x.cx, pc::dos_arena_first_segment);
    EXPECT_EQ(vectors[2].x.ax, pc::dpmi_function::set_real_vector);
    EXPECT_EQ(vectors[2].x.cx, pc::default_diskette_table.segment);
    EXPECT_EQ(vectors[2].x.dx, pc::default_diskette_table.offset);
    // The copy is given back.
    EXPECT_EQ(pc::dpmi_selector_count(), selectors);
    // The BIOS laid the 1.44 MB table's fill byte.
    EXPECT_EQ(read_file(floppy)[1000], 0xF6);
}

TEST_F(DiskRoute, AspiRequestsGoThroughDpmiCallWithTwoStackWords)
{
    std::string scsi = folder.file("s.img");
    write_file(scsi, pattern(hard_disk_bytes));
    ASSERT_TRUE(attach(pc::device_kind::scsi, scsi));
    route_disk d;
    pc::set_request_logging(true);
    ASSERT_EQ(d.set_unit(0x200), drive_types::aspi_disk);
    unsigned char* buffer = d.get_buffer(512);
    ASSERT_EQ(d.disk::read_sectors(2, 1, buffer), 0);
    pc::set_request_logging(false);
    unsigned calls = 0;
    for (const auto& r : interrupts(0x31)) {
        if (r.in.x.ax != pc::dpmi_function::call_far_return)
            continue;
        ++calls;
        EXPECT_EQ(r.in.x.cx, 2);
        EXPECT_EQ(r.out.x.cflag, 0);
    }
    // The manager's host adapter inquiry (it is looked for at the first
    // set_unit), device type, disk information, execute.
    EXPECT_EQ(calls, 4u);
    EXPECT_EQ(pc::protected_stack_depth(), 0u);
    auto expected = pattern(3 * 512);
    EXPECT_TRUE(std::equal(buffer, buffer + 512, expected.begin() + 2 * 512));
    d.free_buffer(buffer);
}

#endif

} // namespace
