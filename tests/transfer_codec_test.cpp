// The transfer module's pure pieces: the MacBinary II header record, the
// CRC, names from outside, the translation table, the text conversion and
// the MacPaint / PCX codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classes/hfs.h"
#include "transfer/copy_file.h"
#include "transfer/fork_transfer.h"
#include "transfer/mac_misc.h"
#include "transfer/paint_convert.h"
#include "transfer/text_convert.h"
#include "transfer/translation.h"

namespace {

// Casts a char literal to the unsigned char pointer the transfer functions take.
const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// ---- CRC ----

TEST(TransferCrc, KnownVectors)
{
    // CRC-16/XMODEM check values.
    EXPECT_EQ(ccitt_crc16(u("abc"), 3), 0x9DD6);
    // The standard check string gives 0x31C3. Empty input returns the initial value of zero.
    EXPECT_EQ(ccitt_crc16(u("123456789"), 9), 0x31C3);
    EXPECT_EQ(ccitt_crc16(u(""), 0), 0x0000);
}

// ---- MacBinary II header ----

std::string catalog_file_record(const char* type, const char* creator, uint32_t data_length, uint32_t res_length,
                                uint32_t created, uint32_t modified)
{
    // Builds a zero-filled catalog file record of hfs::cdr::file_size bytes. Only the record type,
    // file type, creator, both fork lengths and both dates are set, the numbers big-endian at the
    // hfs::fil offsets.
    std::string rec(hfs::cdr::file_size, '\0');
    auto* p = reinterpret_cast<unsigned char*>(rec.data());
    p[hfs::cdr::cdrType] = hfs::cdr::file_type;
    std::memcpy(p + hfs::fil::file_type, type, 4);
    std::memcpy(p + hfs::fil::file_creator, creator, 4);
    put_be32(p, hfs::fil::filLgLen, data_length);
    put_be32(p, hfs::fil::filRLgLen, res_length);
    put_be32(p, hfs::fil::filCrDat, created);
    put_be32(p, hfs::fil::filMdDat, modified);
    return rec;
}

TEST(MacBinaryHeader, FilledAsTheSendingSide)
{
    mac_binary_hdr h;
    // Filling with 0xAA first means any byte the filler leaves alone shows as nonzero in the
    // checks below.
    std::memset(&h, 0xAA, sizeof h);
    std::string rec = catalog_file_record("TEXT", "ttxt", 4660, 0x010203, 0xB0000001, 0xB0000002);
    fill_macbinary_header(&h, u("Letters"), u(rec.c_str()));
    auto* b = reinterpret_cast<unsigned char*>(&h);
    EXPECT_EQ(b[0], 0);
    // Byte 1 holds the name length and the name follows at byte 2. Byte 9, just past "Letters",
    // must be zero.
    EXPECT_EQ(b[1], 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 2), 7), "Letters");
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 65), 8), "TEXTttxt");
    // 4660 is 0x1234, stored big-endian at offset 83.
    const unsigned char length_4660[] = {0x00, 0x00, 0x12, 0x34};
    EXPECT_EQ(std::memcmp(b + 83, length_4660, 4), 0);
    EXPECT_EQ(get_be32(b, 87), 0x010203u);
    EXPECT_EQ(get_be32(b, 91), 0xB0000001u);
    EXPECT_EQ(get_be32(b, 95), 0xB0000002u);
    // Byte 122 is the MacBinary II version, 129.
    EXPECT_EQ(b[122], 129);
    // Minimum version and the CRC over bytes 0 to 123, as MacBinary II asks.
    EXPECT_EQ(b[123], 129);
    // The CRC covers bytes 0 to 123 and is stored big-endian at 124.
    EXPECT_EQ(get_be16(b, 124), ccitt_crc16(b, 124));
    EXPECT_EQ(b[126], 0);
    EXPECT_EQ(b[127], 0);
    // Everything else is zero.
    for (unsigned i : {73u, 74u, 75u, 79u, 81u, 82u, 99u, 101u, 102u, 115u, 116u, 120u})
        EXPECT_EQ(b[i], 0) << i;
}

