// MacPaint <-> PCX against netpbm (pbmtomacp, macptopbm, ppmtopcx,
// pcxtoppm): pictures those tools write are converted to the same pixels,
// and the files we write show them the same pixels. Skipped when netpbm is
// not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hfs_tools.h"
#include "support/transfer_bench.h"
#include "transfer/copy_file.h"
#include "transfer/paint_convert.h"
#include "transfer/translation.h"

namespace {

using hfs_tools::quote;
using hfs_tools::read_file;
using hfs_tools::write_file;

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }

// A drawing with solid areas, stripes and single pixels: 720 rows of 72
// bytes, a set bit black (the layout of a raw PBM as well).
std::string drawing()
{
    std::string b(paint::bitmap_bytes, '\0');
    for (unsigned row = 0; row < paint::height_rows; ++row)
        for (unsigned col = 0; col < paint::row_bytes; ++col) {
            uint8_t v = 0;
            if ((row / 40 + col / 6) % 2)
                v = 0xFF;
            else if (row % 3 == 0)
                v = uint8_t(0x81 ^ row ^ col);
            b[row * paint::row_bytes + col] = char(v);
        }
    return b;
}

std::string pbm(const std::string& bits) { return "P4\n576 720\n" + bits; }

// The bits of a raw PBM of 576 x 720; empty when it is anything else.
std::string pbm_bits(const std::string& file)
{
    const std::string header = "P4\n576 720\n";
    if (file.compare(0, header.size(), header) != 0 || file.size() != header.size() + paint::bitmap_bytes)
        return "";
    return file.substr(header.size());
}

class PaintPeers : public ::testing::Test {
protected:
    transfer_bench bench;

    void SetUp() override
    {
        if (!hfs_tools::hfsutils_available() || !have_tool("pbmtomacp") || !have_tool("pcxtoppm"))
            GTEST_SKIP() << "hfsutils or netpbm not installed";
        ASSERT_TRUE(bench.mount_new_volume(2 * 1024 * 1024));
    }
    void TearDown() override { translation = translations::macbinary; }

    std::string tool(const std::string& command)
    {
        auto r = hfs_tools::run(command, bench.host(""));
        EXPECT_EQ(r.status, 0) << command << ": " << r.errors;
        return r.output;
    }
};

TEST_F(PaintPeers, TheirMacPaintBecomesAPcxTheyRead)
{
    std::string bits = drawing();
    ASSERT_TRUE(write_file(bench.host("d.pbm"), pbm(bits)));
    std::string macpaint = tool("pbmtomacp " + quote(bench.host("d.pbm")));
    ASSERT_TRUE(bench.hfs_put("Their paint", "PNTG", "MPNT", macpaint, ""));
    translation = translations::macpaint_pcx;
    ASSERT_EQ(copy_mac_to_pc(u("Their paint"), bench.dos("OURS.PCX").c_str()), copy_status::done);
    std::string back = tool("pcxtoppm " + quote(bench.host("OURS.PCX")) + " | ppmtopgm | pgmtopbm -threshold");
    EXPECT_EQ(pbm_bits(back), bits);
}

TEST_F(PaintPeers, TheirPcxBecomesAMacPaintTheyRead)
{
    std::string bits = drawing();
    ASSERT_TRUE(write_file(bench.host("d.pbm"), pbm(bits)));
    ASSERT_TRUE(write_file(bench.host("THEIRS.PCX"), tool("ppmtopcx " + quote(bench.host("d.pbm")))));
    translation = translations::macpaint_pcx;
    ASSERT_EQ(copy_pc_to_mac(bench.dos("THEIRS.PCX").c_str(), u("THEIRS.PCX")), copy_status::done);
    ASSERT_TRUE(bench.remount());
    auto v = bench.peek(":THEIRS.PCX");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.type, "PNTG");
    ASSERT_TRUE(write_file(bench.host("ours.mac"), v.data));
    EXPECT_EQ(pbm_bits(tool("macptopbm " + quote(bench.host("ours.mac")))), bits);
}

TEST_F(PaintPeers, SmallerAndLargerPcxAreFittedTo576By720)
{
    // 100 x 50, all black: the top-left corner is black, the rest white.
    ASSERT_TRUE(write_file(bench.host("small.pbm"), "P4\n100 50\n" + std::string(13 * 50, '\xFF')));
    ASSERT_TRUE(write_file(bench.host("SMALL.PCX"), tool("ppmtopcx " + quote(bench.host("small.pbm")))));
    // 800 x 900, all black: every pixel of the crop is black.
    ASSERT_TRUE(write_file(bench.host("large.pbm"), "P4\n800 900\n" + std::string(100 * 900, '\xFF')));
    ASSERT_TRUE(write_file(bench.host("LARGE.PCX"), tool("ppmtopcx " + quote(bench.host("large.pbm")))));
    translation = translations::macpaint_pcx;
    ASSERT_EQ(copy_pc_to_mac(bench.dos("SMALL.PCX").c_str(), u("SMALL.PCX")), copy_status::done);
    ASSERT_EQ(copy_pc_to_mac(bench.dos("LARGE.PCX").c_str(), u("LARGE.PCX")), copy_status::done);
    ASSERT_TRUE(bench.remount());
    ASSERT_TRUE(write_file(bench.host("small.mac"), bench.peek(":SMALL.PCX").data));
    ASSERT_TRUE(write_file(bench.host("large.mac"), bench.peek(":LARGE.PCX").data));
    std::string small = pbm_bits(tool("macptopbm " + quote(bench.host("small.mac"))));
    std::string large = pbm_bits(tool("macptopbm " + quote(bench.host("large.mac"))));
    ASSERT_EQ(small.size(), paint::bitmap_bytes);
    ASSERT_EQ(large.size(), paint::bitmap_bytes);
    EXPECT_EQ(large, std::string(paint::bitmap_bytes, '\xFF'));
    for (unsigned row = 0; row < paint::height_rows; ++row) {
        std::string expected(72, '\0');
        if (row < 50) {
            expected.replace(0, 12, 12, '\xFF');
            expected[12] = '\xF0'; // pixels 96-99
        }
        ASSERT_EQ(small.substr(row * 72, 72), expected) << row;
    }
}

} // namespace
