// Character sets: Macintosh Roman (the encoding of HFS names and Mac text),
// code page 437 (the PC's text screen), Windows-1252 (the ANSI code page of
// Western Windows) and Unicode in UTF-8 (Linux file names and text).
//
// Conversions are one character to one character; a character with no
// equivalent in the target set becomes '?'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace charset {

constexpr char replacement = '?';
constexpr char32_t invalid_code_point = 0xFFFD;

// The single-byte sets. The *_to_unicode functions map every byte; the
// unicode_to_* functions return the byte, or -1 when the set has no such
// character.
char32_t macroman_to_unicode(unsigned char c);
int unicode_to_macroman(char32_t u);

char32_t cp437_to_unicode(unsigned char c);
int unicode_to_cp437(char32_t u);
// What the PC's character generator draws for a byte: the same as
// cp437_to_unicode, except that the control codes 0x01-0x1F and 0x7F show
// their graphics (smileys, arrows, the house) and 0x00 a blank.
char32_t cp437_glyph(unsigned char c);

// Windows-1252; the five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map
// to the C1 controls of the same value, as Windows does.
char32_t cp1252_to_unicode(unsigned char c);
int unicode_to_cp1252(char32_t u);

// UTF-8. utf8_encode writes 1 to 4 bytes and returns how many; code points
// above U+10FFFF and surrogates are written as U+FFFD.
std::size_t utf8_encode(char32_t u, char out[4]);

// A UTF-8 decoder fed one byte at a time, so that a sequence may straddle
// the chunks of a file copy. Malformed input (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate) yields U+FFFD.
class utf8_decoder {
public:
    // Feeds one byte; stores 0, 1 or 2 code points in `out` and returns how
    // many (2 when a cut-short sequence is followed by a new lead byte).
    int feed(unsigned char b, char32_t out[2]);
    // At the end of the input: 1 (U+FFFD in `out`) when a sequence is open.
    int finish(char32_t out[1]);

private:
    char32_t value = 0;
    char32_t minimum = 0;
    int remaining = 0;
};

// Whole strings.
std::string macroman_to_utf8(std::string_view mac);
std::string utf8_to_macroman(std::string_view utf8);
std::string cp437_to_utf8(std::string_view pc, bool glyphs = false);
std::string utf8_to_cp437(std::string_view utf8);
std::string cp1252_to_utf8(std::string_view ansi);
std::string utf8_to_cp1252(std::string_view utf8);
// Direct conversion between the Mac's set and the PC screen's.
std::string macroman_to_cp437(std::string_view mac);
std::string cp437_to_macroman(std::string_view pc);

// The ASCII letters a MacRoman letter is written with when accents can't
// be: its base letter (é: "e", Ö: "O"), or two for a ligature or ß ("fi",
// "OE", "ss"). The letter itself for A-Z and a-z; "" for anything that is
// not a letter.
std::string macroman_base_letters(unsigned char c);

} // namespace charset
