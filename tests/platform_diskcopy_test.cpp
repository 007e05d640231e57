// DiskCopy 4.2 images and MacBinary-wrapped disk images on the stand-in PC:
// the checksum, which headers are taken, diskettes made by hformat and
// wrapped here (400K, 800K, 1440K; with and without tags) that the engine
// finds, lists and writes exactly as the raw diskettes, checksums brought up
// to date when the image is let go of, damaged images kept read-only, and
// MacBinary II files served read-only and unwrapped byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "classes/macfile.h"
#include "classes/new_volume.h"
#include "platform/bios.h"
#include "platform/containers.h"
#include "platform/diskcopy.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "support/diskcopy_fixture.h"
#include "support/hfs_tools.h"
#include "support/machine_fixture.h"
#include "support/mounted_volume.h"
#include "transfer/check_report.h"

namespace {

using hfs_tools::read_file;
using hfs_tools::write_file;
namespace fixture = diskcopy_fixture;

unsigned char* uc(const std::string& s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s.c_str())); }

// Each int is narrowed to one char, so values 0x80 to 0xFF give the same bytes as unsigned values
// would.
std::string bytes_of(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// Two sectors of conventional memory for BIOS requests, taken once per
// program (program data is never given back).
unsigned char* bios_buffer()
{
    // The static local is initialised on the first call only, so every caller shares the same 1024
    // bytes: two 512-byte sectors at buffer and buffer + 512.
    static unsigned char* buffer = pc::static_data(1024);
    return buffer;
}

// int 13h read or write of one sector of drive `drive` (1440K geometry: 18
// sectors, 2 heads) from or into `buffer`; the status.
uint8_t bios_sector(uint8_t function, uint8_t drive, uint32_t sector, unsigned char* buffer)
{
    // ES:BX must hold the buffer as a real-mode segment and offset, so the flat pointer is split
    // through far_pointer first.
    pc::far_ptr at = *pc::far_pointer(buffer);
    pc::segment_registers s{};
    pc::registers r{};
    r.h.ah = function;
    // AL is the sector count; each call moves exactly one sector.
    r.h.al = 1;
    r.h.dl = drive;
    // Logical sector to CHS, with 36 sectors per cylinder (18 per track, 2 heads) and 1-based
    // sector numbers: sector 40 is cylinder 1, head 0 (40 % 36 = 4, 4 / 18 = 0), sector 5 (40 % 18
    // + 1); sector 2879 is cylinder 79, head 1, sector 18.
    r.h.ch = uint8_t(sector / 36);
    r.h.dh = uint8_t(sector % 36 / 18);
    r.h.cl = uint8_t(sector % 18 + 1);
    s.es = at.segment;
    r.x.bx = at.offset;
    pc::int86x(0x13, r, r, s);
    // AH after the call is the BIOS status, 0 on success.
    return r.h.ah;
}

// Feeds the checksum `piece` bytes per add() call, with a shorter last piece, so the running state
// must carry a half word across calls when piece is odd. Empty input makes no call and gives the
// fresh value.
uint32_t platform_checksum(const std::string& bytes, std::size_t piece)
{
    pc::diskcopy::checksum c;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::string part = bytes.substr(at, piece);
        c.add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    }
    return c.value();
}

TEST(DiskCopyChecksum, KnownValues)
{
    struct {
        std::string bytes;
        uint32_t sum;
    } cases[] = {
        {"", 0},
        // 1, rotated right: the low bit comes round to the top.
        {bytes_of({0x00, 0x01}), 0x80000000u},
        {bytes_of({0x00, 0x01, 0x00, 0x01}), 0xC0000000u},
        // 0xFFFF -> 0x80007FFF; + 0xFFFF = 0x80017FFE -> 0x4000BFFF.
        {bytes_of({0xFF, 0xFF, 0xFF, 0xFF}), 0x4000BFFFu},
        // Big-endian words: 0x1234 -> 0x091A; + 0x5678 = 0x5F92 -> 0x2FC9.
        {bytes_of({0x12, 0x34, 0x56, 0x78}), 0x2FC9u},
    };
    for (const auto& c : cases) {
        // The fixture's reference and the platform's checksum must agree; 4096 is longer than
        // every case, so the platform sees each case in one piece.
        EXPECT_EQ(fixture::reference_checksum(c.bytes), c.sum);
        EXPECT_EQ(platform_checksum(c.bytes, 4096), c.sum);
    }
}

TEST(DiskCopyChecksum, PiecesOfAnyLengthGiveTheSameSum)
{
    // 5000 bytes are 2500 big-endian words.
    std::string bytes = hfs_tools::pattern_bytes(5000, 7);
    uint32_t whole = fixture::reference_checksum(bytes);
    // The sum overflows 32 bits many times over this many words.
    EXPECT_NE(whole, 0u);
    // Pieces of 1 and 3 split words across add() calls, and 4999 leaves a one-byte last piece; all
    // must give the whole-buffer sum.
    for (std::size_t piece : {1u, 2u, 3u, 511u, 512u, 4999u, 5000u})
        EXPECT_EQ(platform_checksum(bytes, piece), whole) << "pieces of " << piece;
}

