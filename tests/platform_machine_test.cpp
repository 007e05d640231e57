// The stand-in PC itself: power-on state, DOS memory services, attaching
// and classifying images, the partition map in front of a bare HFS volume,
// the BIOS disk service's answers and the device options.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "classes/hfs.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/faults.h"
#include "platform/host_lock.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/memory_poison.h"
#include "platform/presented_disk.h"
#include "support/machine_fixture.h"

namespace {

// Issues interrupt n. Segment registers go in and come back through s.
pc::registers call(uint8_t n, pc::registers in, pc::segment_registers& s)
{
    pc::registers out;
    pc::int86x(n, in, out, s);
    return out;
}

// Zeroed registers with AX set, so 0x0800 is AH = 8, AL = 0.
pc::registers regs_ax(uint16_t ax)
{
    pc::registers r{};
    r.x.ax = ax;
    return r;
}

// The machine is reset before and after each test; dir is a temporary host folder for images.
class Machine : public ::testing::Test {
protected:
    void SetUp() override { fresh_machine(); }
    void TearDown() override { fresh_machine(); }
    temp_directory dir;
};

TEST_F(Machine, PowersOnWithTheRomDisketteTableAtInt1Eh)
{
    // The services exist without boot().
    pc::far_ptr v = pc::get_vector(0x1E);
    EXPECT_EQ(v.segment, 0xF000);
    EXPECT_EQ(v.offset, 0xEFC7);
    // Reads eleven bytes through the vector and compares them with a fixed table.
    const uint8_t* t = pc::real_pointer(v, 11);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(t, t + 11),
              (std::vector<uint8_t>{0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08}));
    pc::segment_registers s{};
    // Function 48h with BX = 1 asks for one paragraph. The segment it returns must lie in the DOS
    // arena, and 49h frees it through ES.
    pc::registers r = regs_ax(0x4800);
    r.x.bx = 1;
    r = call(0x21, r, s);
    EXPECT_EQ(r.x.cflag, 0);
    EXPECT_GE(r.x.ax, pc::dos_arena_first_segment);
    s.es = r.x.ax;
    r = call(0x21, regs_ax(0x4900), s);
    EXPECT_EQ(r.x.cflag, 0);
}

TEST_F(Machine, DosMemoryAllocatesFreesResizesAndReportsTheLargestBlock)
{
    // The count is taken first, so the final check shows that every block this test made was
    // freed.
    unsigned blocks_before = pc::dos_arena_block_count();
    pc::segment_registers s{};
    auto allocate = [&](uint16_t paragraphs) {
        pc::registers r = regs_ax(0x4800);
        r.x.bx = paragraphs;
        return call(0x21, r, s);
    };
    pc::registers a = allocate(0x100);
    pc::registers b = allocate(0x100);
    ASSERT_EQ(a.x.cflag, 0);
    ASSERT_EQ(b.x.cflag, 0);
    // B starts at least 0x100 paragraphs past A, so the two blocks do not overlap.
    EXPECT_GE(b.x.ax, a.x.ax + 0x100);
    // Far more than there is: carry, AX = 8, BX = the largest block.
    pc::registers too_big = allocate(0xFFFF);
    EXPECT_EQ(too_big.x.cflag, 1);
    EXPECT_EQ(too_big.x.ax, 8);
    EXPECT_GT(too_big.x.bx, 0x1000);
    // Asking for exactly the reported largest block succeeds. After that, one paragraph fails with
    // BX = 0.
    pc::registers largest = allocate(too_big.x.bx);
    EXPECT_EQ(largest.x.cflag, 0);
    pc::registers none = allocate(1);
    EXPECT_EQ(none.x.cflag, 1);
    EXPECT_EQ(none.x.bx, 0);
    // Growing A into B fails with the room there is; shrinking works.
    s.es = a.x.ax;
    // Function 4Ah resizes the block at ES. Growing A to 0x200 paragraphs needs room that B holds.
    pc::registers grow = regs_ax(0x4A00);
    grow.x.bx = 0x200;
    grow = call(0x21, grow, s);
    EXPECT_EQ(grow.x.cflag, 1);
    EXPECT_EQ(grow.x.ax, 8);
    // (B's guard paragraph, under the sanitizer, is not A's to take.)
    EXPECT_EQ(grow.x.bx, b.x.ax - a.x.ax - pc::guard_paragraphs);
    pc::registers shrink = regs_ax(0x4A00);
    shrink.x.bx = 0x10;
    EXPECT_EQ(call(0x21, shrink, s).x.cflag, 0);
    // Freeing what isn't a block: AX = 9.
    s.es = uint16_t(a.x.ax + 1);
    pc::registers bad = call(0x21, regs_ax(0x4900), s);
    EXPECT_EQ(bad.x.cflag, 1);
    EXPECT_EQ(bad.x.ax, 9);
    // Frees A, B and the largest block, restoring the count taken at the start.
    for (uint16_t seg : {a.x.ax, b.x.ax, largest.x.ax}) {
        s.es = seg;
        EXPECT_EQ(call(0x21, regs_ax(0x4900), s).x.cflag, 0);
    }
    EXPECT_EQ(pc::dos_arena_block_count(), blocks_before);
}

