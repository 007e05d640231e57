// The BinHex 4.0 codec, through the stand-in DOS file calls on files in a
// temporary directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/hfs_tools.h"
#include "support/transfer_bench.h"
#include "transfer/hqx.h"
#include "transfer/mac_misc.h"

namespace {

using bytes = std::vector<unsigned char>;

// Exercises the BinHex 4.0 coder in layers: the 6-bit character alphabet, the run-length stage
// with its 0x90 marker, the CRC, the line layout and the header. Each layer is written through DOS
// file handles to a file in the bench's temporary directory and then read back. The fixture's
// helpers test one stage at a time. encoded feeds bytes straight to the 6-bit stage,
// run_length_coded writes through the run-length stage and reads back with the 6-bit decoder
// alone, and decoded goes the other way. Each pass calls init_hqx first, since the coder keeps
// shared state in globals such as hqx_crc, hqx_column and hqx_codec.
class HqxCodec : public ::testing::Test {
protected:
    // The bench gives a DOS-style path and a host path for the same temporary file.
    transfer_bench bench;

    // Runs `write` on a new DOS file and returns the file's contents.
    template <typename Write>
    std::string written(Write write)
    {
        int h = create_dos_file(bench.dos("OUT.HQX").c_str());
        EXPECT_GT(h, 0);
        write(h);
        EXPECT_EQ(close_dos_file(h), 0);
        // The host path names the same file, so this read sees exactly what the DOS calls wrote.
        return hfs_tools::read_file(bench.host("OUT.HQX"));
    }

    // Opens a file holding `contents` for reading.
    int open_with(const std::string& contents)
    {
        hfs_tools::write_file(bench.host("IN.HQX"), contents);
        int h = open_dos_file(bench.dos("IN.HQX").c_str(), dos_access::read_only);
        EXPECT_GT(h, 0);
        return h;
    }

    // The encoding of `stream` (bytes after run-length coding) alone.
    std::string encoded(const bytes& stream)
    {
        return written([&](int h) {
            init_hqx();
            // Column 0 because no banner comes before these characters, so line breaks are counted
            // from the first one.
            hqx_column = 0;
            for (unsigned char b : stream)
                put_hqx_encoded_byte(h, b);
            // close_hqx_file ends the text, which is why every expected encoding below ends in
            // ":\n".
            close_hqx_file(h);
        });
    }

    // The bytes the run-length coder hands on for `input`, ending the
    // section (its two CRC bytes are left off).
    bytes run_length_coded(const bytes& input)
    {
        std::string text = written([&](int h) {
            init_hqx();
            hqx_column = 0;
            for (unsigned char b : input)
                put_hqx_byte(h, b);
            // Ending the section makes the coder emit a run it is still holding; three 0x41 bytes
            // only become 41 90 03 once this is called.
            write_hqx_crc(h);
            close_hqx_file(h);
        });
        int h = open_with(text);
        init_hqx();
        bytes out;
        // Decode groups until the characters run out (':' ends them).
        while (true) {
            out.push_back(static_cast<unsigned char>(get_hqx_decoded_byte(h)));
            // get_hqx_decoded_byte undoes only the 6-bit stage, so out holds the marker and count
            // bytes as written, followed by the CRC bytes. end_of_file rises only after a read
            // past the last character, so the final byte pushed is filler that the callers' prefix
            // comparison never looks at. The size bound stops the loop even if the flag never
            // rises.
            if (hqx_codec.end_of_file() || out.size() > 4 * input.size() + 16)
                break;
        }
        close_dos_file(h);
        return out;
    }

