// The text screen class over the stand-in BIOS video and keyboard services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classes/display.h"
#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "platform/video_text.h"
#include "support/cell_screen.h"

using test_screen::attribute_at;
using test_screen::char_at;
using test_screen::text_at;

namespace {

// Each test gets a fresh video and keyboard state and a newly constructed display. TearDown
// destroys the display first, so its destructor restores the mode against the same machine, and
// only then clears the key source and the log.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_screen::fresh_video_and_keyboard();
        d = std::make_unique<display>();
    }
    void TearDown() override
    {
        d.reset();
        pc::set_key_source(nullptr);
        pc::set_request_logging(false);
        pc::clear_request_log();
    }
    std::unique_ptr<display> d;
};

// Fills the screen with a pattern that differs in every cell, so that any
// cell written and not put back shows.
void fill_pattern()
{
    // Each cell is written through int 10h: AH=02h moves the cursor, then AH=09h writes one
    // character with an attribute. Letters cycle with the linear index and attributes run from 1
    // to 15, so a cleared cell (a space with attribute 0) never looks like a pattern cell. For
    // example, row 1, column 0 holds 'C' with attribute 2.
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            pc::registers r{};
            pc::segment_registers s{};
            r.h.ah = 0x02;
            r.h.dl = uint8_t(column);
            r.h.dh = uint8_t(row);
            pc::int86x(0x10, r, s);
            r = {};
            r.h.ah = 0x09;
            r.h.al = uint8_t('A' + (row * 80 + column) % 26);
            r.h.bl = uint8_t(1 + (row + column) % 15);
            r.x.cx = 1;
            pc::int86x(0x10, r, s);
        }
    }
}

// Starting from mode 07h on page 2, constructing a display switches to mode 03h and page 0, and
// destroying it puts back 07h and page 2.
TEST_F(DisplayTest, ConstructorSetsColourTextModeAndDestructorRestoresTheOldOne)
{
    d.reset();
    // Start from another mode on another page, as a program started from a
    // graphics shell would find.
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = 0x00;
    r.h.al = 0x07;
    pc::int86x(0x10, r, s);
    r.h.ah = 0x05;
    r.h.al = 0x02;
    pc::int86x(0x10, r, s);

    d = std::make_unique<display>();
    EXPECT_EQ(pc::video().mode, 0x03);
    EXPECT_EQ(pc::video().active_page, 0);
    d.reset();
    EXPECT_EQ(pc::video().mode, 0x07);
    EXPECT_EQ(pc::video().active_page, 2);
}