// A header for `data_size` bytes of data, as the fixture writes it.
std::string header_bytes(uint32_t data_size, bool tags)
{
    // The header is the first 84 bytes of an image the fixture wraps around zeroed data; the data
    // itself is thrown away.
    return fixture::wrap(std::string(data_size, '\0'), "Disk", 1, tags).substr(0, 84);
}

TEST(DiskCopyHeader, WhichHeadersAreTaken)
{
    struct {
        const char* name;
        std::function<void(std::string&)> change;
        // What the tests show of the header layout: byte 0 is the name length, 64 to 67 the
        // big-endian data size, 68 to 71 the tag size, 80 the disk format and 82 to 83 the private
        // word.
        int64_t extra_bytes; // bytes more (or fewer) than header, data and tags
        bool taken;
    } cases[] = {
        {"as written", [](std::string&) {}, 0, true},
        {"padding after the tags", [](std::string&) {}, 128, true},
        {"one byte short", [](std::string&) {}, -1, false},
        {"private word 0x0000", [](std::string& h) { h[82] = 0; }, 0, false},
        {"private word 0x0001", [](std::string& h) { h[82] = 0, h[83] = 1; }, 0, false},
        {"disk format 3", [](std::string& h) { h[80] = 3; }, 0, true},
        {"disk format 4", [](std::string& h) { h[80] = 4; }, 0, false},
        {"name of 63", [](std::string& h) { h[0] = 63; }, 0, true},
        {"name of 64", [](std::string& h) { h[0] = 64; }, 0, false},
        {"data size not whole sectors", [](std::string& h) { h[67] = 1; }, 1, false},
        {"no data", [](std::string& h) { h[64] = h[65] = h[66] = h[67] = 0; }, 0, false},
        {"tags of 11 bytes a sector", [](std::string& h) { h[68] = 0, h[69] = 0, h[70] = 0x43, h[71] = 0x80; },
         -1600, false},
    };
    for (const auto& c : cases) {
        // An 800K image with tags; each case changes one copy of this header.
        std::string h = header_bytes(819200, true);
        c.change(h);
        pc::diskcopy::header_fields f =
            pc::diskcopy::read_header(std::span<const uint8_t, 84>(reinterpret_cast<const uint8_t*>(h.data()), 84));
        // The file length the header is judged against: 84 header bytes, 819200 data bytes and
        // 19200 tag bytes (1600 sectors times 12), plus the case's extra. So "one byte short"
        // fails on length alone, and "padding after the tags" shows that a longer file is taken.
        uint64_t available = uint64_t(84 + 819200 + 19200 + c.extra_bytes);
        EXPECT_EQ(pc::diskcopy::plausible(f, available), c.taken) << c.name;
    }
}

