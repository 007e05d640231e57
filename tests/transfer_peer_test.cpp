// MacBinary II and BinHex 4.0 files against the peers: what hfsutils
// (hcopy -m, hcopy -b) and macutils (binhex, hexbin, macunpack) write is
// brought in with the same forks, type and creator, and what we write they
// read back the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "classes/macfile.h"
#include "support/hfs_tools.h"
#include "support/transfer_bench.h"
#include "transfer/copy_file.h"
#include "transfer/translation.h"

namespace {

using hfs_tools::pattern_bytes;
using hfs_tools::quote;
using hfs_tools::read_file;
using hfs_tools::write_file;

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }

struct sample {
    std::string name, type, creator, data, rsrc;
};

// Forks around the sizes that matter: empty, odd, a 128-byte multiple, more
// than one transfer chunk, runs of 0x90 for the BinHex run-length coder.
std::vector<sample> samples()
{
    return {
        {"Empty", "TEXT", "ttxt", "", ""},
        {"Data only", "TEXT", "ttxt", pattern_bytes(1000, 1), ""},
        {"Rsrc only", "rsrc", "RSED", "", pattern_bytes(300, 2)},
        {"Both", "APPL", "ABCD", pattern_bytes(16385, 3), pattern_bytes(128, 4)},
        {"Runs", "BINA", "xyzw", std::string(1000, '\x90') + std::string(700, 'A') + pattern_bytes(129, 5),
         std::string(300, '\0') + "\x90\x90\x90"},
    };
}

class TransferPeers : public ::testing::Test {
protected:
    transfer_bench bench;

    void SetUp() override
    {
        if (!hfs_tools::hfsutils_available())
            GTEST_SKIP() << "hfsutils not installed";
        ASSERT_TRUE(bench.mount_new_volume(4 * 1024 * 1024));
    }
    void TearDown() override { translation = translations::macbinary; }

    // Reads the file back through bench.peek, with a leading colon on the name, and checks both
    // forks, the type and the creator. The via label names which peer produced the file, so a
    // failure says where it came from.
    void expect_file(const sample& s, const std::string& mac_name, const char* via)
    {
        auto v = bench.peek(":" + mac_name);
        ASSERT_TRUE(v.ok) << via << " " << mac_name;
        EXPECT_EQ(v.data, s.data) << via << " " << mac_name;
        EXPECT_EQ(v.rsrc, s.rsrc) << via << " " << mac_name;
        EXPECT_EQ(v.type, s.type) << via << " " << mac_name;
        EXPECT_EQ(v.creator, s.creator) << via << " " << mac_name;
    }

    // The copy functions take no translation argument, so the chosen translation is stored in the
    // global first. The host file is then brought in under the same name on the volume.
    copy_status bring_in(const std::string& host_name, int t)
    {
        translation = t;
        return copy_pc_to_mac(bench.dos(host_name).c_str(), u(host_name));
    }
    // Sets the global translation the same way, then copies the volume file out to the named host
    // file.
    copy_status send_out(const std::string& mac_name, const std::string& host_name, int t)
    {
        translation = t;
        return copy_mac_to_pc(u(mac_name), bench.dos(host_name).c_str());
    }
    // Runs a peer in the bench's directory.
    hfs_tools::command_result in_dir(const std::string& sub, const std::string& command)
    {
        // The directory is created first so the cd succeeds, since macunpack and hexbin write
        // their output into the current directory.
        std::filesystem::create_directories(bench.host(sub));
        return hfs_tools::run("cd " + quote(bench.host(sub)) + " && " + command, bench.host(""));
    }
};

TEST_F(TransferPeers, HfsutilsMacBinaryComesInTheSame)
{
    // Each sample is written by hfsutils, sent out with hcopy -m and deleted, so the import can
    // create the same name again. The first remount makes our side see the volume as hfsutils left
    // it. The second makes the peek see what we wrote.
    for (auto& s : samples()) {
        ASSERT_TRUE(bench.hfs_put(s.name, s.type, s.creator, s.data, s.rsrc));
        ASSERT_EQ(bench.hfs("hcopy -m " + quote(":" + s.name) + " " + quote(bench.host("HFS.BIN"))).status, 0);
        ASSERT_EQ(bench.hfs("hdel " + quote(":" + s.name)).status, 0);
        ASSERT_TRUE(bench.remount());
        ASSERT_EQ(bring_in("HFS.BIN", translations::macbinary), copy_status::done) << s.name;
        ASSERT_TRUE(bench.remount());
        expect_file(s, s.name, "hcopy -m out");
    }
}