TEST(MacBinaryHeader, TypeWithZeroByteKeepsAllFourBytes)
{
    mac_binary_hdr h;
    // The record is a std::string, so the zero bytes inside the type and creator reach the filler.
    // It must copy four bytes rather than stop at the first zero.
    std::string rec = catalog_file_record("A\0BC", "xy\0z", 0, 0, 0, 0);
    fill_macbinary_header(&h, u("x"), u(rec.c_str()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.file_type), 4), std::string("A\0BC", 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.file_creator), 4), std::string("xy\0z", 4));
}

TEST(MacBinaryHeader, ReceiverChecksOnlyBytes0And82)
{
    // Offset -1 leaves the zeroed, version-129 header as it is. Bytes 74, 124 and 122 may hold
    // anything. A nonzero byte 0 or 82 is refused.
    struct {
        int offset;
        unsigned char value;
        bool accepted;
    } cases[] = {
        {-1, 0, true}, {74, 0x55, true}, {124, 0x12, true}, {122, 0, true}, {0, 1, false}, {82, 1, false},
    };
    for (auto& c : cases) {
        mac_binary_hdr h{};
        h.version = 129;
        if (c.offset >= 0)
            reinterpret_cast<unsigned char*>(&h)[c.offset] = c.value;
        EXPECT_EQ(is_macbinary_header(&h), c.accepted) << c.offset;
    }
}

// Colons become '-', control bytes (0x01, 0x1F, 0x7F and NUL) become '_', and high bytes such as
// 0x8E stay. A 70-byte name is cut to 63 so it fits the 64-byte buffer with its terminator.
TEST(MacBinaryHeader, NamesFromOutsideAreMadeSafe)
{
    struct {
        std::string in;
        unsigned length;
        std::string out;
    } cases[] = {
        {"Report", 6, "Report"},
        {"a:b", 3, "a-b"},
        {"::x", 3, "--x"},
        {std::string("a\x01\x1F\x7F" "b", 5), 5, "a___b"},
        {std::string("a\0b", 3), 3, "a_b"},
        {"Caf\x8E", 4, "Caf\x8E"},
        {std::string(70, 'n'), 70, std::string(63, 'n')},
        {"", 0, ""},
    };
    for (auto& c : cases) {
        // 80 'z' bytes follow each input, so reading past `length` would show in the output.
        std::string in = c.in + std::string(80, 'z');
        unsigned char out[64];
        // The 0xEE fill makes a missing terminator fail the string comparison.
        std::memset(out, 0xEE, sizeof out);
        unsigned n = sanitize_mac_name(u(in.data()), c.length, out);
        EXPECT_EQ(n, c.out.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.out);
    }
}

TEST(MacBinaryHeader, FilenameIsColonAndName)
{
    unsigned char name1[] = "Letters";
    // mac_filename returns the name with a ':' prefix in a single buffer, which the next call
    // overwrites.
    unsigned char* p = mac_filename(name1);
    EXPECT_STREQ(reinterpret_cast<char*>(p), ":Letters");
    unsigned char name2[] = "Other";
    unsigned char* q = mac_filename(name2);
    EXPECT_EQ(p, q); // one buffer, overwritten
    EXPECT_STREQ(reinterpret_cast<char*>(p), ":Other");
    std::string long_name(60, 'L');
    // A 60-character name comes back capped at 39 characters, colon included.
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(mac_filename(reinterpret_cast<unsigned char*>(long_name.data())))),
              39u);
}

TEST(MacBinaryHeader, ZeroAndBmove)
{
    unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // zero clears `count` bytes. bmove copies from the second argument to the first, and buf[4]
    // checks that nothing before the destination moved.
    zero(buf + 1, 3);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8), (std::vector<unsigned char>{1, 0, 0, 0, 5, 6, 7, 8}));
    unsigned char src[3] = {9, 9, 7};
    bmove(buf + 5, src, 3);
    EXPECT_EQ(buf[7], 7);
    EXPECT_EQ(buf[4], 5);
}