TEST(DiskCopyHeader, NewImageHeaderRoundTrips)
{
    // A new 800K header: no tags and zero checksums. Disk format 1 comes out with format byte 0x22
    // and private word 0x0100, the private word that plausible() takes.
    auto f = pc::diskcopy::new_image_header("Fresh Disk", 819200, pc::diskcopy::disk_formats::gcr_800k);
    auto bytes = pc::diskcopy::write_header(f);
    fixture::header h = fixture::read_header(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(h.name, "Fresh Disk");
    EXPECT_EQ(h.data_size, 819200u);
    EXPECT_EQ(h.tag_size, 0u);
    EXPECT_EQ(h.data_checksum, 0u);
    EXPECT_EQ(h.disk_format, 1);
    EXPECT_EQ(h.format_byte, 0x22);
    EXPECT_EQ(h.private_word, 0x0100);
    // Disk format 0 with 409600 bytes gives format byte 0x12 instead of 0x22.
    EXPECT_EQ(pc::diskcopy::new_image_header("Small", 409600, 0).format_byte, 0x12);
}

// ---- diskettes made by hformat, wrapped here ------------------------------

struct diskette_case {
    const char* name;
    uint32_t bytes;
    uint8_t disk_format;
    bool tags;
};

// The parameter's name becomes the test-name suffix, so each case name must be a valid identifier
// (hence the underscores).
std::string case_name(const ::testing::TestParamInfo<diskette_case>& info) { return info.param.name; }

// A file of `bytes` written through the engine into the current volume.
int engine_put(mac_file& v, const std::string& path, const std::string& bytes)
{
    mac_file_info* f = nullptr;
    int opened = v.mac_open(uc(path), open_flags::write | open_flags::create, f);
    if (opened != 0)
        return opened;
    // The engine's buffers live in conventional memory, where the BIOS
    // can reach them.
    unsigned char* buffer = v.get_buffer(bytes.size());
    std::memcpy(buffer, bytes.data(), bytes.size());
    long written = v.mac_data_write(f, buffer, bytes.size());
    v.free_buffer(buffer);
    int closed = v.mac_close(f);
    return written == long(bytes.size()) ? closed : -1;
}

// A whole fork read through the engine.
std::string engine_get(mac_file& v, const std::string& path, std::size_t length)
{
    mac_file_info* f = nullptr;
    if (v.mac_open(uc(path), open_flags::read, f) != 0)
        return "(not opened)";
    unsigned char* buffer = v.get_buffer(length + 1);
    long got = v.mac_data_read(f, buffer, length + 1);
    std::string bytes = got >= 0 ? std::string(reinterpret_cast<char*>(buffer), std::size_t(got)) : "(not read)";
    v.free_buffer(buffer);
    v.mac_close(f);
    return bytes;
}

// The names of the root folder's items, in catalog order.
std::vector<std::string> root_names(mac_file& v)
{
    std::vector<std::string> seen;
    v.mac_chdir(uc(""));
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    for (int r = v.mac_first_dir(key, data); r != 0; r = v.mac_next_dir(key, data)) {
        std::string name(reinterpret_cast<char*>(key->bytes + hfs::catkey::ckrCName),
                         key->bytes[hfs::catkey::name_length]);
        if (!name.empty())
            seen.push_back(name);
        delete key;
        delete[] data;
    }
    return seen;
}

// 100000 bytes, so the file takes more than a few allocation blocks on every size tested.
const std::string big_file = hfs_tools::pattern_bytes(100000, 3);

class DiskCopyDiskette : public ::testing::TestWithParam<diskette_case> {
protected:
    void SetUp() override
    {
        // Every case needs hfsutils, even the sizes under 800K, whose volumes the engine builds.
        if (!hfs_tools::hfsutils_available())
            GTEST_SKIP() << "hfsutils not installed";
        // The raw image is built on a fresh machine; the second fresh_machine below releases
        // anything the build left attached before the wrapped image is written.
        fresh_machine();
        raw = std::make_unique<hfs_tools::hfs_image>(dir, "raw.img");
        // Both branches lay out the same tree: a folder holding "Note" and the big file at the
        // root.
        if (peer_reads_it()) {
            ASSERT_TRUE(raw->create(GetParam().bytes, "Wrapped"));
            ASSERT_TRUE(raw->mkdir(":Folder"));
            ASSERT_TRUE(raw->put_file(":Folder:Note", "a note\n"));
            ASSERT_TRUE(raw->put_file(":Big", big_file));
            raw->unmount();
        } else {
            // hfsutils takes no volume under 800K (hformat and hmount both
            // say "volume is smaller than 800K"): the engine makes this one.
            ASSERT_TRUE(hfs_tools::make_blank_file(raw->path(), GetParam().bytes));
            // The mounted_volume goes out of scope at the end of this branch, so its writes reach
            // raw.img before the file is read back for wrapping.
            mounted_volume v(raw->path(), pc::device_kind::floppy);
            ASSERT_TRUE(v.attached()) << v.error();
            ASSERT_TRUE(v->set_volume(0));
            // The sector count is the case's size / 512; the remaining arguments are passed
            // through as given.
            ASSERT_EQ(write_new_volume(v.file(), 0, GetParam().bytes / 512, uc("Wrapped"), 7, 0xB0000000u), 0);
            ASSERT_TRUE(v.mount());
            v->mac_chdir(uc(""));
            ASSERT_EQ(v->mac_mkdir(uc("Folder")), 0);
            ASSERT_EQ(engine_put(v.file(), "Folder:Note", "a note\n"), 0);
            ASSERT_EQ(engine_put(v.file(), "Big", big_file), 0);
        }
        fresh_machine();
        image = dir.file("wrapped.image");
        // The wrapped image holds the raw diskette's bytes as its data, with the case's disk
        // format and, if asked, tags.
        ASSERT_TRUE(write_file(image, fixture::wrap(read_file(raw->path()), "Wrapped", GetParam().disk_format,
                                                    GetParam().tags)));
    }
    void TearDown() override { fresh_machine(); }

    // Only volumes of 800K and more are built with hfsutils and checked with it afterwards.
    bool peer_reads_it() const { return GetParam().bytes >= 819200; }

    hfs_tools::temp_dir dir;
    std::unique_ptr<hfs_tools::hfs_image> raw;
    std::string image;
};

TEST_P(DiskCopyDiskette, IsADisketteWhateverTheFileSize)
{
    // Starts as cdrom, so reading floppy afterwards shows that classify_image set the kind.
    pc::device_kind kind = pc::device_kind::cdrom;
    std::string error;
    ASSERT_TRUE(pc::classify_image(image, kind, error)) << error;
    EXPECT_EQ(kind, pc::device_kind::floppy);
    ASSERT_TRUE(pc::attach_auto(image, error)) << error;
    auto unit = pc::attached_unit_at(0x00);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->kind, pc::device_kind::floppy);
    // The unit's size is the data size alone; header, tags and any padding are not counted.
    EXPECT_EQ(unit->size_bytes, GetParam().bytes);
    EXPECT_TRUE(unit->container.diskcopy);
    EXPECT_FALSE(unit->container.macbinary);
    EXPECT_FALSE(unit->container.damaged);
    EXPECT_EQ(unit->container.read_only, pc::read_only_reason::none);
    EXPECT_EQ(unit->container.path, image);
    EXPECT_EQ(unit->container.image.disk_name, "Wrapped");
    // Tags are 12 bytes per 512-byte sector, for example 1600 × 12 = 19200 for 800K.
    EXPECT_EQ(unit->container.image.tag_size_bytes, GetParam().tags ? GetParam().bytes / 512 * 12 : 0u);
    EXPECT_TRUE(unit->container.image.checksums_checked);
}

