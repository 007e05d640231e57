// Whole copies between a mounted HFS volume and DOS files, under every
// translation: the copy sequences, the fork transfer and the preparation
// checks, with hfsutils making and reading the volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/volume_check.h"
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "support/hfs_tools.h"
#include "support/transfer_bench.h"
#include "transfer/copy_file.h"
#include "transfer/fork_transfer.h"
#include "transfer/hqx.h"
#include "transfer/mac_misc.h"
#include "transfer/paint_convert.h"
#include "transfer/translation.h"

namespace {

using hfs_tools::pattern_bytes;
using hfs_tools::read_file;
using hfs_tools::write_file;

// Gives the string's bytes as unsigned char for the engine's byte-string parameters. The pointer
// lives only as long as s, so a call such as u("Three") is good only within the full expression
// that makes the temporary string, which is how every caller here uses it.
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }

// Reads a big-endian 32-bit value starting at offset at; the bytes 00 00 01 2C give 300. The
// caller keeps at + 3 inside the string, since nothing here checks the length.
uint32_t be32(const std::string& s, std::size_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

// Each test starts on a freshly made 4 MiB volume, or is skipped when the hfsutils commands are
// not on the host. The global translation is set back to MacBinary both before and after each
// test, so a test that leaves another translation selected cannot change how the next one copies.
class TransferCopy : public ::testing::Test {
protected:
    // Holds the mounted volume and the host directory that serves as the DOS side; dos() names a
    // file the way the copy engine is given it, and host() names the same file for the test's own
    // reads and writes.
    transfer_bench bench;

    void SetUp() override
    {
        if (!hfs_tools::hfsutils_available())
            GTEST_SKIP() << "hfsutils not installed";
        ASSERT_TRUE(bench.mount_new_volume(4 * 1024 * 1024));
        translation = translations::macbinary;
    }
    void TearDown() override { translation = translations::macbinary; }

    // The copy engine takes its translation from the global rather than from an argument, so each
    // helper stores t before it copies.
    copy_status to_pc(const std::string& mac_name, const std::string& dos_name, int t)
    {
        translation = t;
        return copy_mac_to_pc(u(mac_name), bench.dos(dos_name).c_str());
    }
    // For MacBinary and HQX the offered Mac name is not what gets created; the header's name is,
    // as the tests below check.
    copy_status to_mac(const std::string& dos_name, const std::string& mac_name, int t)
    {
        translation = t;
        return copy_pc_to_mac(bench.dos(dos_name).c_str(), u(mac_name));
    }
    std::string pc_file(const std::string& dos_name) { return read_file(bench.host(dos_name)); }
};

// ---- MacBinary II ----

TEST_F(TransferCopy, MacBinaryLayoutOfAThreeHundredByteFile)
{
    // 300 data bytes and no resource fork: the file is a 128-byte header, the data, and 84 zero
    // bytes that round 300 up to 384, a multiple of 128; no resource section follows an empty
    // fork.
    std::string data = pattern_bytes(300, 7);
    ASSERT_TRUE(bench.hfs_put("Three", "TEXT", "ttxt", data, ""));
    ASSERT_EQ(to_pc("Three", "THREE.BIN", translations::macbinary), copy_status::done);
    std::string f = pc_file("THREE.BIN");
    ASSERT_EQ(f.size(), 128u + 300 + 84);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f.substr(2, 5), "Three");
    EXPECT_EQ(f.substr(65, 8), "TEXTttxt");
    // The data fork length sits at 83 and the resource fork length at 87, both big-endian.
    EXPECT_EQ(be32(f, 83), 300u);
    EXPECT_EQ(be32(f, 87), 0u);
    EXPECT_EQ(uint8_t(f[122]), 129);
    EXPECT_EQ(uint8_t(f[123]), 129);
    // The stored CRC at 124 must cover exactly the 124 header bytes before it.
    EXPECT_EQ(get_be16(u(f), 124), ccitt_crc16(u(f), 124));
    EXPECT_EQ(f.substr(128, 300), data);
    EXPECT_EQ(f.substr(428), std::string(84, '\0'));
}

TEST_F(TransferCopy, MacBinaryRoundTripsAtChunkAndPadBoundaries)
{
    // The sizes sit on both sides of the 128-byte pad boundary and the 16384-byte chunk boundary.
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 16383, 16384, 16385, 40000};
    int n = 0;
    for (std::size_t d : sizes) {
        // Each data size is paired with the resource size three entries on, wrapping round, so
        // every size is tried for both forks; for n = 6 the data fork is 16384 bytes and the
        // resource fork is empty.
        std::size_t r = sizes[(n + 3) % 9];
        std::string name = "File " + std::to_string(n++);
        // The seeds differ by fork and by size, so a swapped or shifted fork would not compare
        // equal.
        std::string data = pattern_bytes(d, unsigned(d) + 1), rsrc = pattern_bytes(r, unsigned(r) + 2);
        ASSERT_TRUE(bench.hfs_put(name, "APPL", "WXYZ", data, rsrc));
        ASSERT_EQ(to_pc(name, "OUT.BIN", translations::macbinary), copy_status::done) << name;
        std::string f = pc_file("OUT.BIN");
        // The data pad is always counted, the resource pad only for a non-empty resource fork; for
        // n = 1, d = 1 and r = 129, so with padding to 128 the file is 128 + 1 + 127 + 129 + 127 =
        // 512 bytes.
        EXPECT_EQ(f.size(), 128 + d + macbinary_pad(d) + r + (r ? macbinary_pad(r) : 0)) << name;
        // Back in, over the original.
        ASSERT_EQ(to_mac("OUT.BIN", "ignored", translations::macbinary), copy_status::done) << name;
    }
    // The forks are read back through hfsutils after a remount, not through the engine that wrote
    // them.
    ASSERT_TRUE(bench.remount());
    n = 0;
    for (std::size_t d : sizes) {
        std::size_t r = sizes[(n + 3) % 9];
        std::string name = "File " + std::to_string(n++);
        auto v = bench.peek(":" + name);
        ASSERT_TRUE(v.ok) << name;
        EXPECT_EQ(v.data, pattern_bytes(d, unsigned(d) + 1)) << name;
        EXPECT_EQ(v.rsrc, pattern_bytes(r, unsigned(r) + 2)) << name;
        EXPECT_EQ(v.type, "APPL");
        EXPECT_EQ(v.creator, "WXYZ");
    }
    // MacBinary II takes the name from the header, never the one offered.
    auto names = bench.list(":");
    // There is no entry named "ignored" and there are exactly nine entries, one per header name,
    // so each copy back in replaced the file it came from.
    EXPECT_EQ(std::find(names.begin(), names.end(), "ignored"), names.end());
    EXPECT_EQ(names.size(), 9u);
}

