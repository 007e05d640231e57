// The stand-in BIOS video (int 10h) and keyboard (int 16h) services.
#include <gtest/gtest.h>

#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "platform/video_text.h"
#include "support/cell_screen.h"

namespace {

pc::registers video(uint8_t ah, uint8_t al = 0, uint8_t bh = 0, uint8_t bl = 0, uint16_t cx = 0, uint16_t dx = 0)
{
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = ah;
    r.h.al = al;
    r.h.bh = bh;
    r.h.bl = bl;
    r.x.cx = cx;
    r.x.dx = dx;
    pc::int86x(0x10, r, s);
    return r;
}
uint16_t at(int column, int row) { return uint16_t(row << 8 | column); }

class VideoService : public ::testing::Test {
protected:
    void SetUp() override { test_screen::fresh_video_and_keyboard(); }
    // Writes `text` from (column, row) one cell at a time.
    void put(int column, int row, const std::string& text, uint8_t attribute)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            video(0x02, 0, 0, 0, 0, at(column + int(i), row));
            video(0x09, uint8_t(text[i]), 0, attribute, 1);
        }
    }
};

TEST_F(VideoService, ModeAndPage)
{
    auto r = video(0x0F);
    EXPECT_EQ(r.h.al, 3);
    EXPECT_EQ(r.h.ah, 80);
    EXPECT_EQ(r.h.bh, 0);
    put(0, 0, "x", 7);
    video(0x00, 0x83); // bit 7: keep the screen
    EXPECT_EQ(test_screen::char_at(0, 0), 'x');
    video(0x00, 0x03);
    EXPECT_EQ(test_screen::char_at(0, 0), ' ');
    video(0x05, 3);
    EXPECT_EQ(video(0x0F).h.bh, 3);
}

TEST_F(VideoService, WriteRepeatsAlongRowsAndStopsAtTheEnd)
{
    video(0x02, 0, 0, 0, 0, at(78, 0));
    video(0x09, 'a', 0, 0x1F, 4);
    EXPECT_EQ(test_screen::text_at(78, 0, 2), "aa");
    EXPECT_EQ(test_screen::text_at(0, 1, 3), "aa ");
    video(0x02, 0, 0, 0, 0, at(75, 24));
    video(0x09, 'z', 0, 7, 1000); // runs off the last row: cut there
    EXPECT_EQ(test_screen::text_at(75, 24, 5), "zzzzz");
    EXPECT_EQ(test_screen::char_at(0, 0), ' ');
    // A cursor off the screen writes nothing at all.
    video(0x02, 0, 0, 0, 0, at(200, 3));
    video(0x09, 'q', 0, 7, 1);
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(test_screen::row_text(row).find('q'), std::string::npos) << row;
}

TEST_F(VideoService, ReadsCharacterAndAttribute)
{
    put(10, 5, "K", 0x4E);
    video(0x02, 0, 0, 0, 0, at(10, 5));
    auto r = video(0x08);
    EXPECT_EQ(r.h.al, 'K');
    EXPECT_EQ(r.h.ah, 0x4E);
    video(0x02, 0, 0, 0, 0, at(90, 30));
    r = video(0x08);
    EXPECT_EQ(r.x.ax, 0);
    auto pos = video(0x03);
    EXPECT_EQ(pos.h.dl, 90);
    EXPECT_EQ(pos.h.dh, 30);
}

TEST_F(VideoService, ScrollWindowUpAndDown)
{
    put(0, 0, "A", 7);
    put(0, 1, "B", 7);
    put(0, 2, "C", 7);
    put(1, 1, "outside", 7);
    // Up one line in columns 0 to 0, rows 0 to 2, new line attribute 1Fh.
    video(0x06, 1, 0x1F, 0, 0x0000, at(0, 2));
    EXPECT_EQ(test_screen::char_at(0, 0), 'B');
    EXPECT_EQ(test_screen::char_at(0, 1), 'C');
    EXPECT_EQ(test_screen::char_at(0, 2), ' ');
    EXPECT_EQ(test_screen::attribute_at(0, 2), 0x1F);
    EXPECT_EQ(test_screen::char_at(1, 1), 'o');
    // Down two lines.
    video(0x07, 2, 0x00, 0, 0x0000, at(0, 2));
    EXPECT_EQ(test_screen::char_at(0, 2), 'B');
    EXPECT_EQ(test_screen::char_at(0, 0), ' ');
    EXPECT_EQ(test_screen::attribute_at(0, 0), 0);
    // A window past the screen's edge is cut to it.
    video(0x07, 0, 0x00, 0, at(70, 20), at(200, 200));
    EXPECT_EQ(test_screen::attribute_at(79, 24), 0);
}