// The BIOS presents the DiskCopy diskette exactly as the raw one of the
// same size: the same drive type, geometry and disk type, the same sectors.
TEST_P(DiskCopyDiskette, TheBiosShowsItAsTheRawDiskette)
{
    // The raw diskette is attached first, as drive 0 (DL 0 below), and the DiskCopy image second,
    // as drive 1.
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, raw->path()));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, image));
    pc::segment_registers s{};
    for (uint8_t function : {pc::bios_function::get_parameters, pc::bios_function::get_disk_type}) {
        pc::registers a{}, b{};
        a.h.ah = b.h.ah = function;
        a.h.dl = 0;
        b.h.dl = 1;
        pc::int86x(0x13, a, a, s);
        pc::int86x(0x13, b, b, s);
        EXPECT_EQ(a.x.ax, b.x.ax) << int(function);
        EXPECT_EQ(a.x.bx, b.x.bx) << int(function);
        EXPECT_EQ(a.x.cx, b.x.cx) << int(function);
        EXPECT_EQ(a.h.dh, b.h.dh) << int(function);
        // Both the carry flag and the registers must match, so an error from one drive and success
        // from the other also fails.
        EXPECT_EQ(a.x.cflag, b.x.cflag) << int(function);
    }
    // The last sector reads the same from both; the one after it from neither.
    unsigned char* buffer = bios_buffer();
    ASSERT_NE(buffer, nullptr);
    uint32_t last = GetParam().bytes / 512 - 1;
    // Sector 2, the last sector and the one after it; the last + 1 read must fail on both drives.
    for (uint32_t sector : {2u, last, last + 1}) {
        uint8_t status[2];
        for (uint8_t drive : {0, 1})
            status[drive] = bios_sector(pc::bios_function::read, drive, sector, buffer + drive * 512);
        EXPECT_EQ(status[0], status[1]) << "sector " << sector;
        // A failed read is accepted only for the sector past the end.
        if (status[0] == 0)
            EXPECT_EQ(std::memcmp(buffer, buffer + 512, 512), 0) << "sector " << sector;
        else
            EXPECT_EQ(sector, last + 1);
    }
}

// The engine is untouched by all this: it finds, mounts and lists the
// volume through the DiskCopy back end as it does through the raw image.
TEST_P(DiskCopyDiskette, TheEngineListsAndReadsItAsTheRawDiskette)
{
    // Returns the volume names followed by the root names. When attach or mount fails, it returns
    // what it has so far, so the comparisons fail instead of reading an unmounted volume.
    auto seen = [](const std::string& path) {
        mounted_volume v(path);
        EXPECT_TRUE(v.attached()) << v.error();
        std::vector<std::string> names;
        if (!v.attached())
            return names;
        names = v.volume_names();
        if (!v.mount())
            return names;
        for (const std::string& name : root_names(v.file()))
            names.push_back(name);
        EXPECT_TRUE(engine_get(v.file(), "Big", big_file.size()) == big_file) << path;
        EXPECT_EQ(engine_get(v.file(), "Folder:Note", 100), "a note\n");
        return names;
    };
    std::vector<std::string> from_raw = seen(raw->path());
    // The raw image's result is the baseline; the DiskCopy image must give the same list.
    EXPECT_EQ(from_raw, (std::vector<std::string>{"A: <VOLUME>", "Big", "Folder"}));
    EXPECT_EQ(seen(image), from_raw);
}