TEST(MacBinaryHeader, Pad)
{
    // The result is the filler needed to reach the next multiple of 128: 200 needs 256 - 200 = 56,
    // 300 needs 384 - 300 = 84, and 0 or 128 need none.
    EXPECT_EQ(macbinary_pad(0), 0u);
    EXPECT_EQ(macbinary_pad(1), 127u);
    EXPECT_EQ(macbinary_pad(127), 1u);
    EXPECT_EQ(macbinary_pad(128), 0u);
    EXPECT_EQ(macbinary_pad(200), 56u);
    EXPECT_EQ(macbinary_pad(300), 84u);
}

// ---- Translation table ----

TEST(TranslationTable, NamesTypesCreators)
{
    const char* names[] = {"MacBinary II", "HQX", "Text", "MacPaint-PCX", "Postscript",
                           "EPS", "MOD", "MS Excel", "TIFF", "Data"};
    // Each padded name is 12 characters long and begins with the plain name.
    for (int i = 0; i < translation_count; ++i) {
        EXPECT_STREQ(translation_name[i], names[i]);
        EXPECT_EQ(std::strlen(padded_translation_name[i]), 12u);
        EXPECT_EQ(std::string(padded_translation_name[i]).substr(0, std::strlen(names[i])), names[i]);
    }
    EXPECT_EQ(std::string(translation_type[7], 4), "XLS ");
    EXPECT_EQ(std::string(translation_creator[7], 4), "XCEL");
    EXPECT_EQ(std::string(translation_type[4], 4), "TEXT");
    EXPECT_EQ(std::string(translation_creator[4], 4), "MPS ");
    EXPECT_EQ(std::string(translation_type[3], 4), "PNTG");
    EXPECT_EQ(std::string(translation_creator[6], 4), "STrk");
    EXPECT_EQ(std::string(translation_type[9], 4), "DATA");
    EXPECT_STREQ(padded_translation_name[1], "HQX         ");
}

TEST(TranslationTable, Keywords)
{
    // Keywords match in either case ("macbinary", "HQX"). A digit gives the index directly, "10"
    // is out of range, and an unknown word or an empty string gives -1.
    EXPECT_EQ(translation_index("macbinary"), 0);
    EXPECT_EQ(translation_index("HQX"), 1);
    EXPECT_EQ(translation_index("pcx"), 3);
    EXPECT_EQ(translation_index("excel"), 7);
    EXPECT_EQ(translation_index("data"), 9);
    EXPECT_EQ(translation_index("5"), 5);
    EXPECT_EQ(translation_index("10"), -1);
    EXPECT_EQ(translation_index("binary"), -1);
    EXPECT_EQ(translation_index(""), -1);
}

// ---- Proposed PC names ----

TEST(ProposedName, EightDotThreeWithAnExtension)
{
    // The proposal is upper-cased with spaces dropped, the base cut to 8 and the extension to 3.
    // Only the last period counts, so "archive.tar.gz" loses its first period: "archivetar" is cut
    // to ARCHIVET and GZ is kept.
    struct {
        const char* mac;
        int translation;
        const char* pc;
    } cases[] = {
        // The name's own extension stays, whatever the translation.
        {"note.txt", 0, "NOTE.TXT"},
        {"Letter to Bob.txt", 9, "LETTERTO.TXT"},
        {"paint.mac", 3, "PAINT.MAC"},
        {"archive.tar.gz", 0, "ARCHIVET.GZ"},
        {"picture.jpeg", 9, "PICTURE.JPE"},
        // Otherwise the translation's, and none for Data.
        {"Read Me", 0, "README.BIN"},
        {"Read Me", 9, "README"},
        {"Abcdefgh", 0, "ABCDEFGH.BIN"},
        {"Abcdefgh", 9, "ABCDEFGH"},
        {"Letter to Bob", 1, "LETTERTO.HQX"},
        {"Read Me", 2, "README.TXT"},
        {"Picture 1", 3, "PICTURE1.PCX"},
        {"Graph", 4, "GRAPH.PS"},
        {"Graph", 5, "GRAPH.EPS"},
        {"song", 6, "SONG.MOD"},
        {"Budget 93", 7, "BUDGET93.XLS"},
        {"Scan", 8, "SCAN.TIF"},
        // Never a trailing period; a leading one is no extension.
        {"x.", 0, "X.BIN"},
        {"x. ", 9, "X"},
        {".profile", 9, "PROFILE"},
        // Accented letters by their base letters (MacRoman é, ü, Œ, ß).
        {"Caf\x8E au lait", 2, "CAFEAULA.TXT"},
        {"caf\x8E r\x8Esum\x8E", 0, "CAFERESU.BIN"},
        {"\x9F\xCE\xA7.doc", 9, "UOESS.DOC"},
        // Nothing to go on: no proposal.
        {"***", 0, ""},
        {"***.txt", 1, ""},
    };
    // The Mac name and translation are printed with any failure to show which case broke.
    for (auto& c : cases)
        EXPECT_EQ(propose_pc_name(u(c.mac), c.translation), c.pc) << c.mac << " " << c.translation;
}