TEST_F(TransferCopy, MacBinaryInSkipsThePadAndUsesTheHeaderName)
{
    std::string data = pattern_bytes(200, 1), rsrc = pattern_bytes(1000, 2);
    ASSERT_TRUE(write_file(bench.host("ANY.BIN"), hfs_tools::macbinary("Report", "WDBN", "MSWD", data, rsrc)));
    // Receives the name the file was created under; 64 bytes hold the 63-character limit checked
    // further down plus its terminator.
    unsigned char got_name[64];
    translation = translations::macbinary;
    // The third and fourth arguments, null here, would override type and creator; the fifth
    // reports the name used.
    ASSERT_EQ(copy_pc_to_mac(bench.dos("ANY.BIN").c_str(), u("ANY.BIN"), nullptr, nullptr, got_name),
              copy_status::done);
    EXPECT_STREQ(reinterpret_cast<char*>(got_name), "Report");
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":Report");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, data);
    EXPECT_EQ(v.rsrc, rsrc);
    EXPECT_EQ(v.type, "WDBN");
    EXPECT_EQ(v.creator, "MSWD");
}

TEST_F(TransferCopy, MacBinaryHeaderChecks)
{
    // A valid header around a 3-byte data fork; each case below cuts it or changes one byte.
    std::string good = hfs_tools::macbinary("Checked", "TEXT", "ttxt", "abc", "");
    // A nonzero byte 0 or byte 82, a zero name length at byte 1, or fewer than 128 bytes each make
    // the file not MacBinary II, while byte 74 and the CRC are not checked.
    struct {
        std::string file;
        copy_status status;
    } cases[] = {
        // Too short for a header: not MacBinary II either.
        {good.substr(0, 127), copy_status::not_macbinary},
        {"", copy_status::not_macbinary},
        {[&] { auto f = good; f[82] = 1; return f; }(), copy_status::not_macbinary},
        {[&] { auto f = good; f[0] = 1; return f; }(), copy_status::not_macbinary},
        {[&] { auto f = good; f[1] = 0; return f; }(), copy_status::not_macbinary},
        // Byte 74 and a wrong CRC are accepted.
        {[&] { auto f = good; f[74] = 9; f[124] ^= 0x55; return f; }(), copy_status::done},
    };
    // The file's size is streamed with each failure to tell the cases apart.
    for (auto& c : cases) {
        ASSERT_TRUE(write_file(bench.host("CHECK.BIN"), c.file));
        EXPECT_EQ(to_mac("CHECK.BIN", "x", translations::macbinary), c.status) << c.file.size();
    }
    // The text shown to the user for this status.
    EXPECT_STREQ(copy_status_text(copy_status::not_macbinary), "The selected DOS file is not in MacBinary II format!");
}

TEST_F(TransferCopy, MacBinaryNamesCannotBecomePaths)
{
    // mac_mkdir takes a non-const pointer; the temporary string it points into lasts through the
    // call.
    ASSERT_EQ(volume.mac_mkdir(const_cast<unsigned char*>(u(":Sub"))), 0);
    // Colons become '-' and control characters '_', one for one, so the 0x01 and the CR in the
    // third name give the two underscores.
    struct {
        std::string header_name;
        std::string created;
    } cases[] = {
        {"Sub:evil", "Sub-evil"},
        {"::up", "--up"},
        {std::string("ctl\x01\x0Dx"), "ctl__x"},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(write_file(bench.host("NAME.BIN"), hfs_tools::macbinary(c.header_name, "TEXT", "ttxt", "d", "")));
        // Filled each time with the name the file was actually created under.
        unsigned char got[64];
        translation = translations::macbinary;
        ASSERT_EQ(copy_pc_to_mac(bench.dos("NAME.BIN").c_str(), u("NAME.BIN"), nullptr, nullptr, got),
                  copy_status::done);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(got)), c.created);
    }
    // A name length byte above 63 is bounded.
    std::string f = hfs_tools::macbinary(std::string(63, 'L'), "TEXT", "ttxt", "d", "");
    // The name length byte is set above 63 after the header was built, which also leaves its CRC
    // stale; the CRC is not checked, and the name must come in cut to 63 characters.
    f[1] = char(200);
    ASSERT_TRUE(write_file(bench.host("LONG.BIN"), f));
    unsigned char got[64];
    EXPECT_EQ(copy_pc_to_mac(bench.dos("LONG.BIN").c_str(), u("LONG.BIN"), nullptr, nullptr, got), copy_status::done);
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(got)), 63u);
    ASSERT_TRUE(bench.remount());
    // Nothing landed inside Sub, so "Sub:evil" was not taken as a path into that folder.
    EXPECT_EQ(bench.hfs("hls -1 :Sub").output, "");
    auto names = bench.list(":");
    for (const char* expected : {"Sub-evil", "--up"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

TEST_F(TransferCopy, MacBinaryCutShortInTheResourceFork)
{
    // A file of the header's name is there already; the failed copy leaves
    // it as it was and adds nothing.
    ASSERT_TRUE(bench.hfs_put("Cut", "OLDT", "OLDC", "the old data fork", "the old resource fork"));
    std::string data = pattern_bytes(3000, 1), rsrc = pattern_bytes(40000, 2);
    std::string f = hfs_tools::macbinary("Cut", "TEXT", "ttxt", data, rsrc);
    // Keeps the 128-byte header, the 3000 data bytes padded to 3072, and 20000 of the 40000
    // resource bytes, so the input ends halfway through the resource fork after the data fork is
    // complete.
    f.resize(128 + 3072 + 20000);
    ASSERT_TRUE(write_file(bench.host("CUT.BIN"), f));
    // Running out of input while reading the resource fork counts as a read error on the DOS side.
    EXPECT_EQ(to_mac("CUT.BIN", "x", translations::macbinary), copy_status::pc_read_error);
    // The volume's structures must check out straight after the failure, before any remount
    // rereads them.
    EXPECT_TRUE(list_volume_problems(volume).empty());
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":Cut");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, "the old data fork");
    EXPECT_EQ(v.rsrc, "the old resource fork");
    EXPECT_EQ(v.type, "OLDT");
    // The root holds only the original, so the partly written copy was not left behind under any
    // name.
    EXPECT_EQ(bench.list(":"), std::vector<std::string>{"Cut"});
}