TEST_P(DiskCopyDiskette, WritesKeepTheChecksumsRightAndTheVolumeSound)
{
    // The tags are captured first, because writes through the engine must leave the tag bytes
    // unchanged.
    const std::string tags_before = fixture::tags_of(read_file(image));
    const std::string new_file = hfs_tools::pattern_bytes(20000, 9);
    {
        // The block's end lets go of the image, which is when the stored checksums are rewritten;
        // they are read from the file only after that.
        mounted_volume v(image);
        ASSERT_TRUE(v.attached()) << v.error();
        ASSERT_TRUE(v.mount());
        v->mac_chdir(uc(""));
        EXPECT_EQ(v->mac_mkdir(uc("Made")), 0);
        EXPECT_EQ(v->mac_rename(uc("Folder:Note"), uc("Made:Moved note")), 0);
        EXPECT_EQ(v->mac_delete(uc("Big")), 0);
        EXPECT_EQ(engine_put(v.file(), "Made:New", new_file), 0);
        // Still attached: the header is not brought up to date at every
        // write, only when the image is let go of.
    }
    const std::string after = read_file(image);
    fixture::header h = fixture::read_header(after);
    EXPECT_EQ(h.data_checksum, fixture::reference_checksum(fixture::data_of(after)));
    EXPECT_TRUE(fixture::checksums_match(after));
    EXPECT_EQ(fixture::tags_of(after), tags_before);
    EXPECT_EQ(h.name, "Wrapped");
    EXPECT_EQ(h.disk_format, GetParam().disk_format);

    // The sectors taken out are a sound volume with the changes in it.
    hfs_tools::hfs_image out(dir, "taken-out.img");
    // Only the data part is copied out as a plain image, so the engine's volume check and hfsutils
    // judge the sectors without the wrapper.
    ASSERT_TRUE(write_file(out.path(), fixture::data_of(after)));
    {
        mounted_volume v(out.path());
        ASSERT_TRUE(v.mount());
        // An empty report from run_volume_check means the volume check found no problem.
        EXPECT_EQ(run_volume_check(v.file()), std::vector<std::string>{});
        EXPECT_EQ(root_names(v.file()), (std::vector<std::string>{"Folder", "Made"}));
        EXPECT_TRUE(engine_get(v.file(), "Made:New", new_file.size()) == new_file);
    }
    // The smaller volumes are checked by the engine only; hfsutils does not mount them.
    if (!peer_reads_it())
        return;
    ASSERT_TRUE(out.mount());
    EXPECT_EQ(out.list(":"), (std::vector<std::string>{"Folder", "Made"}));
    EXPECT_EQ(out.list(":Made"), (std::vector<std::string>{"Moved note", "New"}));
    bool ok = false;
    EXPECT_TRUE(out.data_fork(":Made:New", ok) == new_file);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.data_fork(":Made:Moved note", ok), "a note\n");
}

TEST_P(DiskCopyDiskette, FlushingFromASignalHandlerFinishesTheImage)
{
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, image));
    unsigned char* buffer = bios_buffer();
    ASSERT_NE(buffer, nullptr);
    // 0x5A is just a fill pattern; any data different from the boot block would do.
    std::memset(buffer, 0x5A, 512);
    // A boot block sector; nothing mounts the volume here.
    ASSERT_EQ(bios_sector(pc::bios_function::write, 0, 0, buffer), 0);
    EXPECT_FALSE(fixture::checksums_match(read_file(image)));
    // Flushing while the image stays attached must bring the checksums up to date without
    // detaching.
    pc::flush_devices_at_signal();
    EXPECT_TRUE(fixture::checksums_match(read_file(image)));
}

// Disk formats 0, 1 and 3 go with 400K, 800K and 1440K; each size is run with and without tags.
const diskette_case diskette_cases[] = {
    {"400K", 409600, 0, false},  {"400K_with_tags", 409600, 0, true}, {"800K", 819200, 1, false},
    {"800K_with_tags", 819200, 1, true}, {"1440K", 1474560, 3, false}, {"1440K_with_tags", 1474560, 3, true},
};
INSTANTIATE_TEST_SUITE_P(Sizes, DiskCopyDiskette, ::testing::ValuesIn(diskette_cases), case_name);

// ---- damaged images, the image as a hard disk, MacBinary ------------------

class DiskCopyImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hfs_tools::hfsutils_available())
            GTEST_SKIP() << "hfsutils not installed";
        fresh_machine();
        hfs_tools::hfs_image raw(dir, "raw.img");
        ASSERT_TRUE(raw.create(819200, "Disk"));
        ASSERT_TRUE(raw.put_file(":File", "contents"));
        raw.unmount();
        raw_bytes = read_file(raw.path());
        image = dir.file("disk.image");
        // An 800K image with tags and one file, "File", holding "contents"; raw_bytes keeps the
        // bare diskette for building variants.
        ASSERT_TRUE(write_file(image, fixture::wrap(raw_bytes, "Disk", 1, true)));
    }
    void TearDown() override { fresh_machine(); }

    // Sector 2 (the Master Directory Block), written through the BIOS; the
    // status int 13h gives.
    uint8_t write_mdb_sector()
    {
        unsigned char* buffer = bios_buffer();
        // Offset 1024 is sector 2 (2 × 512), so the Master Directory Block is written back
        // unchanged; only the write status tells anything.
        std::memcpy(buffer, raw_bytes.data() + 1024, 512);
        return bios_sector(pc::bios_function::write, 0, 2, buffer);
    }

    hfs_tools::temp_dir dir;
    std::string raw_bytes;
    std::string image;
};

