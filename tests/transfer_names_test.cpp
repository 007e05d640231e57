// Names between the volume and the host (both host conventions), the auto
// translation's extension table and MacBinary test, and the AppleDouble
// header layout against bytes computed by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "transfer/apple_double.h"
#include "transfer/auto_translation.h"
#include "transfer/host_names.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"

namespace {

std::string mac(const char* utf8)
{
    // The few MacRoman letters the cases use.
    std::string out;
    for (const char* p = utf8; *p; ++p) {
        if (std::strncmp(p, "\xC3\xA9", 2) == 0) { // é
            out += '\x8E';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

struct host_case {
    const char* mac_name;
    host_system system;
    const char* host;
};

TEST(HostNames, MacToHost)
{
    const host_case cases[] = {
        {"a/b", host_system::posix, "a:b"},
        {"caf\xC3\xA9", host_system::posix, "caf\xC3\xA9"},
        {".", host_system::posix, "_"},
        {"..", host_system::posix, "__"},
        {"a/b", host_system::windows, "a_b"},
        {"a?b*c<d>e|f\"g\\h", host_system::windows, "a_b_c_d_e_f_g_h"},
        {"name. ", host_system::windows, "name__"},
        {"CON", host_system::windows, "_CON"},
        {"lpt1.txt", host_system::windows, "_lpt1.txt"},
        {"COM10", host_system::windows, "COM10"},
    };
    for (const host_case& c : cases)
        EXPECT_EQ(host_name_from_mac(mac(c.mac_name), c.system), c.host) << c.mac_name;
}

TEST(HostNames, HostToMac)
{
    mac_name_result r = mac_name_from_host("a:b", host_system::posix);
    EXPECT_EQ(r.name, "a/b");
    EXPECT_TRUE(r.exact);
    r = mac_name_from_host("caf\xC3\xA9", host_system::posix);
    EXPECT_EQ(r.name, mac("caf\xC3\xA9"));
    EXPECT_TRUE(r.exact);
    r = mac_name_from_host("snow \xE2\x98\x83", host_system::posix); // a snowman MacRoman lacks
    EXPECT_EQ(r.name, "snow _");
    EXPECT_FALSE(r.exact);
    r = mac_name_from_host(std::string(40, 'x') + ".txt", host_system::posix);
    EXPECT_EQ(r.name, std::string(27, 'x') + ".txt");
    EXPECT_FALSE(r.exact);
}

TEST(HostNames, ClaimsNumberCollisions)
{
    name_claims host(name_claims::folding::ascii_case, 255);
    EXPECT_EQ(host.claim("README"), "README");
    EXPECT_EQ(host.claim("readme"), "readme 2");
    EXPECT_EQ(host.claim("Report.txt"), "Report.txt");
    EXPECT_EQ(host.claim("report.TXT"), "report 2.TXT");
    name_claims catalog(name_claims::folding::mac_catalog, 31);
    EXPECT_EQ(catalog.claim(std::string(31, 'n')), std::string(31, 'n'));
    // The numbered name still fits 31 characters.
    EXPECT_EQ(catalog.claim(std::string(31, 'N')), std::string(29, 'N') + " 2");
}

TEST(AutoTranslation, ExtensionTable)
{
    EXPECT_EQ(translation_for_extension("notes.TXT"), translations::text);
    EXPECT_EQ(translation_for_extension("a.ps"), translations::postscript);
    EXPECT_EQ(translation_for_extension("a.eps"), translations::eps);
    EXPECT_EQ(translation_for_extension("a.tif"), translations::tiff);
    EXPECT_EQ(translation_for_extension("a.xls"), translations::excel);
    EXPECT_EQ(translation_for_extension("a.mod"), translations::mod);
    // Its type and creator only: the bytes are not converted under auto.
    EXPECT_EQ(translation_for_extension("a.pcx"), translations::macpaint_pcx);
    EXPECT_EQ(translation_for_extension(".txt"), translations::data);
    EXPECT_EQ(translation_for_extension("README"), translations::data);
}

TEST(AutoTranslation, MacBinaryNeedsMoreThanTwoZeroBytes)
{
    unsigned char h[128] = {};
    h[1] = 4;
    std::memcpy(h + 2, "Name", 4);
    h[86] = 10; // data length 10
    h[122] = h[123] = 129;
    unsigned short crc = ccitt_crc16(h, 124);
    h[124] = uint8_t(crc >> 8);
    h[125] = uint8_t(crc);
    EXPECT_TRUE(is_valid_macbinary(h, 128 + 128));
    EXPECT_FALSE(is_valid_macbinary(h, 128 + 5)); // the data fork isn't there
    h[125] ^= 1;
    EXPECT_FALSE(is_valid_macbinary(h, 256)); // wrong CRC, version bytes set
    unsigned char zeros[128] = {};
    EXPECT_FALSE(is_valid_macbinary(zeros, 4096)); // no name
}

TEST(AppleDouble, HeaderBytesByHand)
{
    mac_file_metadata m;
    std::memcpy(m.finder_info.data(), "APPLTvx1\x40\x00", 10);
    m.locked = true;
    std::vector<uint8_t> h = apple_double::build_header(false, "Ab", m, 0, 7);
    // 26-byte header, five descriptors, then name (2), dates (16), Finder
    // info (32), file info (4); the resource fork at the end.
    ASSERT_EQ(h.size(), 26u + 5 * 12 + 2 + 16 + 32 + 4);
    const uint8_t start[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(h.data(), start, 8), 0);
    EXPECT_EQ(h[24], 0);
    EXPECT_EQ(h[25], 5);
    // First descriptor: real name (3) at 86, 2 bytes.
    const uint8_t name_entry[] = {0, 0, 0, 3, 0, 0, 0, 86, 0, 0, 0, 2};
    EXPECT_EQ(std::memcmp(h.data() + 26, name_entry, 12), 0);
    EXPECT_EQ(h[86], 'A');
    // Unknown dates (HFS 0) are 0x80000000.
    EXPECT_EQ(h[88], 0x80);
    // Last descriptor: resource fork (2) right after the header, 7 bytes.
    const uint8_t rsrc_entry[] = {0, 0, 0, 2, 0, 0, 0, 140, 0, 0, 0, 7};
    EXPECT_EQ(std::memcmp(h.data() + 26 + 4 * 12, rsrc_entry, 12), 0);
    // File info: locked.
    EXPECT_EQ(h[139], 1);

    apple_double::header parsed;
    ASSERT_TRUE(apple_double::parse_header(h.data(), h.size(), h.size() + 7, parsed));
    EXPECT_FALSE(parsed.single);
    ASSERT_NE(parsed.find(apple_double::entry_id::resource_fork), nullptr);
    EXPECT_EQ(parsed.find(apple_double::entry_id::resource_fork)->length, 7u);
    // An entry past the end of the file: damaged.
    EXPECT_FALSE(apple_double::parse_header(h.data(), h.size(), h.size() + 6, parsed));
    h[7] = 1; // version 2.0.0.1
    EXPECT_FALSE(apple_double::parse_header(h.data(), h.size(), h.size() + 7, parsed));
}

} // namespace