// ---- Data and the unchanged translations ----

TEST_F(TransferCopy, DataForkOnlyTranslations)
{
    std::string data = pattern_bytes(20000, 3), rsrc = pattern_bytes(500, 4);
    ASSERT_TRUE(bench.hfs_put("Both forks", "APPL", "abcd", data, rsrc));
    // Indexed by translation number; only entries 4 to 9 are read, and the first four are unused.
    const char* expected_type[] = {"", "", "", "", "TEXT", "EPSF", "STrk", "XLS ", "TIFF", "DATA"};
    const char* expected_creator[] = {"", "", "", "", "MPS ", "MPS ", "STrk", "XCEL", "SPNT", "DATA"};
    // Each translation copies only the data fork out, then brings the host file back in under its
    // own DOS name, with that translation's type and creator and no resource fork.
    for (int t : {4, 5, 6, 7, 8, 9}) {
        std::string dos = "T" + std::to_string(t) + ".OUT";
        ASSERT_EQ(to_pc("Both forks", dos, t), copy_status::done) << t;
        EXPECT_EQ(pc_file(dos), data) << t;
        ASSERT_EQ(to_mac(dos, dos, t), copy_status::done) << t;
    }
    ASSERT_TRUE(bench.remount());
    for (int t : {4, 5, 6, 7, 8, 9}) {
        auto v = bench.peek(":T" + std::to_string(t) + ".OUT");
        ASSERT_TRUE(v.ok) << t;
        EXPECT_EQ(v.data, data) << t;
        EXPECT_EQ(v.rsrc, "") << t;
        EXPECT_EQ(v.type, expected_type[t]) << t;
        EXPECT_EQ(v.creator, expected_creator[t]) << t;
    }
}

TEST_F(TransferCopy, DataChunkSizes)
{
    // Sizes on both sides of the 16384-byte chunk, with the size as seed so each file's bytes
    // differ.
    for (std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 40000u}) {
        std::string name = "D" + std::to_string(size);
        ASSERT_TRUE(write_file(bench.host(name), pattern_bytes(size, unsigned(size))));
        ASSERT_EQ(to_mac(name, name, translations::data), copy_status::done) << size;
    }
    ASSERT_TRUE(bench.remount());
    for (std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 40000u}) {
        auto v = bench.peek(":D" + std::to_string(size));
        ASSERT_TRUE(v.ok) << size;
        EXPECT_EQ(v.data, pattern_bytes(size, unsigned(size))) << size;
    }
}

TEST_F(TransferCopy, TypeAndCreatorOverride)
{
    ASSERT_TRUE(write_file(bench.host("X"), "x"));
    translation = translations::data;
    // The type and creator given here win over the ones the data translation would set.
    ASSERT_EQ(copy_pc_to_mac(bench.dos("X").c_str(), u("X"), u("ABCD"), u("EFGH")), copy_status::done);
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":X");
    EXPECT_EQ(v.type, "ABCD");
    EXPECT_EQ(v.creator, "EFGH");
}

TEST_F(TransferCopy, ReplacesAnExistingFile)
{
    // The old file has a 50000-byte data fork and a resource fork, so the replacement must drop
    // both and carry only what the data translation gives.
    ASSERT_TRUE(bench.hfs_put("SAME", "TEXT", "ttxt", pattern_bytes(50000, 1), pattern_bytes(3000, 2)));
    ASSERT_TRUE(write_file(bench.host("SAME"), "new contents"));
    ASSERT_EQ(to_mac("SAME", "SAME", translations::data), copy_status::done);
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":SAME");
    EXPECT_EQ(v.data, "new contents");
    EXPECT_EQ(v.rsrc, "");
    EXPECT_EQ(v.type, "DATA");
}

// ---- HQX ----

TEST_F(TransferCopy, HqxRoundTrips)
{
    // Entry i pairs data size sizes[i] with resource size sizes[7 - i], so the largest data fork
    // meets the empty resource fork and the reverse.
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 16383, 16384, 16385};
    for (std::size_t i = 0; i < 8; ++i) {
        std::string name = "Hqx " + std::to_string(i);
        // Each data fork ends in i * 40 bytes of 0x90, none for i = 0 and 280 for i = 7; 0x90 is
        // the run marker of BinHex 4 run-length coding, so these runs exercise its escaping and
        // long-run handling.
        std::string data = pattern_bytes(sizes[i], 11 + unsigned(i)) + std::string(i * 40, '\x90');
        std::string rsrc = pattern_bytes(sizes[7 - i], 99 + unsigned(i));
        ASSERT_TRUE(bench.hfs_put(name, "TYPE", "CRTR", data, rsrc));
        ASSERT_EQ(to_pc(name, "OUT.HQX", translations::hqx), copy_status::done);
        std::string f = pc_file("OUT.HQX");
        EXPECT_EQ(f.substr(0, 49), std::string(hqx::banner));
        // The original is deleted and the volume remounted before the copy back, so the file found
        // afterwards can only come from the HQX file, under the name in its header.
        ASSERT_EQ(bench.hfs("hdel " + hfs_tools::quote(":" + name)).status, 0);
        ASSERT_TRUE(bench.remount());
        ASSERT_EQ(to_mac("OUT.HQX", "ignored", translations::hqx), copy_status::done) << name;
        ASSERT_TRUE(bench.remount());
        auto v = bench.peek(":" + name);
        ASSERT_TRUE(v.ok) << name;
        EXPECT_EQ(v.data, data) << name;
        EXPECT_EQ(v.rsrc, rsrc) << name;
        EXPECT_EQ(v.type, "TYPE");
        EXPECT_EQ(v.creator, "CRTR");
    }
}