TEST_F(Machine, BarePathsAreClassifiedBySizeMapAndIsoSignature)
{
    // Each case writes an image of the given size. The ddm flag puts "ER" at offset 0, and the iso
    // flag puts "CD001" at 32769, one byte past ISO 9660 sector 16 (16 × 2048 = 32768). An ISO
    // signature wins even over a map. A map, or one sector more than 1474560, makes a hard disk.
    struct classify_case {
        const char* name;
        uint64_t size;
        bool ddm;
        bool iso;
        pc::device_kind expected;
    };
    const classify_case cases[] = {
        {"floppy", 1474560, false, false, pc::device_kind::floppy},
        {"small", 819200, false, false, pc::device_kind::floppy},
        {"floppy-ddm", 1474560, true, false, pc::device_kind::hard_disk},
        {"big", 1474560 + 512, false, false, pc::device_kind::hard_disk},
        {"iso", 2u << 20, false, true, pc::device_kind::cdrom},
        {"small-iso", 40 * 2048, false, true, pc::device_kind::cdrom},
        {"hybrid", 4u << 20, true, true, pc::device_kind::cdrom},
    };
    for (const auto& c : cases) {
        std::string path = dir.file(c.name);
        ASSERT_TRUE(write_image_file(path, c.size, 0));
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        if (c.ddm)
            f.write("ER", 2);
        if (c.iso) {
            f.seekp(32769);
            f.write("CD001", 5);
        }
        f.close();
        pc::device_kind kind;
        std::string error;
        ASSERT_TRUE(pc::classify_image(path, kind, error)) << c.name;
        EXPECT_EQ(kind, c.expected) << c.name;
    }
    pc::device_kind kind;
    std::string error;
    // A missing path fails and fills error, and a folder fails too.
    EXPECT_FALSE(pc::classify_image(dir.file("missing"), kind, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(pc::classify_image(dir.path(), kind, error));
}

TEST_F(Machine, ABareHfsVolumeGetsAMapAndPartitionEntryInFront)
{
    std::string path = dir.file("bare.hfs");
    temp_directory home;
    ASSERT_TRUE(write_image_file(path, 4u << 20, 0));
    // hformat writes a bare HFS volume with the label checked below; run_command is given the
    // throwaway home folder.
    ASSERT_EQ(run_command("hformat -l 'Bare Volume' '" + path + "' >/dev/null 2>&1", home.path()), 0);
    // Holds the volume's original bytes so the write checks can compare against them.
    auto volume = read_whole_file(path);
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, path));

    pc::segment_registers s{};
    pc::registers r = regs_ax(0x0800);
    r.h.dl = 0x80;
    r = call(0x13, r, s);
    ASSERT_EQ(r.h.ah, 0);
    // DH is the highest head. CL's low six bits are sectors per track. The cylinder number has ten
    // bits: CH plus CL bits 6 and 7 as bits 8 and 9. For example, CH = 0x10 and CL = 0x7F give 63
    // sectors and 0x110 + 1 = 273 cylinders.
    unsigned heads = r.h.dh + 1u, sectors = r.h.cl & 0x3Fu;
    unsigned cylinders = (r.h.ch | ((r.h.cl & 0xC0u) << 2)) + 1u;
    // The reported geometry must cover the volume plus the map sectors in front of it.
    EXPECT_GE(uint64_t(cylinders) * heads * sectors, volume.size() / 512 + pc::presented_prefix_sectors);

    test_memory sectors_at_2000{0x2000, 0x10000};
    uint8_t* buffer = sectors_at_2000.bytes();
    // Converts an LBA to CHS with a 1-based sector and puts cylinder bits 8 and 9 into CL bits 6
    // and 7. With 16 heads and 63 sectors, LBA 2000 gives cylinder 1, head 15, sector 48. Function
    // 2 reads and 3 writes, both at 2000:0000.
    auto read_lba = [&](unsigned lba, unsigned count, uint8_t function = 2) {
        pc::registers q{};
        q.h.ah = function;
        q.h.al = uint8_t(count);
        q.h.dl = 0x80;
        unsigned c = lba / (heads * sectors), h = (lba / sectors) % heads, sec = lba % sectors + 1;
        q.h.ch = uint8_t(c);
        q.h.cl = uint8_t(sec | ((c >> 2) & 0xC0));
        q.h.dh = uint8_t(h);
        s.es = 0x2000;
        q.x.bx = 0;
        return call(0x13, q, s).h.ah;
    };
    // LBA 0 holds the map's header and LBA 1 its single partition entry.
    ASSERT_EQ(read_lba(0, 2), 0);
    EXPECT_EQ(get_be16(buffer, hfs::ddm::sbSig), hfs::signature_ddm);
    EXPECT_EQ(get_be16(buffer, hfs::ddm::sbBlkSize), 512);
    EXPECT_EQ(get_be32(buffer, hfs::ddm::sbBlkCount), volume.size() / 512 + pc::presented_prefix_sectors);
    const uint8_t* pm = buffer + 512;
    EXPECT_EQ(get_be16(pm, hfs::pm::pmSig), hfs::signature_pm);
    EXPECT_EQ(get_be32(pm, hfs::pm::pmMapBlkCnt), 1u);
    // The partition starts right after the prefix and spans exactly the volume's sectors.
    EXPECT_EQ(get_be32(pm, hfs::pm::pmPyPartStart), pc::presented_prefix_sectors);
    EXPECT_EQ(get_be32(pm, hfs::pm::pmPartBlkCnt), volume.size() / 512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pm + hfs::pm::pmParType)), "Apple_HFS");
    // Sector 2 of the partition is the volume's Master Directory Block.
    ASSERT_EQ(read_lba(pc::presented_prefix_sectors + 2, 1), 0);
    EXPECT_EQ(get_be16(buffer, hfs::mdb::drSigWord), hfs::signature_hfs);
    // drVN is a length byte followed by the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + hfs::mdb::drVN + 1), buffer[hfs::mdb::drVN]),
              "Bare Volume");
    // The map is read-only; the volume behind it is not.
    EXPECT_EQ(read_lba(1, 1, 3), pc::bios_status::write_protected);
    EXPECT_EQ(read_lba(pc::presented_prefix_sectors - 1, 2, 3), pc::bios_status::write_protected);
    std::memset(buffer, 0x5A, 512);
    // Partition sector 100 lands at byte 100 × 512 of the host file, because the prefix is not
    // stored there; sector 101 must be unchanged.
    EXPECT_EQ(read_lba(pc::presented_prefix_sectors + 100, 1, 3), 0);
    auto after = read_whole_file(path);
    ASSERT_EQ(after.size(), volume.size());
    EXPECT_EQ(after[100 * 512], 0x5A);
    EXPECT_EQ(after[101 * 512], volume[101 * 512]);
    EXPECT_EQ(read_lba(0, 1), 0);
}