// At column 76, "abcd" fill columns 76–79 and "efg" wraps to row 4. The logical cursor ends at
// column 3, one past the 'g' written at column 2.
TEST_F(DisplayTest, PrintWrapsAtColumn80AndMovesTheLogicalCursor)
{
    d->set_color(0x1E);
    d->print_at(76, 3, "abcdefg");
    EXPECT_EQ(text_at(76, 3, 4), "abcd");
    EXPECT_EQ(text_at(0, 4, 3), "efg");
    EXPECT_EQ(attribute_at(0, 4), 0x1E);
    int x = -1, y = -1;
    d->get_pos_cursor(x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    // Control characters are glyphs, not commands.
    d->print_at(0, 10, "\x01\x0A\x0D");
    EXPECT_EQ(char_at(0, 10), 0x01);
    EXPECT_EQ(char_at(1, 10), 0x0A);
    EXPECT_EQ(char_at(2, 10), 0x0D);
}

TEST_F(DisplayTest, PrintPastTheLastRowWritesNothingOutsideTheScreen)
{
    d->set_color(7);
    // At row 24, "xy" fit in columns 78–79. The 'z' would wrap to a row 25 that doesn't exist, so
    // it is dropped rather than wrapped to the top.
    d->print_at(78, 24, "xyz");
    EXPECT_EQ(text_at(78, 24, 2), "xy");
    EXPECT_EQ(char_at(0, 0), ' ');
}

// Until set_color is called, text is written with attribute 0.
TEST_F(DisplayTest, ColourStartsAtZeroUntilSet)
{
    EXPECT_EQ(d->color(), 0);
    d->print_at(0, 0, "a");
    EXPECT_EQ(attribute_at(0, 0), 0);
}

// write_char writes at its own coordinates and leaves the logical cursor where pos_cursor put it.
TEST_F(DisplayTest, WriteCharLeavesTheLogicalCursor)
{
    d->set_color(4);
    d->pos_cursor(10, 10);
    d->write_char(20, 20, 'Q');
    EXPECT_EQ(char_at(20, 20), 'Q');
    EXPECT_EQ(attribute_at(20, 20), 4);
    int x, y;
    d->get_pos_cursor(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
}

// hline includes both end columns, so hline(5, 5, 2) draws one cell and hline(10, 19, 3) draws
// ten.
TEST_F(DisplayTest, HlineOfOneColumnDrawsOneCharacterWithOneRequest)
{
    d->set_color(7);
    pc::set_request_logging(true);
    pc::clear_request_log();
    d->hline(5, 5, 2);
    d->hline(10, 19, 3);
    EXPECT_EQ(char_at(4, 2), ' ');
    EXPECT_EQ(char_at(5, 2), 0xCD);
    EXPECT_EQ(char_at(6, 2), ' ');
    EXPECT_EQ(text_at(10, 3, 10), std::string(10, '\xCD'));
    EXPECT_EQ(char_at(20, 3), ' ');
    // Each line: one cursor move, one write with CX = the count.
    const auto& log = pc::request_log();
    // Four requests for two lines: each line is a cursor move followed by a single AH=09h write
    // whose CX is the line's length.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].in.h.ah, 0x09);
    EXPECT_EQ(log[1].in.x.cx, 1);
    EXPECT_EQ(log[3].in.x.cx, 10);
}

// frame(10, 10, 20, 15) puts corners at its four coordinates, horizontal edges on rows 10 and 15,
// and vertical edges on columns 10 and 20. The cell at 11,11 keeps its pattern character.
TEST_F(DisplayTest, FrameDrawsEdgesAndCornersAndLeavesTheInside)
{
    fill_pattern();
    const uint8_t inside = char_at(11, 11);
    d->set_color(1);
    d->frame(10, 10, 20, 15);
    EXPECT_EQ(char_at(10, 10), 0xC9);
    EXPECT_EQ(char_at(10, 15), 0xC8);
    EXPECT_EQ(char_at(20, 10), 0xBB);
    EXPECT_EQ(char_at(20, 15), 0xBC);
    for (int x = 11; x <= 19; ++x) {
        EXPECT_EQ(char_at(x, 10), 0xCD);
        EXPECT_EQ(char_at(x, 15), 0xCD);
        EXPECT_EQ(attribute_at(x, 15), 1);
    }
    for (int y = 11; y <= 14; ++y) {
        EXPECT_EQ(char_at(10, y), 0xBA);
        EXPECT_EQ(char_at(20, y), 0xBA);
    }
    EXPECT_EQ(char_at(11, 11), inside);
}

// With the corners adjacent, there are no edge cells between them to draw, and the cells around
// the box keep their pattern.
TEST_F(DisplayTest, FrameOfTwoByTwoDrawsOnlyTheCorners)
{
    fill_pattern();
    const uint8_t left = char_at(29, 5), right = char_at(32, 5), above = char_at(30, 4), below = char_at(30, 7);
    d->set_color(7);
    d->frame(30, 5, 31, 6);
    EXPECT_EQ(char_at(30, 5), 0xC9);
    EXPECT_EQ(char_at(31, 5), 0xBB);
    EXPECT_EQ(char_at(30, 6), 0xC8);
    EXPECT_EQ(char_at(31, 6), 0xBC);
    EXPECT_EQ(char_at(29, 5), left);
    EXPECT_EQ(char_at(32, 5), right);
    EXPECT_EQ(char_at(30, 4), above);
    EXPECT_EQ(char_at(30, 7), below);
}

// clear includes both corners and writes spaces with attribute 0. Cells just outside keep their
// pattern letters, which are never spaces.
TEST_F(DisplayTest, ClearBlanksTheRectangleBlackOnBlack)
{
    fill_pattern();
    const uint8_t outside = char_at(9, 5);
    d->clear(10, 5, 20, 7);
    for (int y = 5; y <= 7; ++y)
        for (int x = 10; x <= 20; ++x) {
            EXPECT_EQ(char_at(x, y), ' ');
            EXPECT_EQ(attribute_at(x, y), 0);
        }
    EXPECT_EQ(char_at(9, 5), outside);
    EXPECT_NE(char_at(21, 7), ' ');
    EXPECT_NE(char_at(10, 8), ' ');
}

TEST_F(DisplayTest, CursorShapes)
{
    d->cursor_off();
    EXPECT_EQ(pc::video().cursor_start, 0x01);
    EXPECT_EQ(pc::video().cursor_end, 0x00);
    EXPECT_FALSE(pc::video().cursor_visible());
    d->cursor_on();
    EXPECT_EQ(pc::video().cursor_start, 0x00);
    EXPECT_EQ(pc::video().cursor_end, 0x07);
    EXPECT_TRUE(pc::video().cursor_visible());
}

TEST(FilenameFilter, AcceptsExactlyTheNameCharacters)
{
    for (int c = 0; c < 256; ++c) {
        bool expected = c == '.' || c == ':' || c == '\\' || c == '_' || (c >= '0' && c <= '9') ||
                        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // filename_filter is a 256-bit map: character c is accepted when bit c & 7 of byte c >> 3
        // is set. For example, 'A' (65) is bit 1 of byte 8.
        bool accepted = (filename_filter[c >> 3] >> (c & 7)) & 1;
        EXPECT_EQ(accepted, expected) << "code " << c;
    }
}

// --- the line editor -------------------------------------------------------

struct input_case {
    // Each case holds the buffer's starting text, the column where the field begins on row 24, the
    // keys queued in advance, and the buffer expected afterwards.
    const char* name;
    std::string initial;
    int column;
    std::vector<uint16_t> keys;
    std::string expected;
};

class InputTest : public DisplayTest, public ::testing::WithParamInterface<input_case> {};

uint16_t k(char c) { return pc::key_for_char(c); }

// The return value must equal the final text's length. All queued keys must be consumed, and no
// key read may find the queue empty, so editing ended on Enter or Escape.
TEST_P(InputTest, Edits)
{
    const auto& c = GetParam();
    char buffer[128] = {};
    std::strcpy(buffer, c.initial.c_str());
    for (auto key : c.keys)
        pc::push_key(key);
    d->set_color(7);
    int len = d->input_at(c.column, 24, buffer, filename_filter);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(len, int(c.expected.size()));
    EXPECT_EQ(pc::pending_keys(), 0u);
    EXPECT_EQ(pc::starved_key_reads(), 0u);
}

// Escape empties the buffer even when it held initial text, and Backspace on an empty field or an
// extended key changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputTest,
    ::testing::Values(
        input_case{"Typed", "", 12, {k('A'), k('b'), k('.'), k('1'), pc::bios_key::enter}, "Ab.1"},
        input_case{"KeepsInitialText", "README", 12, {pc::bios_key::enter}, "README"},
        input_case{"AppendsToInitialText", "READ", 12, {k('M'), k('E'), pc::bios_key::enter}, "README"},
        input_case{"EscapeEmptiesInitialText", "README", 12, {k('X'), pc::bios_key::escape}, ""},
        input_case{"BackspaceErases", "AB", 12, {pc::bios_key::backspace, k('C'), pc::bios_key::enter}, "AC"},
        input_case{"BackspaceOnEmptyIsIgnored", "", 12, {pc::bios_key::backspace, k('Z'), pc::bios_key::enter}, "Z"},
        input_case{"FilterRefusesBlankAndPunctuation", "", 12,
                   {k(' '), k('!'), k('*'), k('/'), k('a'), k('?'), pc::bios_key::enter}, "a"},
        input_case{"ExtendedKeysIgnored", "", 12,
                   {pc::bios_key::up, pc::bios_key::left, pc::bios_key::del, k('q'), pc::bios_key::enter}, "q"},
        // From column 70 the field ends at 79: nine characters fit.
        input_case{"StopsBeforeColumn79", "", 70,
                   {k('1'), k('2'), k('3'), k('4'), k('5'), k('6'), k('7'), k('8'), k('9'), k('X'), k('Y'),
                    pc::bios_key::enter},
                   "123456789"},
        // Initial text of 3 characters from column 70: the bound counts from
        // column 73, so 3 more fit (73 + 6 = 79).
        input_case{"InitialTextShortensTheField", "ABC", 70,
                   {k('1'), k('2'), k('3'), k('4'), k('5'), pc::bios_key::enter}, "ABC123"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, InputDrawsTheFieldAndErasesWithGreyBlank)
{
    char buffer[80] = "AB";
    d->set_color(0x1F);
    pc::push_key(k('C'));
    std::string seen_after_c;
    uint8_t attribute_after_backspace = 0;
    int reads = 0;
    // The key source runs when the queue is empty: look at the screen then.
    pc::set_key_source([&](uint16_t& key, char32_t&) {
        // The key source runs only when the queue is empty, so its first call comes right after
        // 'C' is echoed, and its second comes after Backspace.
        ++reads;
        if (reads == 1) {
            seen_after_c = text_at(12, 24, 4);
            key = pc::bios_key::backspace;
        } else if (reads == 2) {
            attribute_after_backspace = attribute_at(14, 24);
            key = pc::bios_key::enter;
        } else {
            return false;
        }
        return true;
    });
    int len = d->input_at(12, 24, buffer, filename_filter);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(seen_after_c, "ABC ");
    // The cell Backspace erased becomes a blank with attribute 0x07, not the field colour 0x1F,
    // while the blank that closes the field at column 15 keeps 0x1F.
    EXPECT_EQ(attribute_after_backspace, 0x07);
    EXPECT_EQ(attribute_at(12, 24), 0x1F);
    EXPECT_EQ(attribute_at(15, 24), 0x1F); // the field's end blank
    int x, y;
    d->get_pos_cursor(x, y);
    // Enter adds len to the logical column, which already stood past the
    // initial text.
    EXPECT_EQ(x, 12 + 2 + 2);
    // Enter adds the length (2) to a logical column that already stood at 14, past "AB", giving
    // 16.
    EXPECT_EQ(y, 24);
}

// --- message boxes -----------------------------------------------------------

TEST_F(DisplayTest, AlertBoxGeometryAndRestore)
{
    // The key source takes a snapshot of the screen while the box waits for its key. The box needs
    // w = longest line + 4, h = lines + 2, x0 = 40 − w / 2 and y0 = 12 − h / 2. For three lines of
    // width at most 1 that gives w 5, h 5, x0 38 and y0 10.
    fill_pattern();
    const pc::video_state before = pc::video();
    d->set_color(2);
    pc::video_state during;
    pc::set_key_source([&](uint16_t& key, char32_t&) {
        during = pc::video();
        key = pc::bios_key::enter;
        return true;
    });
    // Three lines: "A", empty, "B": w = 5, h = 5, x0 = 38, y0 = 10.
    d->alert_box("A\n\nB");
    auto at = [&](int x, int y) { return during.cell(x, y); };
    EXPECT_EQ(at(38, 10).character, 0xC9);
    EXPECT_EQ(at(43, 10).character, 0xBB);
    EXPECT_EQ(at(38, 15).character, 0xC8);
    EXPECT_EQ(at(43, 15).character, 0xBC);
    EXPECT_EQ(at(38, 10).attribute, 2);
    // Inside cleared black, lines centred on column x0 + w/2 = 40.
    EXPECT_EQ(at(40, 11).character, 'A');
    EXPECT_EQ(at(40, 11).attribute, 2);
    EXPECT_EQ(at(40, 12).character, ' ');
    EXPECT_EQ(at(40, 12).attribute, 0);
    EXPECT_EQ(at(40, 13).character, 'B');
    // The inside of the box, apart from the text, is cleared to attribute 0.
    EXPECT_EQ(at(39, 14).attribute, 0);
    // Nothing outside the 6 x 6 cells changed.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            if (x < 38 || x > 43 || y < 10 || y > 15) {
                ASSERT_EQ(at(x, y), before.cell(x, y)) << x << "," << y;
            }
    // Afterwards the screen is exactly as before.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(pc::video().cell(x, y), before.cell(x, y)) << x << "," << y;
    // The one key read the box made was answered by the key source, so no read went hungry.
    EXPECT_EQ(pc::starved_key_reads(), 0u);
}

// The box's corners fall at x0, y0 and x0 + w, y0 + h, so it covers w + 1 columns and h + 1 rows.
struct alert_case {
    const char* name;
    const char* message;
    int x0, y0, w, h;
};

class AlertGeometry : public DisplayTest, public ::testing::WithParamInterface<alert_case> {};

TEST_P(AlertGeometry, BoxCorners)
{
    const auto& c = GetParam();
    d->set_color(7);
    pc::video_state during;
    pc::set_key_source([&](uint16_t& key, char32_t&) {
        during = pc::video();
        key = pc::bios_key::escape;
        return true;
    });
    d->alert_box(c.message);
    EXPECT_EQ(during.cell(c.x0, c.y0).character, 0xC9);
    EXPECT_EQ(during.cell(c.x0 + c.w, c.y0 + c.h).character, 0xBC);
    // On the fixture's blank screen, the cells just left of and just right of the box stay blank.
    EXPECT_EQ(during.cell(c.x0 - 1, c.y0).character, ' ');
    EXPECT_EQ(during.cell(c.x0 + c.w + 1, c.y0 + c.h).character, ' ');
}

// The same formulas apply throughout. "Hello" gives w 9, x0 36, h 3, y0 11. "Four" gives w 8 and
// also x0 36, since 8 / 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlertGeometry,
    ::testing::Values(
        // "No Mac HFS volumes found!" (25) + "" + "Press Any Key To Exit" (21): w 29, h 5.
        alert_case{"TwoParagraphs", "No Mac HFS volumes found!\n\nPress Any Key To Exit", 26, 10, 29, 5},
        // A trailing line feed adds no line.
        alert_case{"TrailingLineFeed", "Hello\n", 36, 11, 9, 3},
        alert_case{"OneLine", "Hello", 36, 11, 9, 3},
        alert_case{"EvenWidth", "Four", 36, 11, 8, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, AlertBoxCentresEachLineOnItsOwn)
{
    d->set_color(7);
    pc::video_state during;
    pc::set_key_source([&](uint16_t& key, char32_t&) {
        during = pc::video();
        key = pc::bios_key::enter;
        return true;
    });
    // w = 10 + 4 = 14, x0 = 33, h = 4, y0 = 10; centre column 40; "abcdefghij" at 35, "xy" at 39.
    d->alert_box("abcdefghij\nxy");
    // Each line starts at 40 minus half its length, so "abcdefghij" starts at 35 and "xy" at 39.
    std::string first, second;
    for (int x = 35; x < 45; ++x)
        first.push_back(char(during.cell(x, 11).character));
    EXPECT_EQ(first, "abcdefghij");
    EXPECT_EQ(during.cell(39, 12).character, 'x');
    EXPECT_EQ(during.cell(40, 12).character, 'y');
    EXPECT_EQ(during.cell(38, 12).character, ' ');
}

TEST_F(DisplayTest, EmptyAlertShowsNothingAndReadsNoKey)
{
    pc::push_key(k('x'));
    const auto generation = pc::video().generation;
    d->alert_box("");
    EXPECT_EQ(pc::pending_keys(), 1u);
    // An unchanged generation means the video state was never written, and the queued key is still
    // pending.
    EXPECT_EQ(pc::video().generation, generation);
}

// Forty lines of 120 characters would need a box far larger than 80 by 25. The drawing must still
// stay inside the screen and be fully undone.
TEST_F(DisplayTest, OversizedAlertStaysInsideTheScreen)
{
    // Beyond what the box supports (more lines, longer lines): it must still
    // draw only on the screen and put everything back.
    fill_pattern();
    const pc::video_state before = pc::video();
    std::string message;
    for (int i = 0; i < 40; ++i)
        message += std::string(120, char('a' + i % 26)) + "\n";
    pc::push_key(pc::bios_key::enter);
    d->set_color(7);
    d->alert_box(message.c_str());
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(pc::video().cell(x, y), before.cell(x, y)) << x << "," << y;
}

// With nothing queued, the key read counts as starved and gets Escape. Escape empties even the
// initial "ABC", so input_at returns 0.
TEST_F(DisplayTest, KeyReadsWithNothingQueuedGetEscape)
{
    char buffer[80] = "ABC";
    EXPECT_EQ(d->input_at(0, 0, buffer, filename_filter), 0);
    EXPECT_EQ(pc::starved_key_reads(), 1u);
}

} // namespace