TEST_F(DiskCopyImage, DamagedChecksumsKeepTheImageReadOnly)
{
    struct {
        const char* name;
        // Data byte 84 + 3000 and tag byte 84 + 819200 + 100 lie in the checked parts; offsets 75
        // and 79 are the last bytes of the stored data and tag checksums.
        std::size_t offset; // of the byte changed in the image file
    } cases[] = {
        {"a data byte", 84 + 3000},
        {"the stored data checksum", 75},
        {"a tag byte the tag checksum covers", 84 + 819200 + 100},
        {"the stored tag checksum", 79},
    };
    for (const auto& c : cases) {
        std::string damaged = fixture::wrap(raw_bytes, "Disk", 1, true);
        // XOR with 0x40 flips one bit, so the byte always differs from what the checksum was made
        // over.
        damaged[c.offset] = char(damaged[c.offset] ^ 0x40);
        ASSERT_TRUE(write_file(image, damaged));
        // Each case starts on a fresh machine, and the file is compared only after a second
        // fresh_machine has let the image go, so no write at detach time slips past the
        // comparison.
        fresh_machine();
        std::string error;
        ASSERT_TRUE(pc::attach_auto(image, error)) << error;
        pc::boot();
        auto unit = pc::attached_unit_at(0);
        ASSERT_TRUE(unit);
        EXPECT_TRUE(unit->container.damaged) << c.name;
        EXPECT_FALSE(unit->container.damage_accepted);
        EXPECT_EQ(unit->container.read_only, pc::read_only_reason::damaged) << c.name;
        EXPECT_EQ(write_mdb_sector(), pc::bios_status::write_protected) << c.name;
        fresh_machine();
        EXPECT_EQ(read_file(image), damaged) << c.name << ": the image was written";
    }
}

TEST_F(DiskCopyImage, TheFirstTwelveTagBytesAreNotChecked)
{
    std::string image_bytes = fixture::wrap(raw_bytes, "Disk", 1, true);
    // Byte 5 of the tags lies within the first twelve, which the tag checksum leaves out, so the
    // change must not count as damage.
    image_bytes[84 + 819200 + 5] = 0x77;
    ASSERT_TRUE(write_file(image, image_bytes));
    std::string error;
    ASSERT_TRUE(pc::attach_auto(image, error)) << error;
    EXPECT_FALSE(pc::attached_unit_at(0)->container.damaged);
}

TEST_F(DiskCopyImage, ADamagedImageIsWrittenWhenTheUserAcceptsIt)
{
    std::string damaged = fixture::wrap(raw_bytes, "Disk", 1, true);
    damaged[84 + 3000] = char(damaged[84 + 3000] ^ 0x40);
    ASSERT_TRUE(write_file(image, damaged));
    std::string error;
    // The attach options here let a damaged image be accepted, and the unit then reports
    // damage_accepted.
    ASSERT_TRUE(pc::attach_auto(image, error, pc::attach_options{false, true})) << error;
    pc::boot();
    auto unit = pc::attached_unit_at(0);
    ASSERT_TRUE(unit);
    EXPECT_TRUE(unit->container.damaged);
    EXPECT_TRUE(unit->container.damage_accepted);
    EXPECT_EQ(unit->container.read_only, pc::read_only_reason::none);
    EXPECT_EQ(write_mdb_sector(), 0);
    // Letting the image go recomputes both checksums over the damaged data, so the rewritten
    // header matches it again.
    fresh_machine();
    EXPECT_TRUE(fixture::checksums_match(read_file(image)));
}

TEST_F(DiskCopyImage, ReadingNeverTouchesTheFile)
{
    // Mounting and a read-only open must leave every byte of the file as it was, header included.
    const std::string before = read_file(image);
    {
        mounted_volume v(image);
        ASSERT_TRUE(v.mount());
        v->mac_chdir(uc(""));
        mac_file_info* f = nullptr;
        ASSERT_EQ(v->mac_open(uc("File"), open_flags::read, f), 0);
        v->mac_close(f);
    }
    EXPECT_EQ(read_file(image), before);
}

TEST_F(DiskCopyImage, AsAHardDiskItIsPresentedBehindAPartitionMap)
{
    // Attached as a hard disk, the image gets BIOS unit 0x80, and the engine finds its volume
    // behind a partition map.
    mounted_volume v(image, pc::device_kind::hard_disk);
    ASSERT_TRUE(v.attached()) << v.error();
    EXPECT_EQ(v.volume_names(), (std::vector<std::string>{"Disk <VOLUME>"}));
    ASSERT_TRUE(v.mount());
    EXPECT_TRUE(pc::attached_unit_at(0x80)->container.diskcopy);
}

TEST_F(DiskCopyImage, PaddingAfterTheTagsIsKeptAsItIs)
{
    // 100 bytes of 'P' after the data, with no tags, stand for any trailing bytes.
    std::string padded = fixture::wrap(raw_bytes, "Disk", 1, false) + std::string(100, 'P');
    ASSERT_TRUE(write_file(image, padded));
    {
        mounted_volume v(image);
        ASSERT_TRUE(v.mount());
        EXPECT_EQ(v->mac_mkdir(uc("New")), 0);
    }
    std::string after = read_file(image);
    // After a write and detach, the file keeps its length and the padding keeps its bytes, while
    // the checksums are rewritten.
    ASSERT_EQ(after.size(), padded.size());
    EXPECT_EQ(after.substr(after.size() - 100), std::string(100, 'P'));
    EXPECT_TRUE(fixture::checksums_match(after));
}