TEST_F(Machine, BiosDiskServiceAnswersMissingDrivesAndBadRequests)
{
    pc::segment_registers s{};
    // Nothing attached: DL = 0 drives of either class.
    for (uint8_t dl : {uint8_t(0x00), uint8_t(0x80)}) {
        pc::registers r = regs_ax(0x0800);
        r.h.dl = dl;
        r = call(0x13, r, s);
        EXPECT_EQ(r.h.dl, 0);
        EXPECT_EQ(r.x.cflag, 1);
    }
    std::string floppy = dir.file("a.img");
    // A diskette-sized image is attached as A:.
    ASSERT_TRUE(write_image_file(floppy, pc::diskette_bytes, 0));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, floppy));
    test_memory sectors_at_2000{0x2000, 0x10000};
    // Builds an INT 13h call with the given CHS, a buffer at ES:BX, and DL defaulting to A:.
    auto request = [&](uint8_t ah, uint8_t al, uint8_t ch, uint8_t cl, uint8_t dh, uint16_t es, uint16_t bx,
                       uint8_t dl = 0) {
        pc::registers r{};
        r.h.ah = ah;
        r.h.al = al;
        r.h.ch = ch;
        r.h.cl = cl;
        r.h.dh = dh;
        r.h.dl = dl;
        r.x.bx = bx;
        s.es = es;
        return call(0x13, r, s);
    };
    struct bad_case {
        const char* what;
        pc::registers r;
        uint8_t status;
    };
    // Sectors start at 1, and a track has 18 sectors; there are 2 heads and 80 cylinders. Three
    // sectors from 17 run past the track. 1024 bytes from 2000:FF00 (0x2FF00) cross 0x30000.
    // FFFF:0010 is 0x100000. B: is absent. There is no hard disk. Function 42h is not served.
    const bad_case cases[] = {
        {"sector 0", request(2, 1, 0, 0, 0, 0x2000, 0), pc::bios_status::sector_not_found},
        {"sector 19", request(2, 1, 0, 19, 0, 0x2000, 0), pc::bios_status::sector_not_found},
        {"head 2", request(2, 1, 0, 1, 2, 0x2000, 0), pc::bios_status::sector_not_found},
        {"cylinder 80", request(2, 1, 80, 1, 0, 0x2000, 0), pc::bios_status::sector_not_found},
        {"past the track", request(2, 3, 0, 17, 0, 0x2000, 0), pc::bios_status::sector_not_found},
        {"no sectors", request(2, 0, 0, 1, 0, 0x2000, 0), pc::bios_status::bad_command},
        {"across 64 KiB", request(2, 2, 0, 1, 0, 0x2000, 0xFF00), pc::bios_status::dma_boundary},
        {"past 1 MiB", request(2, 2, 0, 1, 0, 0xFFFF, 0x0010), pc::bios_status::dma_boundary},
        {"drive B:", request(2, 1, 0, 1, 0, 0x2000, 0, 1), pc::bios_status::not_ready},
        {"hard disk", request(2, 1, 0, 1, 0, 0x2000, 0, 0x80), pc::bios_status::bad_command},
        {"function 0x42", request(0x42, 1, 0, 1, 0, 0x2000, 0), pc::bios_status::bad_command},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.h.ah, c.status) << c.what;
        EXPECT_EQ(c.r.x.cflag, 1) << c.what;
        // AL, the number of sectors moved, is checked for every case except the bad-command ones
        // other than "no sectors".
        if (c.r.h.ah != pc::bios_status::bad_command || std::string(c.what) == "no sectors") {
            EXPECT_EQ(c.r.h.al, 0) << c.what; // sectors moved
        }
    }
    // Head 1, sectors 1 to 18: one whole track.
    pc::registers ok = request(2, 18, 0, 1, 1, 0x2000, 0);
    EXPECT_EQ(ok.h.ah, 0);
    EXPECT_EQ(ok.h.al, 18);
    EXPECT_EQ(ok.x.cflag, 0);
    // Function 1 returns the status of the last operation: 0 after the good read, and
    // sector-not-found after the sector-0 read.
    pc::registers status = request(1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(status.h.ah, 0);
    request(2, 1, 0, 0, 0, 0x2000, 0);
    EXPECT_EQ(request(1, 0, 0, 0, 0, 0, 0).h.ah, pc::bios_status::sector_not_found);
    // Drive parameters: type 4, 80 cylinders, 2 heads, 18 sectors, one drive.
    pc::registers p = request(8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(p.x.ax, 0);
    EXPECT_EQ(p.h.bl, 4);
    // CH and DH are the highest cylinder and head; DL counts the drives.
    EXPECT_EQ(p.h.ch, 79);
    EXPECT_EQ(p.h.cl, 18);
    EXPECT_EQ(p.h.dh, 1);
    EXPECT_EQ(p.h.dl, 1);
}

TEST_F(Machine, DeviceOptionsAttachInOrderAndLeaveTheRestAlone)
{
    std::string a = dir.file("a.img"), b = dir.file("b.img"), hd = dir.file("hd.img"), cd = dir.file("cd.iso");
    std::string scsi = dir.file("scsi.img");
    ASSERT_TRUE(write_image_file(a, pc::diskette_bytes, 1));
    ASSERT_TRUE(write_image_file(b, 737280, 2));
    ASSERT_TRUE(write_image_file(hd, 8u << 20, 3));
    ASSERT_TRUE(write_image_file(scsi, 8u << 20, 3));
    ASSERT_TRUE(write_image_file(cd, 1u << 20, 0));
    {
        std::fstream f(cd, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(32769);
        f.write("CD001", 5);
    }
    // Bare paths are classified by size and signature, which makes b a floppy and cd a CD-ROM.
    // Unknown options such as --verbose come back in rest.
    std::vector<std::string> args = {"prog", "--floppy", a, "--verbose", b, "--disk", hd, cd, "--scsi", scsi};
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    std::vector<std::string> rest;
    std::string error;
    ASSERT_TRUE(pc::parse_device_arguments(int(argv.size()), argv.data(), rest, error)) << error;
    EXPECT_EQ(rest, (std::vector<std::string>{"--verbose"}));

    pc::segment_registers s{};
    pc::registers r = regs_ax(0x0800);
    r.h.dl = 0;
    // Function 8 returns the number of drives of that class in DL.
    EXPECT_EQ(call(0x13, r, s).h.dl, 2); // A: and B:
    r.h.dl = 0x80;
    EXPECT_EQ(call(0x13, r, s).h.dl, 1);
    // The INT 2Fh 150Bh CD-ROM drive check for D: answers BX = ADADh, and a nonzero AX means D: is
    // a CD-ROM.
    r = regs_ax(0x150B);
    r.x.cx = 3; // D:
    r = call(0x2F, r, s);
    EXPECT_EQ(r.x.bx, 0xADAD);
    EXPECT_NE(r.x.ax, 0);

    fresh_machine();
    // An option with no value, a path that does not exist, and an unknown drive letter must each
    // fail with a message.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"prog", "--disk"}, {"prog", dir.file("nothing")},
                                                                {"prog", "--drive", "Q"}}) {
        std::vector<std::string> copy = bad;
        std::vector<char*> v;
        for (auto& s2 : copy)
            v.push_back(s2.data());
        rest.clear();
        error.clear();
        EXPECT_FALSE(pc::parse_device_arguments(int(v.size()), v.data(), rest, error)) << bad.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(Machine, FaultsCountDownPerUnit)
{
    // Following the calls below, the unit fault answers unit 80h's first two requests. The sector
    // fault answers any range that holds sector 10: from 5 for 6 it does, from 0 for 10 or from 11
    // on it does not.
    pc::inject_fault(0x80, 0x80, 2);
    pc::inject_sector_fault(0x80, 10, 0x10);
    EXPECT_FALSE(pc::take_fault(0x81, 0, 1).has_value());
    EXPECT_EQ(pc::take_fault(0x80, 0, 1), std::optional<uint8_t>(0x80));
    EXPECT_EQ(pc::take_fault(0x80, 0, 1), std::optional<uint8_t>(0x80));
    EXPECT_FALSE(pc::take_fault(0x80, 0, 10).has_value());
    EXPECT_EQ(pc::take_fault(0x80, 5, 6), std::optional<uint8_t>(0x10));
    EXPECT_EQ(pc::take_fault(0x80, 10, 1), std::optional<uint8_t>(0x10));
    EXPECT_FALSE(pc::take_fault(0x80, 11, 100).has_value());
    pc::clear_faults();
    EXPECT_FALSE(pc::take_fault(0x80, 10, 1).has_value());
}

} // namespace

namespace {

// A second program that attaches `image` (for writing, or reading) and
// holds it until killed; returns its process ID once it holds it, or -1
// when it could not attach.
pid_t hold_in_another_process(const std::string& image, bool read_only)
{
    // The pipe lets the child report only once its attach has finished, so the parent never checks
    // too early.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        std::string error;
        // The child reports y or n in one byte, then stays paused, holding the image until it is
        // killed.
        char answer = pc::attach(pc::device_kind::hard_disk, image, error, read_only) ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 'n';
    // If the child dies before writing, read returns 0 and told is false.
    bool told = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    // A child that failed is killed and reaped so that it does not linger.
    if (!told || answer != 'y') {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// waitpid makes sure the child has exited before the caller checks the image again.
void end_process(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(Machine, OneWriterPerImageAcrossPrograms)
{
    std::string image = dir.file("shared.img");
    ASSERT_TRUE(write_image_file(image, 8u << 20, 0));
    std::string error;

    // Another program writes it: no second writer, and no reader either (it
    // could see a half-written volume).
    pid_t writer = hold_in_another_process(image, false);
    ASSERT_GT(writer, 0);
    EXPECT_TRUE(pc::host_file_in_use(image));
    EXPECT_FALSE(pc::attach(pc::device_kind::hard_disk, image, error));
    EXPECT_EQ(error, image + " is in use by another program");
    error.clear();
    // A read-only attach and attach_auto are refused while another program writes.
    EXPECT_FALSE(pc::attach(pc::device_kind::hard_disk, image, error, true));
    EXPECT_EQ(error, image + " is in use by another program");
    EXPECT_FALSE(pc::attach_auto(image, error, true));
    end_process(writer);

    // Once it has gone, the image is free.
    EXPECT_FALSE(pc::host_file_in_use(image));
    ASSERT_TRUE(pc::attach(pc::device_kind::hard_disk, image, error)) << error;
    // Detaches this program's unit before the reader part.
    fresh_machine();

    // Readers share it, and keep writers out.
    pid_t reader = hold_in_another_process(image, true);
    ASSERT_GT(reader, 0);
    EXPECT_TRUE(pc::attach(pc::device_kind::hard_disk, image, error, true)) << error;
    EXPECT_FALSE(pc::attach(pc::device_kind::hard_disk, image, error));
    EXPECT_EQ(error, image + " is in use by another program");
    // A writer in another program is refused while the reader holds the image.
    EXPECT_EQ(hold_in_another_process(image, false), -1);
    end_process(reader);
    fresh_machine();
}

TEST_F(Machine, AnImageAttachedForWritingIsLockedUntilDetached)
{
    std::string image = dir.file("mine.img");
    ASSERT_TRUE(write_image_file(image, 8u << 20, 0));
    std::string error;
    ASSERT_TRUE(pc::attach(pc::device_kind::hard_disk, image, error)) << error;
    // The lock belongs to the unit's open file: a second unit on the same
    // image is refused even in this program, and another program is too.
    EXPECT_FALSE(pc::attach(pc::device_kind::scsi, image, error));
    EXPECT_EQ(hold_in_another_process(image, true), -1);
    // After the reset detaches the unit, another program may attach the image for writing.
    fresh_machine();
    pid_t other = hold_in_another_process(image, false);
    EXPECT_GT(other, 0);
    if (other > 0)
        end_process(other);
}

} // namespace