TEST_F(TransferCopy, HqxDamagedFiles)
{
    std::string data = pattern_bytes(5000, 5), rsrc = pattern_bytes(3000, 6);
    ASSERT_TRUE(bench.hfs_put("Damage", "TEXT", "ttxt", data, rsrc));
    ASSERT_EQ(to_pc("Damage", "GOOD.HQX", translations::hqx), copy_status::done);
    std::string good = pc_file("GOOD.HQX");
    std::string flipped = good;
    // The forks are 5000 and 3000 bytes, so the middle of the encoded text lies near the 4000th
    // decoded byte, inside the data fork; line breaks are skipped so the change lands on an
    // encoded character.
    std::size_t at = good.size() / 2; // inside the data fork
    while (flipped[at] == '\n')
        ++at;
    // An 'A' becomes 'B' and anything else becomes 'A', so the character always changes.
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
    // Text that is not HQX, an empty file, and a file that stops inside the header are all not
    // HQX; once the header has been read, a cut-off or corrupted fork is a read error.
    struct {
        std::string file;
        copy_status status;
    } cases[] = {
        {"just some text\r\nwith lines\r\n", copy_status::not_hqx},
        {"", copy_status::not_hqx},
        {good.substr(0, 80), copy_status::not_hqx},               // ends inside the header
        {good.substr(0, good.size() / 2), copy_status::pc_read_error}, // ends inside a fork
        {good.substr(0, good.size() - 4), copy_status::pc_read_error}, // last characters missing
        {flipped, copy_status::pc_read_error},                     // CRC mismatch
        {good, copy_status::done},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(write_file(bench.host("IN.HQX"), c.file));
        EXPECT_EQ(to_mac("IN.HQX", "x", translations::hqx), c.status) << c.file.size();
    }
}

// ---- Text ----

TEST_F(TransferCopy, TextBothWays)
{
    // MacRoman with CR line ends: "Café “quoted”\r€ and ™\r".
    std::string mac = "Caf\x8E \xD2quoted\xD3\r\xDB and \xAA\r";
    // The host form of the same text, with LF line ends and multi-byte characters.
    std::string host = "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D\n\xE2\x82\xAC and \xE2\x84\xA2\n";
    ASSERT_TRUE(bench.hfs_put("Notes", "TEXT", "ttxt", mac, "resource fork is not copied"));
    ASSERT_EQ(to_pc("Notes", "NOTES.TXT", translations::text), copy_status::done);
    EXPECT_EQ(pc_file("NOTES.TXT"), host);
    // Back in as NOTES.TXT; after the remount it must equal the original Mac bytes, with type TEXT
    // and creator MACA.
    ASSERT_EQ(to_mac("NOTES.TXT", "NOTES.TXT", translations::text), copy_status::done);
    // CR LF and lone LF both become CR; characters with no MacRoman form '?'.
    ASSERT_TRUE(write_file(bench.host("DOS.TXT"), "line one\r\nline two\nZhe \xD0\x96 end"));
    ASSERT_EQ(to_mac("DOS.TXT", "DOS.TXT", translations::text), copy_status::done);
    // A long text crosses many chunks with multi-byte characters astride.
    std::string long_mac;
    // 9000 steps give 1286 CRs (every i divisible by 7) and 7714 two-byte pairs, 16714 Mac bytes;
    // on the host each pair grows to 5 bytes as in the strings above, 39856 bytes in all, so both
    // directions span several 16384-byte chunks and characters are split across chunk ends.
    for (int i = 0; i < 9000; ++i)
        long_mac += (i % 7 == 0) ? "\r" : "\x8E\xAA";
    // An empty host file of that name exists first, and the copy out replaces it.
    ASSERT_TRUE(write_file(bench.host("LONG.TXT"), ""));
    ASSERT_TRUE(bench.hfs_put("Long", "TEXT", "ttxt", long_mac, ""));
    ASSERT_EQ(to_pc("Long", "LONG.TXT", translations::text), copy_status::done);
    ASSERT_EQ(to_mac("LONG.TXT", "LONG.TXT", translations::text), copy_status::done);
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":NOTES.TXT");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, mac);
    EXPECT_EQ(v.type, "TEXT");
    EXPECT_EQ(v.creator, "MACA");
    EXPECT_EQ(bench.peek(":DOS.TXT").data, "line one\rline two\rZhe ? end");
    EXPECT_EQ(bench.peek(":LONG.TXT").data, long_mac);
}

// ---- MacPaint and PCX ----

std::vector<uint8_t> drawing()
{
    // A test image: blocks 40 rows by 6 bytes alternate filled and empty, with a diagonal where
    // row equals column byte. Filled bytes in rows 0 to 359 are 0xFF and below that vary with row
    // and column (wrapping mod 256), so the encoders meet both long runs and changing bytes.
    std::vector<uint8_t> b(paint::bitmap_bytes, 0);
    for (unsigned row = 0; row < paint::height_rows; ++row)
        for (unsigned col = 0; col < paint::row_bytes; ++col)
            if ((row / 40 + col / 6) % 2 || row == col)
                b[row * paint::row_bytes + col] = uint8_t(row < 360 ? 0xFF : row * 3 + col);
    return b;
}

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST_F(TransferCopy, MacPaintToPcxAndBack)
{
    auto bitmap = drawing();
    // The MacPaint file made by the test's own encoder; the copy back in must reproduce it byte
    // for byte.
    std::string macpaint = as_string(paint::encode_macpaint(bitmap));
    ASSERT_TRUE(bench.hfs_put("Picture", "PNTG", "MPNT", macpaint, ""));
    ASSERT_EQ(to_pc("Picture", "PICTURE.PCX", translations::macpaint_pcx), copy_status::done);
    std::string pcx = pc_file("PICTURE.PCX");
    ASSERT_GT(pcx.size(), 128u);
    paint::pcx_decoder d;
    // start() is given the PCX file, whose first 128 bytes are its header, and feed() everything
    // after it; the test expects complete() once all rows have been decoded.
    ASSERT_TRUE(d.start(u(pcx)));
    d.feed(u(pcx) + 128, pcx.size() - 128);
    ASSERT_TRUE(d.complete());
    EXPECT_EQ(d.bitmap(), bitmap);
    ASSERT_EQ(to_mac("PICTURE.PCX", "PICTURE.PCX", translations::macpaint_pcx), copy_status::done);
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":PICTURE.PCX");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, macpaint);
    EXPECT_EQ(v.type, "PNTG");
    EXPECT_EQ(v.creator, "MPNT");
}

TEST_F(TransferCopy, PcxChecks)
{
    std::string good = as_string(paint::encode_pcx(drawing()));
    // 100 bytes fall short of the 128-byte header, and changes to header bytes 0, 3 and 65 each
    // make the file not PCX, while a valid header with rows missing is a read error.
    struct {
        std::string file;
        copy_status status;
    } cases[] = {
        {good.substr(0, 100), copy_status::not_pcx},
        {"", copy_status::not_pcx},
        {[&] { auto f = good; f[0] = 9; return f; }(), copy_status::not_pcx},
        {[&] { auto f = good; f[3] = 8; return f; }(), copy_status::not_pcx},
        {[&] { auto f = good; f[65] = 3; return f; }(), copy_status::not_pcx},
        {good.substr(0, 5000), copy_status::pc_read_error}, // rows missing
        {good, copy_status::done},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(write_file(bench.host("IN.PCX"), c.file));
        EXPECT_EQ(to_mac("IN.PCX", "IN.PCX", translations::macpaint_pcx), c.status) << c.file.size();
    }
    // A data fork too short for a MacPaint image.
    ASSERT_TRUE(bench.hfs_put("Short", "PNTG", "MPNT", std::string(600, '\0'), ""));
    // A 600-byte data fork does not hold a whole MacPaint image, and the failure is reported on
    // the Mac side.
    EXPECT_EQ(to_pc("Short", "SHORT.PCX", translations::macpaint_pcx), copy_status::mac_read_error);
}