// n numbers the macunpack directories mu_0, mu_1 and so on, so each sample's unpacked files stay
// apart.
TEST_F(TransferPeers, OurMacBinaryIsReadByHfsutilsAndMacutils)
{
    int n = 0;
    for (auto& s : samples()) {
        ASSERT_TRUE(bench.hfs_put(s.name, s.type, s.creator, s.data, s.rsrc));
        ASSERT_EQ(send_out(s.name, "OURS.BIN", translations::macbinary), copy_status::done) << s.name;
        // hfsutils checks the header CRC of a version 129 header.
        auto r = bench.hfs("hcopy -m " + quote(bench.host("OURS.BIN")) + " " + quote(":Back " + s.name));
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_TRUE(bench.remount());
        expect_file(s, "Back " + s.name, "hcopy -m in");
        if (have_tool("macunpack")) {
            std::string sub = "mu_" + std::to_string(n++);
            auto m = in_dir(sub, "macunpack -3 " + quote(bench.host("OURS.BIN")));
            ASSERT_EQ(m.status, 0) << m.errors;
            std::string base = bench.host(sub) + "/" + s.name;
            // macunpack writes names with spaces turned into underscores: "Data only" gives
            // Data_only.data, Data_only.rsrc and Data_only.info.
            for (char& c : base)
                if (c == ' ')
                    c = '_';
            EXPECT_EQ(read_file(base + ".data"), s.data) << s.name;
            EXPECT_EQ(read_file(base + ".rsrc"), s.rsrc) << s.name;
            std::string info = read_file(base + ".info");
            // The .info file is a 128-byte MacBinary header. Offsets 65 to 68 hold the type and 69
            // to 72 the creator, so the 8 bytes at offset 65 must equal type followed by creator.
            ASSERT_EQ(info.size(), 128u) << s.name;
            EXPECT_EQ(info.substr(65, 8), s.type + s.creator);
        }
    }
}

TEST_F(TransferPeers, HfsutilsBinHexComesInTheSame)
{
    for (auto& s : samples()) {
        ASSERT_TRUE(bench.hfs_put(s.name, s.type, s.creator, s.data, s.rsrc));
        // hcopy -b writes BinHex, which is then brought in with the hqx translation instead of
        // MacBinary.
        ASSERT_EQ(bench.hfs("hcopy -b " + quote(":" + s.name) + " " + quote(bench.host("HFS.HQX"))).status, 0);
        ASSERT_EQ(bench.hfs("hdel " + quote(":" + s.name)).status, 0);
        ASSERT_TRUE(bench.remount());
        ASSERT_EQ(bring_in("HFS.HQX", translations::hqx), copy_status::done) << s.name;
        ASSERT_TRUE(bench.remount());
        expect_file(s, s.name, "hcopy -b out");
    }
}

// These files are never put on the volume by hfsutils. hfs_tools::macbinary builds a MacBinary
// file, and binhex turns it into BinHex on standard output.
TEST_F(TransferPeers, MacutilsBinHexComesInTheSame)
{
    if (!have_tool("binhex"))
        GTEST_SKIP() << "macutils not installed";
    for (auto& s : samples()) {
        std::string name = "Mu " + s.name;
        ASSERT_TRUE(write_file(bench.host("IN.BIN"), hfs_tools::macbinary(name, s.type, s.creator, s.data, s.rsrc)));
        auto r = in_dir("bh", "binhex " + quote(bench.host("IN.BIN")) + " > " + quote(bench.host("MU.HQX")));
        ASSERT_EQ(r.status, 0) << r.errors;
        // Every sample is brought in before a single remount, so all five "Mu " files are on the
        // volume together when they are checked.
        ASSERT_EQ(bring_in("MU.HQX", translations::hqx), copy_status::done) << s.name;
    }
    ASSERT_TRUE(bench.remount());
    for (auto& s : samples())
        expect_file(s, "Mu " + s.name, "binhex");
}

TEST_F(TransferPeers, OurBinHexIsReadByHexbinAndHfsutils)
{
    int n = 0;
    for (auto& s : samples()) {
        ASSERT_TRUE(bench.hfs_put(s.name, s.type, s.creator, s.data, s.rsrc));
        ASSERT_EQ(send_out(s.name, "OURS.HQX", translations::hqx), copy_status::done) << s.name;
        auto r = bench.hfs("hcopy -b " + quote(bench.host("OURS.HQX")) + " " + quote(":Back " + s.name));
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_TRUE(bench.remount());
        expect_file(s, "Back " + s.name, "hcopy -b in");
        if (have_tool("hexbin")) {
            // Here n goes up at the end of each pass, not inside the if, so hb_k always matches
            // the sample's place in the list.
            std::string sub = "hb_" + std::to_string(n);
            auto h = in_dir(sub, "hexbin -3 " + quote(bench.host("OURS.HQX")));
            ASSERT_EQ(h.status, 0) << h.errors;
            std::string base = bench.host(sub) + "/" + s.name;
            for (char& c : base)
                if (c == ' ')
                    c = '_';
            EXPECT_EQ(read_file(base + ".data"), s.data) << s.name;
            EXPECT_EQ(read_file(base + ".rsrc"), s.rsrc) << s.name;
            std::string info = read_file(base + ".info");
            ASSERT_EQ(info.size(), 128u) << s.name;
            EXPECT_EQ(info.substr(65, 8), s.type + s.creator);
        }
        ++n;
    }
}

} // namespace