// MacBinary II files made with the test helper (hcopy -m makes them in the
// end-to-end script): the forks as given, type and creator of Disk Copy.
TEST_F(DiskCopyImage, MacBinaryWrappedImagesAreServedReadOnly)
{
    struct {
        const char* name;
        std::string inner;
        // Whether the inner file is itself a DiskCopy image; in both cases the unit's size is the
        // 819200 bytes of the diskette.
        bool diskcopy;
    } cases[] = {
        {"DiskCopy image", read_file(image), true},
        {"raw diskette", raw_bytes, false},
    };
    for (const auto& c : cases) {
        std::string wrapped = dir.file("wrapped.bin");
        // The forks are the inner image as data and an empty resource fork, with the Disk Copy
        // type and creator.
        std::string file = hfs_tools::macbinary("Disk.image", "dImg", "dCpy", c.inner, "");
        ASSERT_TRUE(write_file(wrapped, file));
        fresh_machine();
        pc::device_kind kind = pc::device_kind::cdrom;
        std::string error;
        ASSERT_TRUE(pc::classify_image(wrapped, kind, error));
        EXPECT_EQ(kind, pc::device_kind::floppy) << c.name;
        {
            mounted_volume v(wrapped);
            ASSERT_TRUE(v.attached()) << v.error();
            ASSERT_TRUE(v.mount()) << c.name;
            auto unit = pc::attached_unit_at(0);
            ASSERT_TRUE(unit);
            EXPECT_TRUE(unit->container.macbinary);
            EXPECT_EQ(unit->container.diskcopy, c.diskcopy);
            EXPECT_EQ(unit->container.wrapper.type, "dImg");
            EXPECT_EQ(unit->container.wrapper.creator, "dCpy");
            EXPECT_EQ(unit->container.wrapper.file_name, "Disk.image");
            EXPECT_EQ(unit->container.read_only, pc::read_only_reason::macbinary_wrapped);
            EXPECT_EQ(unit->size_bytes, 819200u);
            mac_file_info* f = nullptr;
            ASSERT_EQ(v->mac_open(uc("File"), open_flags::read, f), 0) << c.name;
            std::string bytes(8, ' ');
            EXPECT_EQ(v->mac_data_read(f, uc(bytes), 8), 8);
            EXPECT_EQ(bytes, "contents");
            v->mac_close(f);
            // Writes are refused at both levels: through the engine here, and through the BIOS on
            // the next line.
            EXPECT_NE(v->mac_mkdir(uc("Refused")), 0) << c.name;
            EXPECT_EQ(write_mdb_sector(), pc::bios_status::write_protected) << c.name;
        }
        // After the block lets go of the volume, the wrapped file is still byte for byte what was
        // written.
        EXPECT_EQ(read_file(wrapped), file) << c.name;
    }
}

TEST_F(DiskCopyImage, AMacBinaryFileOfSomethingElseIsLeftAsItIs)
{
    std::string path = dir.file("text.bin");
    // A MacBinary file whose type and creator are not a disk image's.
    ASSERT_TRUE(write_file(path, hfs_tools::macbinary("Read Me", "TEXT", "ttxt", std::string(4000, 'x'), "")));
    std::string error;
    ASSERT_TRUE(pc::attach_auto(path, error)) << error;
    auto unit = pc::attached_unit_at(0);
    ASSERT_TRUE(unit);
    EXPECT_FALSE(unit->container.macbinary);
    // The file is attached as it is, so the size counts the MacBinary header and the whole file.
    EXPECT_EQ(unit->size_bytes, read_file(path).size());
}