// ---- EPS ----

std::string le32(uint32_t v)
{
    // Little-endian: 30 gives the bytes 1E 00 00 00.
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST_F(TransferCopy, EpsBinaryHeaderKeepsPostScriptOnly)
{
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" + std::string(20000, 'p') + "\n%%EOF\n";
    std::string tiff = pattern_bytes(3000, 8);
    // Four magic bytes, then six little-endian 32-bit fields (the PostScript's start, 30, and its
    // length, two zero fields, then the start of the TIFF section just after the PostScript and
    // its length) and two 0xFF bytes: 4 + 24 + 2 = 30.
    std::string header = "\xC5\xD0\xD3\xC6" + le32(30) + le32(uint32_t(ps.size())) + le32(0) + le32(0) +
                         le32(uint32_t(30 + ps.size())) + le32(uint32_t(tiff.size())) + "\xFF\xFF";
    ASSERT_EQ(header.size(), 30u);
    ASSERT_TRUE(write_file(bench.host("FIG.EPS"), header + ps + tiff));
    // Only the PostScript section must be kept; the header and the TIFF after it are dropped, as
    // the check on FIG.EPS below expects.
    ASSERT_EQ(to_mac("FIG.EPS", "FIG.EPS", translations::eps), copy_status::done);
    // Plain PostScript comes in whole.
    ASSERT_TRUE(write_file(bench.host("PLAIN.EPS"), ps));
    ASSERT_EQ(to_mac("PLAIN.EPS", "PLAIN.EPS", translations::eps), copy_status::done);
    // A section outside the file.
    std::string bad = "\xC5\xD0\xD3\xC6" + le32(30) + le32(uint32_t(ps.size() + 1)) + std::string(18, '\0');
    ASSERT_TRUE(write_file(bench.host("BAD.EPS"), bad + ps));
    EXPECT_EQ(to_mac("BAD.EPS", "BAD.EPS", translations::eps), copy_status::pc_read_error);
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":FIG.EPS");
    EXPECT_EQ(v.data, ps);
    EXPECT_EQ(v.type, "EPSF");
    EXPECT_EQ(v.creator, "MPS ");
    EXPECT_EQ(bench.peek(":PLAIN.EPS").data, ps);
}

// ---- Failures around the copy ----

TEST_F(TransferCopy, OpenFailures)
{
    ASSERT_TRUE(bench.hfs_put("There", "TEXT", "ttxt", "abc", ""));
    ASSERT_EQ(volume.mac_mkdir(const_cast<unsigned char*>(u(":Folder"))), 0);
    // A missing file and a folder both fail to open on the Mac side.
    EXPECT_EQ(to_pc("Not there", "X", translations::data), copy_status::mac_open_failed);
    EXPECT_EQ(to_pc("Folder", "X", translations::data), copy_status::mac_open_failed);
    // The host directory NODIR does not exist, so the DOS file cannot be created.
    EXPECT_EQ(to_pc("There", "NODIR\\X", translations::data), copy_status::pc_create_failed);
    EXPECT_EQ(to_mac("MISSING", "MISSING", translations::data), copy_status::pc_open_failed);
    ASSERT_TRUE(write_file(bench.host("F"), "f"));
    // Neither an existing folder's name nor an empty name can be created as a Mac file.
    EXPECT_EQ(to_mac("F", "Folder", translations::data), copy_status::mac_create_failed);
    EXPECT_EQ(to_mac("F", "", translations::data), copy_status::mac_create_failed);
    // A ':' in a host name does not make a path.
    unsigned char got[64];
    translation = translations::data;
    EXPECT_EQ(copy_pc_to_mac(bench.dos("F").c_str(), u("Folder:F"), nullptr, nullptr, got), copy_status::done);
    EXPECT_STREQ(reinterpret_cast<char*>(got), "Folder-F");
    // copy_buf is the global buffer the engine copies through; it is saved so it can be put back,
    // and while it is null both directions fail with their own status.
    unsigned char* saved = copy_buf;
    copy_buf = nullptr;
    EXPECT_EQ(to_mac("F", "F", translations::data), copy_status::no_transfer_buffer);
    EXPECT_EQ(to_pc("There", "X", translations::data), copy_status::no_transfer_buffer);
    copy_buf = saved;
    // Nothing is left open.
    EXPECT_EQ(to_pc("There", "X", translations::data), copy_status::done);
}

TEST_F(TransferCopy, VolumeFullIsReportedAndNothingIsLeft)
{
    // The master directory block's free-block count, read big-endian.
    const unsigned free_before = get_be16(volume.mdb_bytes(), hfs::mdb::drFreeBks);
    // 6 MiB cannot fit on the 4 MiB volume.
    std::string big = pattern_bytes(6 * 1024 * 1024, 9);
    ASSERT_TRUE(write_file(bench.host("BIG"), big));
    EXPECT_EQ(to_mac("BIG", "BIG", translations::data), copy_status::volume_full);
    // Every block the part written took is free again.
    EXPECT_EQ(get_be16(volume.mdb_bytes(), hfs::mdb::drFreeBks), free_before);
    EXPECT_TRUE(list_volume_problems(volume).empty());
    ASSERT_TRUE(bench.remount());
    EXPECT_EQ(bench.list(":"), std::vector<std::string>{});
    // hls -a, which also lists files marked invisible, shows nothing, so no hidden leftover file
    // remains.
    EXPECT_EQ(bench.hfs("hls -a :").output, "");

    // The same onto a file of that name: it stays as it was.
    ASSERT_TRUE(bench.hfs_put("BIG", "TEXT", "ttxt", "small and whole", ""));
    // The failure now comes with a file of the same name already present; the old one must survive
    // whole.
    EXPECT_EQ(to_mac("BIG", "BIG", translations::data), copy_status::volume_full);
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":BIG");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, "small and whole");
    EXPECT_EQ(bench.list(":"), std::vector<std::string>{"BIG"});
}