TEST_F(VideoService, TeletypeWrapsAndScrolls)
{
    video(0x02, 0, 0, 0, 0, at(79, 24));
    video(0x0E, 'x');
    // The last cell filled: the page moved up one line.
    EXPECT_EQ(test_screen::char_at(79, 23), 'x');
    auto pos = video(0x03);
    EXPECT_EQ(pos.h.dh, 24);
    EXPECT_EQ(pos.h.dl, 0);
}

TEST(KeyboardService, ReadPeekAndScriptedKeys)
{
    test_screen::fresh_video_and_keyboard();
    pc::push_text("Dr");
    pc::push_key(pc::bios_key::up);
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = 0x01;
    pc::int86x(0x16, r, s);
    EXPECT_EQ(r.x.flags & 0x40, 0);
    EXPECT_EQ(r.x.ax, 0x2044); // 'D' on scan code 20h
    for (uint16_t expected : {uint16_t(0x2044), uint16_t(0x1372), pc::bios_key::up}) {
        r = {};
        r.h.ah = 0x00;
        pc::int86x(0x16, r, s);
        EXPECT_EQ(r.x.ax, expected);
    }
    r = {};
    r.h.ah = 0x01;
    pc::int86x(0x16, r, s);
    EXPECT_NE(r.x.flags & 0x40, 0);
    // Nothing left: Escape, counted.
    r = {};
    r.h.ah = 0x00;
    pc::int86x(0x16, r, s);
    EXPECT_EQ(r.x.ax, pc::bios_key::escape);
    EXPECT_EQ(pc::starved_key_reads(), 1u);
}

TEST(KeyboardService, KeysForCharacters)
{
    struct {
        char c;
        uint16_t key;
    } cases[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'t', 0x1474}, {'N', 0x314E}, {'f', 0x2166}, {'1', 0x0231},
                 {'.', 0x342E}, {'\\', 0x2B5C}, {'_', 0x0C5F}, {':', 0x273A}, {' ', 0x3920}, {'\r', 0x1C0D},
                 {'\x1b', 0x011B}, {'\x01', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pc::key_for_char(c.c), c.key) << int(c.c);
}

} // namespace

namespace {

TEST(KeyboardService, FunctionF0hGivesTheCharacterAKeyTyped)
{
    test_screen::fresh_video_and_keyboard();
    auto read_f0 = [] {
        pc::registers r{};
        pc::segment_registers s{};
        r.h.ah = 0xF0;
        r.x.dx = 0xFFFF;
        pc::int86x(0x16, r, s);
        return std::pair<uint16_t, uint16_t>{r.x.ax, r.x.dx};
    };
    pc::push_key(pc::key_for_char('a'));
    pc::push_key(0x0000, U'\u0152'); // Œ: no code page 437 form, no key code
    pc::push_key(0x0082, U'\u00e9'); // é as a terminal gives it
    pc::push_key(0x0082);            // é from code page 437 alone
    pc::push_key(pc::bios_key::up);
    EXPECT_EQ(read_f0(), (std::pair<uint16_t, uint16_t>{pc::key_for_char('a'), 'a'}));
    EXPECT_EQ(read_f0(), (std::pair<uint16_t, uint16_t>{0x0000, 0x0152}));
    EXPECT_EQ(read_f0(), (std::pair<uint16_t, uint16_t>{0x0082, 0x00E9}));
    EXPECT_EQ(read_f0(), (std::pair<uint16_t, uint16_t>{0x0082, 0}));
    EXPECT_EQ(read_f0(), (std::pair<uint16_t, uint16_t>{pc::bios_key::up, 0}));
    // The ordinary read gives the same keys, the character left out.
    pc::push_key(0x0000, U'\u0152');
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = 0x00;
    pc::int86x(0x16, r, s);
    EXPECT_EQ(r.x.ax, 0x0000);
}

} // namespace