TEST(CopyStatus, MessagesAreTheProgramsTexts)
{
    // Success has an empty message. The three wrong-format statuses share one piece of advice
    // suggesting the Data translation.
    EXPECT_STREQ(copy_status_text(copy_status::done), "");
    EXPECT_STREQ(copy_status_text(copy_status::mac_open_failed), "Read error! Unable to open Macintosh file!");
    EXPECT_STREQ(copy_status_text(copy_status::pc_create_failed), "Unable to open PC file!");
    EXPECT_STREQ(copy_status_text(copy_status::mac_read_error), "Error reading Macintosh file!");
    EXPECT_STREQ(copy_status_text(copy_status::pc_write_error), "Error writing PC file. Check disk space!");
    EXPECT_STREQ(copy_status_text(copy_status::pc_header_unreadable), "Unable to read DOS file!");
    EXPECT_STREQ(copy_status_text(copy_status::not_macbinary),
                 "The selected DOS file is not in MacBinary II format!");
    EXPECT_STREQ(copy_status_text(copy_status::not_hqx), "The selected DOS file is not in HQX format!");
    EXPECT_STREQ(copy_status_text(copy_status::not_pcx), "The selected DOS file is not a monochrome PCX file!");
    for (copy_status wrong_format : {copy_status::not_macbinary, copy_status::not_hqx, copy_status::not_pcx})
        EXPECT_STREQ(copy_status_advice(wrong_format), "Choose the Data translation to copy the file as it is.");
    EXPECT_STREQ(copy_status_advice(copy_status::mac_write_error), "");
    EXPECT_STREQ(copy_status_text(copy_status::mac_create_failed), "Unable to open Macintosh file for output!");
    EXPECT_STREQ(copy_status_text(copy_status::pc_read_error), "Error reading PC file!");
    EXPECT_STREQ(copy_status_text(copy_status::mac_write_error), "Error writing Macintosh file. Check disk space!");
}

// ---- Text ----

std::string to_host(const std::string& mac, host_text convention)
{
    // The output is sized for the worst case, max_host_bytes_per_mac_byte per input byte, then
    // trimmed to the count returned.
    std::string out(mac.size() * max_host_bytes_per_mac_byte, '\0');
    auto n = text_mac_to_host(u(mac.data()), mac.size(), reinterpret_cast<unsigned char*>(out.data()), convention);
    out.resize(n);
    return out;
}

// Feeds `host` in pieces of `piece` bytes.
std::string to_mac(const std::string& host, host_text convention, std::size_t piece)
{
    // The converter keeps state between convert calls, so a CR LF pair or a UTF-8 sequence split
    // across pieces is still joined. finish flushes whatever is held.
    text_host_to_mac converter(convention);
    std::string out;
    unsigned char buf[64];
    for (std::size_t at = 0; at < host.size(); at += piece) {
        std::size_t n = std::min(piece, host.size() - at);
        auto produced = converter.convert(u(host.data() + at), n, buf);
        // One call may emit at most one byte more than it was fed: a byte held back from the
        // previous piece.
        EXPECT_LE(produced, n + 1);
        out.append(reinterpret_cast<char*>(buf), produced);
    }
    auto produced = converter.finish(buf);
    out.append(reinterpret_cast<char*>(buf), produced);
    return out;
}