TEST_F(TransferCopy, AWholeCopyReplacesTheFileOfItsName)
{
    ASSERT_TRUE(bench.hfs_put("Report", "OLDT", "OLDC", "old", "old resources"));
    ASSERT_TRUE(write_file(bench.host("Report"), "new contents"));
    ASSERT_EQ(to_mac("Report", "Report", translations::data), copy_status::done);
    EXPECT_TRUE(list_volume_problems(volume).empty());
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":Report");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, "new contents");
    EXPECT_EQ(v.rsrc, "");
    EXPECT_EQ(v.type, "DATA");
    EXPECT_EQ(bench.list(":"), std::vector<std::string>{"Report"});
    // hls -a shows Report alone, so no second or hidden file remains beside it.
    EXPECT_EQ(bench.hfs("hls -a :").output, "Report\n");

    // A folder of the name is not replaced, and nothing is left behind.
    ASSERT_EQ(bench.hfs("hmkdir :Folder").status, 0);
    ASSERT_TRUE(bench.remount());
    ASSERT_TRUE(write_file(bench.host("Folder"), "x"));
    // A folder of the name makes the create fail, and the listing after the remount shows nothing
    // added.
    EXPECT_EQ(to_mac("Folder", "Folder", translations::data), copy_status::mac_create_failed);
    ASSERT_TRUE(bench.remount());
    EXPECT_EQ(bench.list(":"), (std::vector<std::string>{"Folder", "Report"}));
}

// Declared here and defined after the tests that use it.
unsigned long sector_of_data_byte(const std::string& name, unsigned long offset);