    // Decodes `stream` (given before 6-bit coding) with get_hqx_byte.
    bytes decoded(const bytes& stream, std::size_t count)
    {
        // encoded first turns the stream into characters, then get_hqx_byte undoes both stages,
        // reading exactly count bytes so no read runs past the data.
        int h = open_with(encoded(stream));
        init_hqx();
        bytes out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(static_cast<unsigned char>(get_hqx_byte(h)));
        close_dos_file(h);
        return out;
    }
};

TEST_F(HqxCodec, CrcOfAbc)
{
    init_hqx();
    for (unsigned char c : {0x61, 0x62, 0x63})
        update_hqx_crc(c);
    // Two zero bytes after the data push the last bits through the register, so hqx_crc then holds
    // the finished CRC of "abc", 0x9DD6.
    update_hqx_crc(0);
    update_hqx_crc(0);
    EXPECT_EQ(hqx_crc, 0x9DD6);
}

TEST_F(HqxCodec, Alphabet)
{
    // The 6-bit value v is written as hqx_character[v], so '!' is 0 and 'r' is 63.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hqx_character), 64),
              "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr");
    // hqx_value is the inverse table, indexed by character.
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(hqx_value[hqx_character[v]], v);
    // These whitespace bytes map to 0xFE and ':' to 0xFD, values outside the 0 to 63 range of the
    // alphabet.
    for (int c : {0x00, 0x09, 0x0A, 0x0D})
        EXPECT_EQ(hqx_value[c], 0xFE);
    EXPECT_EQ(hqx_value[':'], 0xFD);
    // Characters left out of the alphabet, such as '7', 'O' and 'W', as well as the space and
    // bytes above 0x7F, map to 0xFF; the space is not among the 0xFE characters.
    for (int c : {0x2E, 0x2F, 0x37, 0x4F, 0x57, 0x67, 0x6E, 0x73, 0x20, 0x80})
        EXPECT_EQ(hqx_value[c], 0xFF) << c;
}

TEST_F(HqxCodec, RunLengthDecoding)
{
    // A byte followed by 0x90 and a count n means that byte n times in all: 41 90 05 gives five
    // 0x41, and 41 90 01 gives just one. A count of 0 makes 0x90 itself a literal, and a run of
    // 0x90 is written as 90 00 90 n.
    struct {
        bytes stream;
        bytes out;
    } cases[] = {
        {{0x41, 0x90, 0x05}, {0x41, 0x41, 0x41, 0x41, 0x41}},
        {{0x90, 0x00}, {0x90}},
        {{0x41, 0x90, 0x01, 0x42}, {0x41, 0x42}},
        {{0x90, 0x00, 0x90, 0x03}, {0x90, 0x90, 0x90}},
        {{0x41, 0x90, 0x02, 0x42}, {0x41, 0x41, 0x42}},
    };
    for (auto& c : cases)
        EXPECT_EQ(decoded(c.stream, c.out.size()), c.out);
}