TEST(TextTranslation, MacToHost)
{
    // A Mac CR becomes LF or CR LF, depending on the convention.
    EXPECT_EQ(to_host("one\rtwo\r", host_text::utf8_lf), "one\ntwo\n");
    EXPECT_EQ(to_host("one\rtwo\r", host_text::ansi_crlf), "one\r\ntwo\r\n");
    // MacRoman 0x8E (é) becomes C3 A9, 0xD2 and 0xD3 become the curly quotes, and 0xF0 becomes
    // U+F8FF in the private use area.
    EXPECT_EQ(to_host("Caf\x8E \xD2q\xD3 \xF0", host_text::utf8_lf), "Caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xEF\xA3\xBF");
    // Windows-1252 has the curly quotes but not the Apple logo.
    EXPECT_EQ(to_host("Caf\x8E \xD2q\xD3 \xF0", host_text::ansi_crlf), "Caf\xE9 \x93q\x94 ?");
    EXPECT_EQ(to_host("\n", host_text::utf8_lf), "\n"); // a Mac LF stays
}

TEST(TextTranslation, HostToMacLineEnds)
{
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
        // Piece sizes down to 1 split CR LF pairs across calls. CR LF, LF and a bare CR each
        // become one Mac CR.
        EXPECT_EQ(to_mac("a\r\nb\nc\rd\r\n\r\ne", host_text::utf8_lf, piece), "a\rb\rc\rd\r\re") << piece;
        EXPECT_EQ(to_mac("a\r\nb\n\n", host_text::ansi_crlf, piece), "a\rb\r\r") << piece;
    }
}

TEST(TextTranslation, HostToMacCharacters)
{
    for (std::size_t piece : {1u, 2u, 5u, 64u}) {
        // Characters with no MacRoman form (a Cyrillic letter, an emoji) give one '?' each,
        // however many bytes they take in UTF-8.
        EXPECT_EQ(to_mac("Caf\xC3\xA9 \xE2\x84\xA2 \xD0\x96 \xF0\x9F\x98\x80!", host_text::utf8_lf, piece),
                  "Caf\x8E \xAA ? ?!")
            << piece;
        // A sequence cut off at the end becomes '?' from finish. A sequence cut off by a newline
        // becomes '?' followed by the CR.
        EXPECT_EQ(to_mac("bad \xC3", host_text::utf8_lf, piece), "bad ?") << piece;
        EXPECT_EQ(to_mac("bad \xC3\nx", host_text::utf8_lf, piece), "bad ?\rx") << piece;
        // In Windows-1252, 0xE9 (é) maps to 0x8E and 0x80, the euro sign, maps to 0xDB.
        EXPECT_EQ(to_mac("Caf\xE9 \x80", host_text::ansi_crlf, piece), "Caf\x8E \xDB") << piece;
    }
}

TEST(TextTranslation, EveryMacCharacterRoundTripsThroughUtf8)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        if (c != '\n') // a Mac LF comes back as CR
            all.push_back(char(c));
    // Every byte except LF survives Mac to UTF-8 and back, fed in pieces of 5.
    EXPECT_EQ(to_mac(to_host(all, host_text::utf8_lf), host_text::utf8_lf, 5), all);
}

// ---- MacPaint and PCX ----

std::vector<uint8_t> test_bitmap()
{
    // Solid black rows 0 to 99, pseudo-random bytes in rows 100 to 299, then stripes on odd rows.
    // A single bit is set in the last byte so the decoders must reach the very end.
    std::vector<uint8_t> b(paint::bitmap_bytes, 0);
    for (unsigned row = 0; row < paint::height_rows; ++row)
        for (unsigned col = 0; col < paint::row_bytes; ++col) {
            if (row < 100)
                b[row * paint::row_bytes + col] = 0xFF;                           // solid black
            else if (row < 300)
                b[row * paint::row_bytes + col] = uint8_t(row * 7 + col * 13);    // noise
            else if (row % 2)
                b[row * paint::row_bytes + col] = 0xAA;                           // stripes
        }
    b[paint::row_bytes * 719 + 71] = 0x01; // bottom-right pixel
    return b;
}