// The host directory's names, sorted.
std::vector<std::string> host_names(const std::string& dir)
{
    std::vector<std::string> names;
    // directory_iterator gives no set order, hence the sort before listings are compared.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(TransferCopy, AFailedCopyToDosLeavesNothingAndKeepsTheOldFile)
{
    std::string data = pattern_bytes(60000, 10);
    ASSERT_TRUE(bench.hfs_put("Sick", "TEXT", "ttxt", data, ""));
    // The sector holding byte 40000, inside the 60000-byte data fork; 0 means the file could not
    // be opened.
    unsigned long bad = sector_of_data_byte("Sick", 40000);
    ASSERT_NE(bad, 0u);
    const std::vector<std::string> before = host_names(bench.dir.path());
    // Accesses to that sector of the volume's unit fail until clear_faults.
    pc::inject_sector_fault(volume.selected_unit(), bad, 0x10);
    for (int t : {0, 1, 2, 9})
        EXPECT_EQ(to_pc("Sick", "SICK", t), copy_status::mac_read_error) << t;
    // The host listing is unchanged, so no partial or temporary file stays after any of the four
    // failures.
    EXPECT_EQ(host_names(bench.dir.path()), before);

    ASSERT_TRUE(write_file(bench.host("SICK"), "the old file"));
    for (int t : {0, 1, 2, 9})
        EXPECT_EQ(to_pc("Sick", "SICK", t), copy_status::mac_read_error) << t;
    // With an older host file of the name present, each failed copy must leave it untouched.
    EXPECT_EQ(pc_file("SICK"), "the old file");
    pc::clear_faults();
    const std::vector<std::string> with_old = host_names(bench.dir.path());

    // A whole copy replaces it, and leaves no other file.
    ASSERT_EQ(to_pc("Sick", "SICK", translations::data), copy_status::done);
    EXPECT_EQ(pc_file("SICK"), data);
    // The listing matches the one taken with the old file, so the replacement left nothing beside
    // it.
    EXPECT_EQ(host_names(bench.dir.path()), with_old);
}

TEST_F(TransferCopy, ACopyToAHostDeviceWritesIntoIt)
{
    ASSERT_TRUE(bench.hfs_put("Note", "TEXT", "ttxt", "to nowhere", ""));
    // A link in the drive's directory to the host's null device: written
    // through, never replaced or removed.
    std::filesystem::create_symlink("/dev/null", bench.host("NUL.OUT"));
    ASSERT_EQ(to_pc("Note", "NUL.OUT", translations::data), copy_status::done);
    EXPECT_TRUE(std::filesystem::is_symlink(bench.host("NUL.OUT")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// The 512-byte sector of the unit that holds byte `offset` of a file's
// data fork (its first extent).
unsigned long sector_of_data_byte(const std::string& name, unsigned long offset)
{
    mac_file_info* file = nullptr;
    std::string path = ":" + name;
    if (volume.mac_open(reinterpret_cast<unsigned char*>(path.data()), open_flags::read, file) != 0)
        return 0;
    // The two bytes at filExtRec are the first extent's starting allocation block.
    unsigned first_block = get_be16(file->rec, hfs::fil::filExtRec);
    volume.mac_close(file);
    unsigned long block_size = volume.allocation_block_size();
    // drAlBlSt is the sector where allocation block 0 starts, counted within the volume, and the
    // partition start turns it into a unit sector. With 1024-byte blocks, first block 10 and
    // offset 40000, (10240 + 40000) / 512 gives 98 sectors past that start. This holds only while
    // the byte lies in the first extent.
    return volume.volume_partition_start() + get_be16(volume.mdb_bytes(), hfs::mdb::drAlBlSt) +
           (first_block * block_size + offset) / hfs::sector_size;
}

TEST_F(TransferCopy, DeviceErrorsAreReported)
{
    std::string data = pattern_bytes(60000, 10);
    ASSERT_TRUE(bench.hfs_put("Sick", "TEXT", "ttxt", data, ""));
    unsigned long bad = sector_of_data_byte("Sick", 40000);
    ASSERT_NE(bad, 0u);
    pc::inject_sector_fault(volume.selected_unit(), bad, 0x10);
    for (int t : {0, 1, 2, 9})
        EXPECT_EQ(to_pc("Sick", "SICK", t), copy_status::mac_read_error) << t;
    pc::clear_faults();
    // Writing: the blocks hfsutils used for a file it then deleted are the
    // ones the next file gets; make one of them fail.
    ASSERT_TRUE(bench.hfs_put("Gone", "TEXT", "ttxt", data, ""));
    // Taken before the delete: the sector that held byte 30000 of Gone's data.
    unsigned long doomed = sector_of_data_byte("Gone", 30000);
    ASSERT_EQ(bench.hfs("hdel :Gone").status, 0);
    ASSERT_TRUE(bench.remount());
    pc::inject_sector_fault(volume.selected_unit(), doomed, 0x03);
    ASSERT_TRUE(write_file(bench.host("NEW"), data));
    // The 60000-byte copy reaches the failing sector, and the failure is reported as
    // mac_write_error.
    EXPECT_EQ(to_mac("NEW", "NEW", translations::data), copy_status::mac_write_error);
    pc::clear_faults();
}

// ---- A large file on a fragmented volume ----

TEST_F(TransferCopy, LargeFileOnAFragmentedVolume)
{
    // Sixty small files, then every other one deleted: the free space is in
    // holes, so a large file needs many extents (more than a catalog record
    // holds, so extents-tree records too).
    std::string copy_command = "hcopy -r", delete_command = "hdel";
    // 60 files of 24 KiB each, 1440 KiB in all; the 30 even-numbered ones are then deleted,
    // leaving 24 KiB holes between the odd ones that stay.
    for (int i = 0; i < 60; ++i) {
        std::string name = "small" + std::to_string(i);
        ASSERT_TRUE(write_file(bench.host(name), pattern_bytes(24 * 1024, unsigned(i))));
        copy_command += " " + hfs_tools::quote(bench.host(name));
        if (i % 2 == 0)
            delete_command += " :" + name;
    }
    // One hfsutils run copies all sixty files, and a second run deletes half of them.
    ASSERT_EQ(bench.hfs(copy_command + " :").status, 0);
    ASSERT_EQ(bench.hfs(delete_command).status, 0);
    ASSERT_TRUE(bench.remount());
    // Sizes of 700 KiB + 5 and 150 KiB + 3 bytes are odd, so neither fork ends on a block
    // boundary.
    std::string data = pattern_bytes(700 * 1024 + 5, 77), rsrc = pattern_bytes(150 * 1024 + 3, 78);
    ASSERT_TRUE(write_file(bench.host("BIG.BIN"), hfs_tools::macbinary("Big one", "BIGF", "BIGC", data, rsrc)));
    translation = translations::macbinary;
    ASSERT_EQ(copy_pc_to_mac(bench.dos("BIG.BIN").c_str(), u("BIG.BIN")), copy_status::done);
    {
        // The catalog record's three extents do not hold the data fork.
        mac_file_info* file = nullptr;
        std::string path = ":Big one";
        ASSERT_EQ(volume.mac_open(reinterpret_cast<unsigned char*>(path.data()), open_flags::read, file), 0);
        unsigned long in_record = 0;
        // Sums the block counts of the catalog record's extent descriptors; times the block size
        // this is less than the fork's physical length, so the rest must be described by
        // extents-tree records.
        for (unsigned i = 0; i < hfs::ext::descriptors; ++i)
            in_record += get_be16(file->rec, hfs::fil::filExtRec + i * hfs::ext::descriptor_size + hfs::ext::xdrNumABlks);
        EXPECT_LT(in_record * volume.allocation_block_size(), get_be32(file->rec, hfs::fil::filPyLen));
        volume.mac_close(file);
    }
    // Out again through the engine: the same MacBinary file (but for the
    // dates, which are the time of the copy, and the header CRC over them).
    ASSERT_EQ(to_pc("Big one", "AGAIN.BIN", translations::macbinary), copy_status::done);
    std::string again = pc_file("AGAIN.BIN"), original = pc_file("BIG.BIN");
    ASSERT_EQ(again.size(), original.size());
    EXPECT_EQ(again.substr(128), original.substr(128));
    // Bytes 0 to 90 hold the name, type, creator and both fork lengths (at 83 and 87), and all of
    // them must match.
    EXPECT_EQ(again.substr(0, 91), original.substr(0, 91));
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":Big one");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, data);
    EXPECT_EQ(v.rsrc, rsrc);
    EXPECT_EQ(v.type, "BIGF");
    // The small files in between are untouched.
    for (int i = 1; i < 60; i += 2) {
        bool ok = false;
        EXPECT_EQ(bench.data_fork(":small" + std::to_string(i), ok), pattern_bytes(24 * 1024, unsigned(i)));
    }
}

// ---- The DOS calls a copy makes ----

struct dos_call {
    // asked is the byte count requested in CX and moved the count returned in AX.
    unsigned asked, moved;
};

// The int 21h reads (AH=3Fh) or writes (AH=40h) logged since logging began.
std::vector<dos_call> dos_calls(uint8_t function)
{
    // Keeps only int 21h entries whose AH matches, in log order.
    std::vector<dos_call> calls;
    for (const auto& r : pc::request_log())
        if (r.what == pc::logged_request::kind::interrupt && r.interrupt == 0x21 && r.in.h.ah == function)
            calls.push_back({r.in.x.cx, r.out.x.ax});
    return calls;
}

TEST_F(TransferCopy, DataComesInChunkByChunk)
{
    // After a full 16384-byte read the engine reads again, so 16384 bytes take a second read that
    // returns 0, while a short read ends the copy: 40000 = 16384 + 16384 + 7232 takes three reads.
    struct {
        std::size_t size;
        std::vector<unsigned> moved;
    } cases[] = {
        {40000, {16384, 16384, 7232}},
        {16384, {16384, 0}},
        {0, {0}},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(write_file(bench.host("CHUNKS"), pattern_bytes(c.size, 1)));
        // The log is cleared and logging is on only around the copy, so only this copy's reads are
        // counted.
        pc::clear_request_log();
        pc::set_request_logging(true);
        EXPECT_EQ(to_mac("CHUNKS", "CHUNKS", translations::data), copy_status::done);
        pc::set_request_logging(false);
        auto reads = dos_calls(0x3F);
        ASSERT_EQ(reads.size(), c.moved.size()) << c.size;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].asked, 16384u);
            EXPECT_EQ(reads[i].moved, c.moved[i]);
        }
    }
}