TEST_F(HqxCodec, RunLengthEncoding)
{
    // A count byte holds at most 255, so 300 bytes of 0x41 need two runs: 41 90 FF for 255, then
    // 41 90 2D for the remaining 45. A 256th byte goes out alone after the first run, and two
    // equal bytes stay literal. Each 0x90 is written as 90 00, and four of them become 90 00 90
    // 04.
    struct {
        bytes input;
        bytes stream;
    } cases[] = {
        {bytes(300, 0x41), {0x41, 0x90, 0xFF, 0x41, 0x90, 0x2D}},
        {bytes(255, 0x41), {0x41, 0x90, 0xFF}},
        {bytes(256, 0x41), {0x41, 0x90, 0xFF, 0x41}},
        {bytes(3, 0x41), {0x41, 0x90, 0x03}},
        {{0x41, 0x41}, {0x41, 0x41}},
        {{0x90}, {0x90, 0x00}},
        {{0x90, 0x90}, {0x90, 0x00, 0x90, 0x00}},
        {{0x90, 0x90, 0x90, 0x90}, {0x90, 0x00, 0x90, 0x04}},
        {{0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
    };
    for (auto& c : cases) {
        bytes got = run_length_coded(c.input);
        // got also holds the CRC bytes and a filler byte, so only its leading bytes are compared.
        ASSERT_GE(got.size(), c.stream.size());
        EXPECT_EQ(bytes(got.begin(), got.begin() + long(c.stream.size())), c.stream) << c.input.size();
    }
}

TEST_F(HqxCodec, SixBitGroupsAndFinalPartialGroup)
{
    // Three bytes make four characters of six bits each, so zero bytes give '!' and all-one bytes
    // give 'r'. A final group of one or two bytes gives two or three characters padded with zero
    // bits. For example, 0xFF alone is 111111, then 11 plus four zero bits, 110000 = 48, which is
    // '`'.
    EXPECT_EQ(encoded({0x00, 0x00, 0x00}), "!!!!:\n");
    EXPECT_EQ(encoded({0xFF, 0xFF, 0xFF}), "rrrr:\n");
    EXPECT_EQ(encoded({0x00}), "!!:\n");
    EXPECT_EQ(encoded({0x00, 0x00}), "!!!:\n");
    EXPECT_EQ(encoded({0x00, 0x00, 0x00, 0xFF}), "!!!!r`:\n");
}

TEST_F(HqxCodec, LinesOf64Characters)
{
    unsigned char name[] = "Lines";
    unsigned char type[] = "TEXT", creator[] = "ttxt";
    std::string text = written([&](int h) {
        // Consecutive bytes i * 37 differ by 37 modulo 256, so no runs form and the text spans
        // many lines.
        write_hqx_header(h, name, type, creator, 0, 3000, 0);
        for (int i = 0; i < 3000; ++i)
            put_hqx_byte(h, static_cast<unsigned char>(i * 37));
        // Two CRCs: the data fork's, then the empty resource fork's.
        write_hqx_crc(h);
        write_hqx_crc(h);
        close_hqx_file(h);
    });
    // The banner is 49 characters whose last one is the ':' that starts the encoded text, so body
    // begins with that ':' and it counts toward the first line's 64.
    ASSERT_EQ(text.substr(0, 49), std::string(hqx::banner));
    // From the ':' on: every line 64 characters, the last shorter and ending
    // in ':'.
    std::string body = text.substr(48);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < body.size();) {
        auto nl = body.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        lines.push_back(body.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_GT(lines.size(), 3u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 64u) << i;
    EXPECT_EQ(lines.back().back(), ':');
    EXPECT_EQ(text.substr(text.size() - 2), ":\n");
}

TEST_F(HqxCodec, HeaderRoundTripAndForks)
{
    unsigned char name[] = "Round trip";
    unsigned char type[] = "APPL", creator[] = "ABCD";
    // The 600 bytes of 0x90 make runs of the marker byte itself, longer than one count byte can
    // hold.
    std::string data = hfs_tools::pattern_bytes(5000, 1) + std::string(600, '\x90');
    std::string rsrc = hfs_tools::pattern_bytes(777, 2);
    std::string text = written([&](int h) {
        write_hqx_header(h, name, type, creator, 0x0100, data.size(), rsrc.size());
        for (char c : data)
            put_hqx_byte(h, static_cast<unsigned char>(c));
        write_hqx_crc(h);
        for (char c : rsrc)
            put_hqx_byte(h, static_cast<unsigned char>(c));
        write_hqx_crc(h);
        close_hqx_file(h);
    });
    EXPECT_FALSE(hqx_codec.write_failed());
    int h = open_with(text);
    unsigned char got_name[64], got_type[5], got_creator[5];
    short flags = 0;
    unsigned long dl = 0, rl = 0;
    read_hqx_header(h, got_name, got_type, got_creator, &flags, &dl, &rl);
    EXPECT_STREQ(reinterpret_cast<char*>(got_name), "Round trip");
    EXPECT_STREQ(reinterpret_cast<char*>(got_type), "APPL");
    EXPECT_STREQ(reinterpret_cast<char*>(got_creator), "ABCD");
    EXPECT_EQ(flags, 0x0100);
    EXPECT_EQ(dl, data.size());
    EXPECT_EQ(rl, rsrc.size());
    std::string d, r;
    for (std::size_t i = 0; i < dl; ++i)
        d.push_back(char(get_hqx_byte(h)));
    // check_hqx_crc reads the fork's stored CRC; -1 is the result expected when it matches.
    EXPECT_EQ(check_hqx_crc(h), -1);
    for (std::size_t i = 0; i < rl; ++i)
        r.push_back(char(get_hqx_byte(h)));
    EXPECT_EQ(check_hqx_crc(h), -1);
    EXPECT_EQ(d, data);
    EXPECT_EQ(r, rsrc);
    // The closing ':' has not been read yet, so the end-of-file flag stays down.
    EXPECT_FALSE(hqx_codec.end_of_file());
    close_dos_file(h);
}

// Adds helpers that write a file with empty forks under a chosen name and read its header back
// while guarding the name buffer.
class HqxHeader : public HqxCodec {
protected:
    struct header {
        std::string name, type, creator;
        unsigned long data_length = 0, resource_length = 0;
    };
    header read_header(const std::string& contents)
    {
        int h = open_with(contents);
        unsigned char name[80];
        // 0xEE in every byte lets the check below see any write past the 64 bytes the reader may
        // use.
        std::memset(name, 0xEE, sizeof name);
        unsigned char type[5] = {}, creator[5] = {};
        short flags = 0;
        header out;
        read_hqx_header(h, name, type, creator, &flags, &out.data_length, &out.resource_length);
        EXPECT_EQ(name[64], 0xEE); // never past the 64 bytes
        out.name = reinterpret_cast<char*>(name);
        out.type = reinterpret_cast<char*>(type);
        out.creator = reinterpret_cast<char*>(creator);
        close_dos_file(h);
        return out;
    }
    std::string file_named(const std::string& name)
    {
        std::string n = name;
        unsigned char type[] = "TEXT", creator[] = "ttxt";
        return written([&](int h) {
            // The header writer takes a non-const pointer, hence the copy n.
            write_hqx_header(h, reinterpret_cast<unsigned char*>(n.data()), type, creator, 0, 0, 0);
            write_hqx_crc(h);
            write_hqx_crc(h);
            close_hqx_file(h);
        });
    }
};

TEST_F(HqxHeader, MarkerFoundWithCrLfAndAfterOtherLines)
{
    std::string plain = file_named("Notes");
    std::string crlf;
    // The same file with every line ending turned into CR LF.
    for (char c : plain) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    std::string cases[] = {
        plain,
        crlf,
        "Path: somewhere\nSubject: notes\n(Not the marker)\n" + plain,
        "From: a\r\n\r\n(This file must be converted\r\n" + crlf,
        "\r\r" + plain.substr(1),
        // The banner macutils writes.
        "(This file must be converted; you knew that already.)\n" + plain.substr(plain.find(':')),
    };
    for (auto& c : cases)
        EXPECT_EQ(read_header(c).name, "Notes");
}

TEST_F(HqxHeader, FailuresGiveErrorName)
{
    std::string good = file_named("Notes");
    std::string damaged = good;
    damaged[60] = damaged[60] == 'A' ? 'B' : 'A'; // inside the header section
    // The reader reports each of these failures through the name field alone, so ":Error:" is the
    // one result checked.
    std::string cases[] = {
        "",
        "no marker here\nat all\n",
        " (This file must be converted with BinHex 4.0)\n:" + good.substr(49), // not at a line start
        "(This file must be converted with BinHex 4.0)\nno colon ever follows",
        good.substr(0, 60),   // ends inside the header
        damaged,
    };
    for (auto& c : cases)
        EXPECT_EQ(read_header(c).name, ":Error:") << c.size();
}

TEST_F(HqxHeader, LongNamesAreBounded)
{
    // A hand-made header whose name length byte says 100.
    std::string name(100, 'N');
    std::string text = written([&](int h) {
        std::string banner = hqx::banner;
        for (char c : banner) {
            // Each banner character goes out raw through write_dos_file, one byte at a time from
            // chbuf[3], bypassing the coder.
            unsigned char* b = &chbuf[3];
            *b = static_cast<unsigned char>(c);
            write_dos_file(h, b, 1);
        }
        init_hqx();
        // Column 1 counts the banner's closing ':' as already on the line.
        hqx_column = 1;
        // The length byte 100 is followed by 100 name bytes, a zero byte, the type and creator,
        // and ten zero bytes: two for flags and four for each fork length.
        put_hqx_byte(h, 100);
        for (char c : name)
            put_hqx_byte(h, static_cast<unsigned char>(c));
        put_hqx_byte(h, 0);
        for (char c : std::string("TEXTttxt"))
            put_hqx_byte(h, static_cast<unsigned char>(c));
        for (int i = 0; i < 10; ++i)
            put_hqx_byte(h, 0); // flags and both fork lengths
        write_hqx_crc(h);
        close_hqx_file(h);
    });
    auto hdr = read_header(text);
    // The reader keeps 63 characters plus the terminator, filling exactly 64 bytes, and still
    // finds the type and creator after the dropped name bytes.
    EXPECT_EQ(hdr.name, std::string(63, 'N'));
    EXPECT_EQ(hdr.type, "TEXT");
    EXPECT_EQ(hdr.creator, "ttxt");
}

TEST_F(HqxCodec, DecoderStopsAtEndOfFile)
{
    // Four '!' characters make one group of three zero bytes.
    int h = open_with("!!!!");
    init_hqx();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get_hqx_decoded_byte(h), 0);
    EXPECT_FALSE(hqx_codec.end_of_file());
    EXPECT_EQ(get_hqx_decoded_byte(h), 0); // past the end: taken as '!'
    EXPECT_TRUE(hqx_codec.end_of_file());
    close_dos_file(h);
}

TEST_F(HqxCodec, WriteFailureIsNoted)
{
    // A handle that is not open: every write fails.
    unsigned char name[] = "x";
    unsigned char type[] = "TEXT", creator[] = "ttxt";
    // write_failed is expected to stay set once the header's writes fail on this handle.
    write_hqx_header(19, name, type, creator, 0, 0, 0);
    EXPECT_TRUE(hqx_codec.write_failed());
}

} // namespace