TEST(PaintConversion, PackBits)
{
    std::vector<uint8_t> out;
    const uint8_t row[] = {1, 1, 1, 1, 2, 3, 4, 4, 5};
    paint::pack_bits(row, sizeof row, out);
    // Four 1s become run header 0xFD (257 - 4) and the byte 1. Header 4 then starts a 5-byte
    // literal, so the pair of 4s stays inside the literal rather than becoming a run.
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFD, 1, 4, 2, 3, 4, 4, 5}));
    out.clear();
    std::vector<uint8_t> zeros(72, 0);
    paint::pack_bits(zeros.data(), zeros.size(), out);
    // A 72-byte run has header 257 - 72 = 185.
    EXPECT_EQ(out, (std::vector<uint8_t>{uint8_t(257 - 72), 0}));
    out.clear();
    std::vector<uint8_t> mixed(200);
    for (unsigned i = 0; i < mixed.size(); ++i)
        mixed[i] = uint8_t(i);
    paint::pack_bits(mixed.data(), mixed.size(), out);
    // A literal holds at most 128 bytes: header 127 plus 128 bytes, then header 71 plus 72 bytes,
    // 202 in all. The second header sits at 1 + 128 = 129.
    EXPECT_EQ(out.size(), 202u); // literals of 128 and 72
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 71);
}

TEST(PaintConversion, MacPaintRoundTrip)
{
    auto bitmap = test_bitmap();
    auto file = paint::encode_macpaint(bitmap);
    ASSERT_GT(file.size(), paint::macpaint_header_size);
    // Fed in awkward pieces.
    for (std::size_t piece : {1u, 333u, 100000u}) {
        paint::macpaint_decoder d;
        for (std::size_t at = 0; at < file.size(); at += piece)
            d.feed(file.data() + at, std::min(piece, file.size() - at));
        ASSERT_TRUE(d.complete()) << piece;
        EXPECT_EQ(d.bitmap(), bitmap) << piece;
    }
    // Cut short: not complete.
    paint::macpaint_decoder cut;
    // feed returns false while the image is still incomplete.
    EXPECT_FALSE(cut.feed(file.data(), file.size() - 10));
}

TEST(PaintConversion, PcxRoundTripAndPolarity)
{
    auto bitmap = test_bitmap();
    auto file = paint::encode_pcx(bitmap);
    ASSERT_TRUE(paint::is_monochrome_pcx(file.data()));
    // 576 pixels at one bit each make 72 bytes per line.
    EXPECT_EQ(file[paint::pcx::BytesPerLine], 72);
    // The solid black first row is all clear bits in PCX: one run of 72 zeros.
    EXPECT_EQ(file[128], 0xC0 | 63);
    EXPECT_EQ(file[129], 0x00);
    paint::pcx_decoder d;
    ASSERT_TRUE(d.start(file.data()));
    // The data after the header is fed in 1000-byte pieces.
    for (std::size_t at = paint::pcx::header_size; at < file.size(); at += 1000)
        d.feed(file.data() + at, std::min<std::size_t>(1000, file.size() - at));
    ASSERT_TRUE(d.complete());
    EXPECT_EQ(d.bitmap(), bitmap);
    // A palette with white at entry 0 flips the meaning of the bits.
    auto flipped = file;
    // Palette entry 0 is set to white and entry 1 to black. The all-zero first row then decodes to
    // 0x00 in the bitmap.
    for (int i = 0; i < 3; ++i) {
        flipped[paint::pcx::Colormap + i] = 0xFF;
        flipped[paint::pcx::Colormap + 3 + i] = 0x00;
    }
    paint::pcx_decoder f;
    ASSERT_TRUE(f.start(flipped.data()));
    f.feed(flipped.data() + 128, flipped.size() - 128);
    ASSERT_TRUE(f.complete());
    EXPECT_EQ(f.bitmap()[0], 0x00);
}

