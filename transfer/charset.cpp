/*
 * Converts between UTF-8 and three single-byte sets: Mac Roman, code page 437 and Windows-1252.
 * Each set is a 128-entry table for bytes 0x80 to 0xFF, with lower bytes as ASCII. Decoding
 * indexes the table, and encoding searches a sorted reverse copy built once per table. to_utf8 and
 * from_utf8 run these per byte or per code point, the latter through a stateful utf8_decoder that
 * turns malformed input into invalid_code_point; a character a set lacks becomes replacement.
 * Direct Mac Roman/CP437 conversion goes through Unicode, and macroman_base_letters gives ASCII
 * spellings of Mac Roman letters.
 */
#include "transfer/charset.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdint>

namespace charset {
namespace {

using high_table = std::array<uint16_t, 128>;

// Bytes 0x80 to 0xFF; bytes below 0x80 are ASCII in all three sets.
// Macintosh Roman as of Mac OS 8.5 (0xDB is the euro sign; before it, the
// currency sign U+00A4, which we still accept when converting to the Mac).
constexpr high_table macroman_high = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Index i stands for byte 0x80 + i. to_table tells the tables apart by address, so only these
// three objects may be passed to it.
constexpr high_table cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes with no Windows-1252 character, such as 0x81, map to the C1 control of the same value, so
// every byte has a code point and comes back unchanged.
constexpr high_table cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Graphics of the PC character generator for 0x00 to 0x1F.
constexpr std::array<uint16_t, 32> cp437_low_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t cp437_house = 0x2302; // the glyph of 0x7F

// Bytes below 0x80 pass through; byte 0xC4 returns the entry at index 0x44.
char32_t from_table(const high_table& table, unsigned char c)
{
    return c < 0x80 ? char32_t(c) : char32_t(table[c - 0x80]);
}

// The reverse of a table: its code points in ascending order with their
// bytes, searched by bisection (text conversion asks for every character).
struct reverse_table {
    // Pairs of code point and byte. Sorting orders them by code point first, so lower_bound with
    // byte 0 lands on the first pair for that code point.
    std::array<std::pair<uint16_t, uint8_t>, 128> entries;
    explicit reverse_table(const high_table& table)
    {
        for (unsigned i = 0; i < table.size(); ++i)
            entries[i] = {table[i], uint8_t(0x80 + i)};
        std::sort(entries.begin(), entries.end());
    }
    int find(char32_t u) const
    {
        // Code points above 0xFFFF are refused before the cast to uint16_t, which would otherwise
        // wrap them onto a character in the table.
        if (u > 0xFFFF)
            return -1;
        auto it = std::lower_bound(entries.begin(), entries.end(), std::pair<uint16_t, uint8_t>{uint16_t(u), 0});
        return it != entries.end() && it->first == u ? it->second : -1;
    }
};

// ASCII maps to itself. The static reverse tables are built on first use; any table other than the
// Mac Roman and CP437 ones is treated as Windows-1252.
int to_table(const high_table& table, char32_t u)
{
    if (u < 0x80)
        return int(u);
    static const reverse_table macroman(macroman_high), cp437(cp437_high), cp1252(cp1252_high);
    const reverse_table& r = &table == &macroman_high ? macroman : (&table == &cp437_high ? cp437 : cp1252);
    return r.find(u);
}

// Each byte decodes to exactly one code point, which utf8_encode writes as 1 to 4 bytes; the
// reserve covers text that is mostly ASCII.
template <typename Decode>
std::string to_utf8(std::string_view in, Decode decode)
{
    std::string out;
    out.reserve(in.size());
    char bytes[4];
    for (unsigned char c : in)
        out.append(bytes, utf8_encode(decode(c), bytes));
    return out;
}

// Bytes are fed one at a time and may yield 0, 1 or 2 code points. finish reports a sequence cut
// off at the end as one invalid code point rather than dropping it. Code points the set can't
// encode become replacement.
template <typename Encode>
std::string from_utf8(std::string_view in, Encode encode)
{
    std::string out;
    out.reserve(in.size());
    utf8_decoder decoder;
    char32_t points[2];
    auto put = [&](char32_t u) {
        int c = encode(u);
        out.push_back(c < 0 ? replacement : char(c));
    };
    for (unsigned char c : in) {
        int n = decoder.feed(c, points);
        for (int i = 0; i < n; ++i)
            put(points[i]);
    }
    if (decoder.finish(points))
        put(points[0]);
    return out;
}

} // namespace

char32_t macroman_to_unicode(unsigned char c) { return from_table(macroman_high, c); }

// U+00A4 is taken as 0xDB alongside the euro, but decoding 0xDB gives only the euro, so U+00A4
// does not come back.
int unicode_to_macroman(char32_t u)
{
    if (u == 0x00A4)
        return 0xDB;
    return to_table(macroman_high, u);
}

char32_t cp437_to_unicode(unsigned char c) { return from_table(cp437_high, c); }

// The table is tried first, and only then the control-code glyphs and the house. Index 0's glyph
// is U+0020, which to_table already returns as 0x20, so the search starts at 1; U+263A, for
// example, gives byte 1.
int unicode_to_cp437(char32_t u)
{
    int c = to_table(cp437_high, u);
    if (c >= 0)
        return c;
    // The screen graphics of the control codes map back to their bytes (the
    // PC shows a pilcrow for 0x14 and a section sign for 0x15).
    for (unsigned i = 1; i < cp437_low_glyphs.size(); ++i)
        if (cp437_low_glyphs[i] == u)
            return int(i);
    if (u == cp437_house)
        return 0x7F;
    return -1;
}

// Shows control bytes as PC screen pictures: byte 0x01 gives U+263A, where cp437_to_unicode gives
// U+0001.
char32_t cp437_glyph(unsigned char c)
{
    if (c < cp437_low_glyphs.size())
        return cp437_low_glyphs[c];
    if (c == 0x7F)
        return cp437_house;
    return cp437_to_unicode(c);
}

char32_t cp1252_to_unicode(unsigned char c) { return from_table(cp1252_high, c); }
int unicode_to_cp1252(char32_t u) { return to_table(cp1252_high, u); }

// Surrogates and values beyond U+10FFFF are encoded as invalid_code_point. For U+00E9 the two-byte
// branch gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
std::size_t utf8_encode(char32_t u, char out[4])
{
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        u = invalid_code_point;
    if (u < 0x80) {
        out[0] = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = char(0xE0 | (u >> 12));
        out[1] = char(0x80 | ((u >> 6) & 0x3F));
        out[2] = char(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (u >> 18));
    out[1] = char(0x80 | ((u >> 12) & 0x3F));
    out[2] = char(0x80 | ((u >> 6) & 0x3F));
    out[3] = char(0x80 | (u & 0x3F));
    return 4;
}

// remaining counts the continuation bytes still due, value gathers 6 bits from each, and minimum
// is the least code point that needs the sequence's length. For E2 82 AC, value goes 0x2, 0x82,
// then 0x20AC, which is at least 0x800 and so is accepted as the euro.
int utf8_decoder::feed(unsigned char b, char32_t out[2])
{
    int n = 0;
    if (remaining > 0) {
        if ((b & 0xC0) == 0x80) {
            value = (value << 6) | (b & 0x3F);
            if (--remaining > 0)
                return 0;
            // Catches overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF (from
            // F4 90 and higher) and surrogates.
            bool bad = value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
            out[0] = bad ? invalid_code_point : value;
            return 1;
        }
        // The sequence was cut short; this byte starts afresh.
        remaining = 0;
        // An interrupted sequence first reports invalid_code_point and then handles this byte
        // normally, which is why out holds two values.
        out[n++] = invalid_code_point;
    }
    if (b < 0x80) {
        out[n++] = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        value = b & 0x1F;
        minimum = 0x80;
        remaining = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        value = b & 0x0F;
        minimum = 0x800;
        remaining = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        value = b & 0x07;
        minimum = 0x10000;
        remaining = 3;
    } else {
        // A continuation byte with no lead, or a byte UTF-8 never uses.
        out[n++] = invalid_code_point;
    }
    return n;
}

// Reports an unfinished sequence as one invalid code point and clears the state so the decoder can
// be reused.
int utf8_decoder::finish(char32_t out[1])
{
    if (remaining == 0)
        return 0;
    remaining = 0;
    out[0] = invalid_code_point;
    return 1;
}

std::string macroman_to_utf8(std::string_view mac) { return to_utf8(mac, macroman_to_unicode); }
std::string utf8_to_macroman(std::string_view utf8) { return from_utf8(utf8, unicode_to_macroman); }

// glyphs selects cp437_glyph, so control bytes and 0x7F come out as their screen pictures.
std::string cp437_to_utf8(std::string_view pc, bool glyphs)
{
    return glyphs ? to_utf8(pc, cp437_glyph) : to_utf8(pc, cp437_to_unicode);
}
std::string utf8_to_cp437(std::string_view utf8) { return from_utf8(utf8, unicode_to_cp437); }
std::string cp1252_to_utf8(std::string_view ansi) { return to_utf8(ansi, cp1252_to_unicode); }
std::string utf8_to_cp1252(std::string_view utf8) { return from_utf8(utf8, unicode_to_cp1252); }

// Each byte goes through Unicode: Mac Roman 0x80 (U+00C4) becomes CP437 0x8E, and a character
// CP437 lacks becomes replacement.
std::string macroman_to_cp437(std::string_view mac)
{
    std::string out;
    out.reserve(mac.size());
    for (unsigned char c : mac) {
        int p = unicode_to_cp437(macroman_to_unicode(c));
        out.push_back(p < 0 ? replacement : char(p));
    }
    return out;
}

// CP437 bytes with no Mac Roman equivalent, such as the box-drawing characters, become
// replacement.
std::string cp437_to_macroman(std::string_view pc)
{
    std::string out;
    out.reserve(pc.size());
    for (unsigned char c : pc) {
        int m = unicode_to_macroman(cp437_to_unicode(c));
        out.push_back(m < 0 ? replacement : char(m));
    }
    return out;
}

std::string macroman_base_letters(unsigned char c)
{
    // Letters with accents, ligatures and the letters ASCII lacks
    // (Unicode's decompositions of the MacRoman characters; ß, Æ, Ø, Œ and
    // the dotless i by their usual spelling).
    struct spelling {
        unsigned char mac;
        const char* letters;
    };
    static constexpr spelling spellings[] = {
        {0x80, "A"}, // Ä
        {0x81, "A"}, // Å
        {0x82, "C"}, // Ç
        {0x83, "E"}, // É
        {0x84, "N"}, // Ñ
        {0x85, "O"}, // Ö
        {0x86, "U"}, // Ü
        {0x87, "a"}, // á
        {0x88, "a"}, // à
        {0x89, "a"}, // â
        {0x8A, "a"}, // ä
        {0x8B, "a"}, // ã
        {0x8C, "a"}, // å
        {0x8D, "c"}, // ç
        {0x8E, "e"}, // é
        {0x8F, "e"}, // è
        {0x90, "e"}, // ê
        {0x91, "e"}, // ë
        {0x92, "i"}, // í
        {0x93, "i"}, // ì
        {0x94, "i"}, // î
        {0x95, "i"}, // ï
        {0x96, "n"}, // ñ
        {0x97, "o"}, // ó
        {0x98, "o"}, // ò
        {0x99, "o"}, // ô
        {0x9A, "o"}, // ö
        {0x9B, "o"}, // õ
        {0x9C, "u"}, // ú
        {0x9D, "u"}, // ù
        {0x9E, "u"}, // û
        {0x9F, "u"}, // ü
        {0xA7, "ss"}, // ß
        {0xAE, "AE"}, // Æ
        {0xAF, "O"}, // Ø
        {0xBE, "ae"}, // æ
        {0xBF, "o"}, // ø
        {0xC4, "f"}, // ƒ
        {0xCB, "A"}, // À
        {0xCC, "A"}, // Ã
        {0xCD, "O"}, // Õ
        {0xCE, "OE"}, // Œ
        {0xCF, "oe"}, // œ
        {0xD8, "y"}, // ÿ
        {0xD9, "Y"}, // Ÿ
        {0xDE, "fi"}, // ﬁ
        {0xDF, "fl"}, // ﬂ
        {0xE5, "A"}, // Â
        {0xE6, "E"}, // Ê
        {0xE7, "A"}, // Á
        {0xE8, "E"}, // Ë
        {0xE9, "E"}, // È
        {0xEA, "I"}, // Í
        {0xEB, "I"}, // Î
        {0xEC, "I"}, // Ï
        {0xED, "I"}, // Ì
        {0xEE, "O"}, // Ó
        {0xEF, "O"}, // Ô
        {0xF1, "O"}, // Ò
        {0xF2, "U"}, // Ú
        {0xF3, "U"}, // Û
        {0xF4, "U"}, // Ù
        {0xF5, "i"}, // ı
    };
    // ASCII letters return themselves; digits, punctuation and unlisted bytes fall through the
    // linear scan to the empty string.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return std::string(1, char(c));
    for (const spelling& s : spellings)
        if (s.mac == c)
            return s.letters;
    return {};
}

} // namespace charset
