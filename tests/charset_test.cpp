// Character set tables and UTF-8 conversion.
#include <gtest/gtest.h>

#include <string>

#include "transfer/charset.h"

namespace {

// One byte of a single-byte set and the code point it stands for.
struct mapping {
    unsigned char byte;
    char32_t unicode;
};

// Spot checks from Apple's MacRoman table and IBM's code page 437.
TEST(Charset, MacRomanTable)
{
    const mapping cases[] = {
        {'A', U'A'}, {0x80, U'\u00C4'}, {0x8E, U'\u00E9'}, {0xA5, U'\u2022'}, {0xAA, U'\u2122'},
        {0xCA, U'\u00A0'}, {0xD2, U'\u201C'}, {0xDB, U'\u20AC'}, {0xDE, U'\uFB01'}, {0xF0, U'\uF8FF'},
        {0xFF, U'\u02C7'},
    };
    for (auto c : cases) {
        // Each listed pair is checked in both directions.
        EXPECT_EQ(charset::macroman_to_unicode(c.byte), c.unicode) << int(c.byte);
        EXPECT_EQ(charset::unicode_to_macroman(c.unicode), c.byte) << int(c.byte);
    }
    // U+00A4 also maps to 0xDB, although 0xDB maps back only to U+20AC.
    EXPECT_EQ(charset::unicode_to_macroman(U'\u00A4'), 0xDB); // the old currency sign
    // An unmapped code point gives -1, so the result is signed.
    EXPECT_EQ(charset::unicode_to_macroman(U'\u0416'), -1);   // Cyrillic Zhe
}

TEST(Charset, EveryByteRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        // All 256 bytes must survive a trip out to Unicode and back in each of the three tables.
        EXPECT_EQ(charset::unicode_to_macroman(charset::macroman_to_unicode(b)), b);
        EXPECT_EQ(charset::unicode_to_cp437(charset::cp437_to_unicode(b)), b);
        EXPECT_EQ(charset::unicode_to_cp1252(charset::cp1252_to_unicode(b)), b);
        // The glyph form maps byte 0 to a character that converts back as 0x20; every other byte
        // comes back as itself.
        EXPECT_EQ(charset::unicode_to_cp437(charset::cp437_glyph(b)), b == 0 ? 0x20 : b);
    }
}

TEST(Charset, Cp437Table)
{
    const mapping cases[] = {
        {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
        {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (auto c : cases)
        EXPECT_EQ(charset::cp437_to_unicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(charset::cp437_glyph(0x01), U'\u263A');
    EXPECT_EQ(charset::cp437_glyph(0x7F), U'\u2302');
    // Control bytes keep their own code points in cp437_to_unicode; only cp437_glyph turns them
    // into pictures.
    EXPECT_EQ(charset::cp437_to_unicode(0x01), U'\u0001');
}

TEST(Charset, StringsBothWays)
{
    // "Café ™" in MacRoman.
    std::string mac = "Caf\x8E \xAA";
    EXPECT_EQ(charset::macroman_to_utf8(mac), "Caf\xC3\xA9 \xE2\x84\xA2");
    EXPECT_EQ(charset::utf8_to_macroman("Caf\xC3\xA9 \xE2\x84\xA2"), mac);
    // No MacRoman equivalent: Cyrillic, an emoji (4 bytes).
    EXPECT_EQ(charset::utf8_to_macroman("a\xD0\x96" "b\xF0\x9F\x98\x80" "c"), "a?b?c");
    // MacRoman é moves to cp437 0x82; the trademark sign has no cp437 byte.
    EXPECT_EQ(charset::macroman_to_cp437("\x8E\xAA"), "\x82?");
    // The cp437 box-drawing byte 0xB3 has no MacRoman byte.
    EXPECT_EQ(charset::cp437_to_macroman("\x82\xB3"), "\x8E?");
    // The true argument takes the glyph table, so 0x01 becomes U+263A rather than U+0001.
    EXPECT_EQ(charset::cp437_to_utf8("\x01", true), "\xE2\x98\xBA");
    EXPECT_EQ(charset::utf8_to_cp1252("\xE2\x82\xAC"), "\x80");
}

TEST(Charset, MalformedUtf8BecomesReplacement)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"\x80", "?"},                 // stray continuation byte
        {"\xC3", "?"},                 // cut short at the end
        {"\xC3" "A", "?A"},            // cut short by a new character
        {"\xC0\xAF", "??"},            // C0 is never a lead byte
        {"\xE0\x80\xAF", "?"},         // overlong three-byte form
        {"\xED\xA0\x80", "?"},         // a surrogate
        {"\xF4\x90\x80\x80", "?"},     // above U+10FFFF
        {"\xFF", "?"},
    };
    // Each malformed input goes through the MacRoman converter, and every invalid code point it
    // yields shows as '?'.
    for (auto& c : cases)
        EXPECT_EQ(charset::utf8_to_macroman(c.in), c.out);
}

TEST(Charset, DecoderAcrossChunks)
{
    charset::utf8_decoder d;
    char32_t out[2];
    // A lead byte and a continuation byte yield nothing until the sequence is complete.
    EXPECT_EQ(d.feed(0xE2, out), 0);
    EXPECT_EQ(d.feed(0x84, out), 0);
    ASSERT_EQ(d.feed(0xA2, out), 1);
    EXPECT_EQ(out[0], U'\u2122');
    // With nothing pending, finish writes nothing.
    EXPECT_EQ(d.finish(out), 0);
    EXPECT_EQ(d.feed(0xE2, out), 0);
    // A lead byte still pending at finish is given out as invalid_code_point.
    ASSERT_EQ(d.finish(out), 1);
    EXPECT_EQ(out[0], charset::invalid_code_point);
}

TEST(Charset, EncodeLengths)
{
    char b[4];
    EXPECT_EQ(charset::utf8_encode(U'A', b), 1u);
    EXPECT_EQ(charset::utf8_encode(U'\u00E9', b), 2u);
    EXPECT_EQ(charset::utf8_encode(U'\uF8FF', b), 3u);
    EXPECT_EQ(charset::utf8_encode(U'\U0001F600', b), 4u);
    // A surrogate is not written as itself: it becomes U+FFFD, three bytes.
    EXPECT_EQ(charset::utf8_encode(0xD800, b), 3u); // written as U+FFFD
    EXPECT_EQ(std::string(b, 3), "\xEF\xBF\xBD");
}

} // namespace