// A PCX of `width` x `height` with every pixel black, uncompressed.
std::vector<uint8_t> black_pcx(unsigned width, unsigned height, unsigned bytes_per_line)
{
    // Header fields: manufacturer 10, version 5, encoding 0 (none), 1 bit per pixel, xmax and ymax
    // little-endian as size - 1, 1 plane, and bytes per line. xmin and ymin stay 0. The all-zero
    // data is black under PCX polarity.
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 0;
    f[3] = 1;
    f[8] = uint8_t(width - 1);
    f[9] = uint8_t((width - 1) >> 8);
    f[10] = uint8_t(height - 1);
    f[11] = uint8_t((height - 1) >> 8);
    f[65] = 1;
    f[66] = uint8_t(bytes_per_line);
    f[67] = uint8_t(bytes_per_line >> 8);
    f.insert(f.end(), std::size_t(bytes_per_line) * height, 0x00);
    return f;
}

TEST(PaintConversion, PcxCroppedAndPadded)
{
    // Smaller: 20 x 10, padded with white; bits past the width stay white.
    {
        // A 20-pixel width stored in 4 bytes per line. Row 9 is the last black row and row 10 is
        // padding.
        auto f = black_pcx(20, 10, 4);
        paint::pcx_decoder d;
        ASSERT_TRUE(d.start(f.data()));
        ASSERT_TRUE(d.feed(f.data() + 128, f.size() - 128));
        const auto& b = d.bitmap();
        EXPECT_EQ(b[0], 0xFF);
        EXPECT_EQ(b[1], 0xFF);
        EXPECT_EQ(b[2], 0xF0); // pixels 16-19 black, 20-23 white
        EXPECT_EQ(b[3], 0x00);
        EXPECT_EQ(b[9 * 72], 0xFF);
        EXPECT_EQ(b[10 * 72], 0x00);
    }
    // Larger: 800 x 900, cropped to 576 x 720; rows past 720 are not needed.
    {
        // 800 pixels at 100 bytes per line. Only the first 72 bytes of each row fit, and the data
        // is cut after 720 rows, yet feed still reports completion.
        auto f = black_pcx(800, 900, 100);
        f.resize(128 + 100 * 720);
        paint::pcx_decoder d;
        ASSERT_TRUE(d.start(f.data()));
        ASSERT_TRUE(d.feed(f.data() + 128, f.size() - 128));
        for (uint8_t byte : d.bitmap())
            ASSERT_EQ(byte, 0xFF);
    }
}

TEST(PaintConversion, DamagedPcxHeaders)
{
    auto good = black_pcx(20, 10, 4);
    struct {
        unsigned offset;
        uint8_t value;
    } cases[] = {{0, 11}, {3, 8}, {65, 3}, {66, 0}, {8, 0} /* xmax 0 < xmin 5 below */};
    for (auto& c : cases) {
        auto f = good;
        // xmin 5 is set in every case, but only the xmax case depends on it.
        f[4] = 5; // xmin
        f[c.offset] = c.value;
        // Both bytes of the little-endian bytes-per-line field are cleared, so the value is 0.
        if (c.offset == 66)
            f[67] = 0;
        if (c.offset == 8)
            f[9] = 0;
        paint::pcx_decoder d;
        EXPECT_FALSE(d.start(f.data())) << c.offset;
    }
}

TEST(PaintConversion, PcxRunOfZeroTakesItsByte)
{
    auto f = black_pcx(16, 1, 2);
    // With encoding 1, a byte of 0xC0 or more is a run header whose low six bits give the count.
    f[2] = 1; // run-length coded
    f.resize(128);
    // 0xC0 0x55 repeats nothing; then two literal bytes.
    f.insert(f.end(), {0xC0, 0x55, 0x0F, 0x3C});
    paint::pcx_decoder d;
    ASSERT_TRUE(d.start(f.data()));
    ASSERT_TRUE(d.feed(f.data() + 128, f.size() - 128));
    // The literal bytes are inverted into the bitmap, because 0 means black in PCX.
    EXPECT_EQ(d.bitmap()[0], uint8_t(~0x0F));
    EXPECT_EQ(d.bitmap()[1], uint8_t(~0x3C));
}

} // namespace