TEST_F(DiskCopyImage, UnwrapGivesBackTheInnerImageByteForByte)
{
    const std::string inner = read_file(image);
    std::string wrapped = dir.file("wrapped.bin");
    // The resource fork is non-empty, and the output must still equal the data fork alone.
    ASSERT_TRUE(write_file(wrapped, hfs_tools::macbinary("Disk.image", "dImg", "dCpy", inner, "rsrc")));
    std::string out = dir.file("out.image");
    std::string error;
    ASSERT_TRUE(pc::unwrap_macbinary_image(wrapped, out, error)) << error;
    EXPECT_EQ(read_file(out), inner);

    // Never over an existing file; never from a file that is no wrapped disk.
    EXPECT_FALSE(pc::unwrap_macbinary_image(wrapped, out, error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(read_file(out), inner);
    std::string other = dir.file("other.out");
    // A DiskCopy image that is not MacBinary is refused, and no output file is created.
    EXPECT_FALSE(pc::unwrap_macbinary_image(image, other, error));
    EXPECT_NE(error.find("not a MacBinary II file"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(other));
    std::string text = dir.file("text.bin");
    ASSERT_TRUE(write_file(text, hfs_tools::macbinary("Read Me", "TEXT", "ttxt", "hello", "")));
    // A MacBinary file of type TEXT is refused as holding no disk image; again no output is left.
    EXPECT_FALSE(pc::unwrap_macbinary_image(text, other, error));
    EXPECT_NE(error.find("holds no disk image"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(DiskCopyImage, TheDeviceOptionsTakeItAndForceDamagedCountsForAll)
{
    std::string damaged = fixture::wrap(raw_bytes, "Disk", 1, true);
    damaged[84 + 3000] = char(damaged[84 + 3000] ^ 0x40);
    std::string second = dir.file("second.image");
    ASSERT_TRUE(write_file(second, damaged));
    for (bool force : {false, true}) {
        fresh_machine();
        // The first word stands for the program name; both images follow one --floppy, and the
        // force flag, when given, is the last word.
        std::vector<std::string> words = {"tarvex", "--floppy", image, second};
        if (force)
            words.push_back("--force-damaged");
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        std::vector<std::string> rest;
        std::string error;
        ASSERT_TRUE(pc::parse_device_arguments(int(argv.size()), argv.data(), rest, error)) << error;
        // An empty rest means every word was taken as a device option.
        EXPECT_TRUE(rest.empty());
        auto units = pc::attached_units();
        ASSERT_EQ(units.size(), 2u);
        // Units are numbered in the order the images appear on the command line.
        EXPECT_EQ(units[0].unit, 0u);
        EXPECT_EQ(units[1].unit, 1u);
        EXPECT_TRUE(units[0].container.diskcopy);
        EXPECT_FALSE(units[0].container.damaged);
        // Only the second image is damaged; the force flag clears the read-only reason for it, and
        // the first image is not damaged either way.
        EXPECT_TRUE(units[1].container.damaged);
        EXPECT_EQ(units[1].container.read_only,
                  force ? pc::read_only_reason::none : pc::read_only_reason::damaged);
    }
}

TEST(NewDiskCopyImage, OfEveryDisketteSize)
{
    hfs_tools::temp_dir dir;
    struct {
        uint64_t bytes;
        uint8_t disk_format;
        uint8_t format_byte;
    } cases[] = {{409600, 0, 0x12}, {819200, 1, 0x22}, {737280, 2, 0x22}, {1474560, 3, 0x22}};
    for (const auto& c : cases) {
        std::string path = dir.file("new-" + std::to_string(c.bytes) + ".image");
        std::string error;
        ASSERT_TRUE(pc::create_diskcopy_image(path, "Fresh", c.bytes, error)) << error;
        std::string bytes = read_file(path);
        // A new image is the 84-byte header followed by zeroed data, with no tags, so the file is
        // exactly 84 + size bytes.
        ASSERT_EQ(bytes.size(), 84 + c.bytes);
        fixture::header h = fixture::read_header(bytes);
        EXPECT_EQ(h.name, "Fresh");
        EXPECT_EQ(h.data_size, c.bytes);
        EXPECT_EQ(h.tag_size, 0u);
        EXPECT_EQ(h.disk_format, c.disk_format);
        EXPECT_EQ(h.format_byte, c.format_byte);
        EXPECT_EQ(h.private_word, 0x0100);
        EXPECT_TRUE(fixture::checksums_match(bytes));
        EXPECT_EQ(fixture::data_of(bytes), std::string(c.bytes, '\0'));
        // Creating over an existing image fails and leaves the file byte for byte as it was.
        EXPECT_FALSE(pc::create_diskcopy_image(path, "Again", c.bytes, error));
        EXPECT_EQ(read_file(path), bytes);
    }
    std::string error;
    // A size matching none of the diskette sizes is refused, and no file is left behind.
    EXPECT_FALSE(pc::create_diskcopy_image(dir.file("odd.image"), "Odd", 500 * 1024, error));
    EXPECT_FALSE(std::filesystem::exists(dir.file("odd.image")));
}

TEST(NewDiskCopyImage, RenamingTouchesOnlyTheName)
{
    hfs_tools::temp_dir dir;
    std::string path = dir.file("named.image");
    std::string data = hfs_tools::pattern_bytes(819200, 5);
    // The old name is longer than the new one, so clearing the rest of the name field can be
    // checked.
    std::string before = fixture::wrap(data, "A rather long old name", 1, true);
    ASSERT_TRUE(write_file(path, before));
    std::string error;
    ASSERT_TRUE(pc::rename_diskcopy_image(path, "New", error)) << error;
    std::string after = read_file(path);
    EXPECT_EQ(fixture::read_header(after).name, "New");
    // The rest of the Str63 is cleared; everything after it is as it was.
    EXPECT_EQ(after.substr(4, 60), std::string(60, '\0'));
    // Everything from the data size on, checksums included, is unchanged, so the checksums do not
    // cover the name.
    EXPECT_EQ(after.substr(64), before.substr(64));
    EXPECT_FALSE(pc::rename_diskcopy_image(dir.file("missing.image"), "New", error));
    std::string raw = dir.file("raw.img");
    ASSERT_TRUE(write_file(raw, data));
    // A raw diskette has no DiskCopy header to rename, so the call fails and the file's bytes stay
    // as they were.
    EXPECT_FALSE(pc::rename_diskcopy_image(raw, "New", error));
    EXPECT_EQ(read_file(raw), data);
}

} // namespace