// With the larger buffer a front end may take, forks move in pieces of
// whole allocation blocks: one DOS read or write per piece, both ways, and
// the bytes come back the same across piece ends.
TEST_F(TransferCopy, ALargeBufferMovesForksInWholeBlocks)
{
    // This test runs on a 40 MiB volume.
    ASSERT_TRUE(bench.mount_new_volume(40 * 1024 * 1024));
    // The large buffer for this test, the standard one again after it.
    struct large_buffer {
        // Members are initialised in declaration order, so standard saves the current buffer
        // before large is requested and before the constructor switches over; if get_buffer fails,
        // the standard buffer stays in place.
        unsigned char* const standard = copy_buf;
        unsigned char* const large = volume.get_buffer(large_copy_buf_size);
        large_buffer()
        {
            if (large) {
                copy_buf = large;
                copy_buf_length = large_copy_buf_size;
            }
        }
        // Restores the standard buffer and length whether the block ends normally or an ASSERT
        // leaves it early.
        ~large_buffer()
        {
            copy_buf = standard;
            copy_buf_length = copy_buf_size;
            volume.free_buffer(large);
        }
    };
    std::string last;
    {
        large_buffer taken;
        ASSERT_NE(taken.large, nullptr);
        const unsigned long block = volume.allocation_block_size();
        const unsigned piece = fork_piece_size();
        // Together these make piece the largest whole number of blocks that fits the buffer: a
        // multiple of the block size, not above the buffer, with no room for one more block.
        EXPECT_EQ(piece % block, 0u) << block;
        EXPECT_LE(piece, large_copy_buf_size);
        EXPECT_GT(piece + block, large_copy_buf_size);
        for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(piece) - 1, std::size_t(piece),
                                 std::size_t(3) * piece + 1000}) {
            const std::string bytes = pattern_bytes(size, 3);
            ASSERT_TRUE(write_file(bench.host("LARGE"), bytes));
            pc::clear_request_log();
            pc::set_request_logging(true);
            EXPECT_EQ(to_mac("LARGE", "Large", translations::data), copy_status::done) << size;
            auto reads = dos_calls(0x3F);
            pc::clear_request_log();
            EXPECT_EQ(to_pc("Large", "LARGE.OUT", translations::data), copy_status::done) << size;
            auto writes = dos_calls(0x40);
            pc::set_request_logging(false);
            // There are size / piece + 1 reads: piece - 1 bytes take one short read, piece bytes a
            // full read and a read returning 0, and 3 * piece + 1000 bytes four reads. Writes are
            // the pieces rounded up: none for 0 bytes and four for 3 * piece + 1000.
            ASSERT_EQ(reads.size(), size / piece + 1) << size;
            for (const auto& r : reads)
                EXPECT_EQ(r.asked, piece);
            EXPECT_EQ(writes.size(), (size + piece - 1) / piece) << size;
            EXPECT_EQ(pc_file("LARGE.OUT"), bytes) << size;
            // Keeps the final size's bytes to compare with the Mac file once the standard buffer
            // is back.
            last = bytes;
        }
    }
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":Large");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.data, last);
}

TEST_F(TransferCopy, MacBinaryHeaderIsWrittenFieldByField)
{
    ASSERT_TRUE(bench.hfs_put("Fields", "TEXT", "ttxt", pattern_bytes(20000, 1), pattern_bytes(10, 2)));
    pc::clear_request_log();
    pc::set_request_logging(true);
    ASSERT_EQ(to_pc("Fields", "FIELDS.BIN", translations::macbinary), copy_status::done);
    pc::set_request_logging(false);
    auto writes = dos_calls(0x40);
    // The 25 widths add up to 128, the header's size, and each field is its own DOS write.
    const unsigned widths[] = {1, 1, 63, 4, 4, 1, 1, 2, 2, 2, 1, 1, 4, 4, 4, 4, 2, 1, 14, 4, 2, 1, 1, 2, 2};
    // 25 header fields, data in chunks of 16,384 and 3,616, the data pad,
    // the resource fork and its pad.
    std::vector<unsigned> expected(std::begin(widths), std::end(widths));
    // The 20000 data bytes go out as 16384 and 3616 and are padded to 20096 with 96 bytes; the
    // 10-byte resource fork is padded to 128 with 118.
    for (unsigned n : {16384u, 3616u, 96u, 10u, 118u})
        expected.push_back(n);
    ASSERT_EQ(writes.size(), expected.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].asked, expected[i]) << i;
        EXPECT_EQ(writes[i].moved, expected[i]) << i;
    }
}

TEST_F(TransferCopy, ProgressIsReportedPerChunk)
{
    std::vector<std::pair<unsigned long long, unsigned long long>> seen;
    // The callback is global and captures seen by reference; it is set back to null below before
    // seen goes away.
    transfer_progress = [&](unsigned long long done, unsigned long long total) { seen.emplace_back(done, total); };
    ASSERT_TRUE(write_file(bench.host("PROG"), pattern_bytes(40000, 1)));
    EXPECT_EQ(to_mac("PROG", "Prog", translations::data), copy_status::done);
    // 40000 bytes coming in take three reports, one per 16384-byte chunk, ending at 40000.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), std::make_pair(40000ull, 40000ull));
    EXPECT_EQ(seen.front().first, 16384ull);
    seen.clear();
    EXPECT_EQ(to_pc("Prog", "PROG.BIN", translations::macbinary), copy_status::done);
    ASSERT_FALSE(seen.empty());
    // The last report totals 40000 although the MacBinary file is longer, so progress counts fork
    // bytes, not header or pad.
    EXPECT_EQ(seen.back(), std::make_pair(40000ull, 40000ull));
    transfer_progress = nullptr;
    // The copy itself is not changed by watching it.
    auto f = pc_file("PROG.BIN");
    EXPECT_EQ(f.substr(128, 40000), pattern_bytes(40000, 1));
}

TEST_F(TransferCopy, HqxNamesAreMadeSafe)
{
    struct {
        std::string header_name;
        copy_status status;
        std::string created;
    } cases[] = {
        {"a:b", copy_status::done, "a-b"},
        {"tab\there", copy_status::done, "tab_here"},
        {"", copy_status::not_hqx, ""},
    };
    for (auto& c : cases) {
        // The handle from create_dos_file must be positive.
        int h = create_dos_file(bench.dos("NAME.HQX").c_str());
        ASSERT_GT(h, 0);
        std::string name = c.header_name;
        unsigned char type[] = "TEXT", creator[] = "ttxt";
        // The header carries the case's name; the single data byte and the two CRC writes complete
        // the file the engine reads back.
        write_hqx_header(h, reinterpret_cast<unsigned char*>(name.data()), type, creator, 0, 1, 0);
        put_hqx_byte(h, 'x');
        write_hqx_crc(h);
        write_hqx_crc(h);
        // close_hqx_file runs while the DOS handle is still open.
        close_hqx_file(h);
        ASSERT_EQ(close_dos_file(h), 0);
        unsigned char got[64] = {};
        translation = translations::hqx;
        // An empty header name makes the file not HQX; the other names come in with ':' as '-' and
        // the tab as '_'.
        EXPECT_EQ(copy_pc_to_mac(bench.dos("NAME.HQX").c_str(), u("NAME.HQX"), nullptr, nullptr, got), c.status);
        if (c.status == copy_status::done) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(got)), c.created);
        }
    }
}

} // namespace
