/*
 * Drives the 80 x 25 text screen through int 10h and the keyboard through int 16h. Every video
 * request goes through video_call, and every drawing routine first places the hardware cursor and
 * then writes cells at it in current_color. The logical cursor (cursor_x, cursor_y) is touched
 * only by pos_cursor, print and input. The constructor saves the caller's mode and page and
 * selects mode 3, page 0; the destructor restores them. alert_box reads back the cells it will
 * cover and writes them again after a key.
 */
#include "classes/display.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"

namespace {

namespace video {
constexpr uint8_t set_mode = 0x00;
constexpr uint8_t set_cursor_shape = 0x01;
constexpr uint8_t set_cursor_position = 0x02;
constexpr uint8_t select_page = 0x05;
constexpr uint8_t scroll_down = 0x07;
constexpr uint8_t read_cell = 0x08;
constexpr uint8_t write_cell = 0x09;
constexpr uint8_t get_mode = 0x0F;
constexpr uint8_t color_text_80x25 = 0x03;
} // namespace video

// Code page 437 line-drawing characters.
constexpr unsigned char double_horizontal = 0xCD;
constexpr unsigned char double_vertical = 0xBA;
constexpr unsigned char double_top_left = 0xC9;
constexpr unsigned char double_bottom_left = 0xC8;
constexpr unsigned char double_top_right = 0xBB;
constexpr unsigned char double_bottom_right = 0xBC;

constexpr char key_enter = 0x0D;
constexpr char key_escape = 0x1B;
constexpr char key_backspace = 0x08;

// The editor's last usable column: characters go in while the field's end
// stays left of it.
constexpr int input_right_limit = 79;

// What alert_box supports: a full screen of lines of at most 79 characters.
constexpr size_t alert_max_lines = 25;
constexpr size_t alert_max_line_length = 79;

// Segment registers go in zeroed, and r is returned by value, so a caller that needs an answer
// (get_mode, read_cell) reads it from the returned copy.
pc::registers video_call(pc::registers r)
{
    pc::segment_registers s{};
    pc::int86x(0x10, r, s);
    return r;
}

// Bit (c & 7) of byte (c >> 3): code 0x41 tests bit 1 of byte 8, so a 32-byte set covers all 256
// codes.
bool allowed_by(const unsigned char* allowed, unsigned char c)
{
    return (allowed[c >> 3] >> (c & 7)) & 1;
}

} // namespace

const unsigned char filename_filter[32] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xFF, 0x07, 0xFE, 0xFF, 0xFF, 0x97, 0xFE, 0xFF, 0xFF, 0x07,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// get_mode answers the mode in AL and the active page in BH; both are kept for the destructor
// before mode 3 replaces them.
display::display() : cursor_x(0), cursor_y(0), current_color(0), saved_mode(0), saved_page(0)
{
    pc::registers r{};
    r.h.ah = video::get_mode;
    r = video_call(r);
    saved_mode = r.h.al;
    saved_page = r.h.bh;

    r = {};
    r.h.ah = video::set_mode;
    r.h.al = video::color_text_80x25;
    video_call(r);

    r = {};
    r.h.ah = video::select_page;
    r.h.al = 0;
    video_call(r);
}

// The mode is set before the page is selected, because a mode set resets the active page to 0.
display::~display()
{
    pc::registers r{};
    r.h.ah = video::set_mode;
    r.h.al = uint8_t(saved_mode);
    video_call(r);

    r = {};
    r.h.ah = video::select_page;
    r.h.al = uint8_t(saved_page);
    video_call(r);
}

void display::move_hardware_cursor(int x, int y)
{
    pc::registers r{};
    r.h.ah = video::set_cursor_position;
    r.h.bh = 0;
    r.h.dl = uint8_t(x);
    r.h.dh = uint8_t(y);
    video_call(r);
}

// AH=09h writes `count` copies starting at the hardware cursor and does not move it. That is why
// each caller moves the cursor first, and why hline can draw a whole run in one call.
void display::put_char(unsigned char character, unsigned char attribute, unsigned count)
{
    pc::registers r{};
    r.h.ah = video::write_cell;
    r.h.al = character;
    r.h.bh = 0;
    r.h.bl = attribute;
    r.x.cx = uint16_t(count);
    video_call(r);
}

// Waits for a key; AL holds the character code and AH the scan code, and callers keep only AL.
uint16_t display::read_key()
{
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = pc::keyboard_function::read_key;
    pc::int86x(pc::keyboard_interrupt, r, s);
    return r.x.ax;
}

// Both corners are inclusive; AL=0 blanks the whole window rather than scrolling it.
void display::clear(unsigned char x1, unsigned char y1, unsigned char x2, unsigned char y2)
{
    pc::registers r{};
    r.h.ah = video::scroll_down;
    r.h.al = 0; // blank the whole window
    r.h.bh = 0; // blank cells black on black
    r.h.cl = x1;
    r.h.ch = y1;
    r.h.dl = x2;
    r.h.dh = y2;
    video_call(r);
}

void display::clear_display() { clear(0, 0, 79, 24); }

void display::pos_cursor(int x, int y)
{
    cursor_x = int16_t(x);
    cursor_y = int16_t(y);
}

void display::get_pos_cursor(int& x, int& y)
{
    x = cursor_x;
    y = cursor_y;
}

void display::print(const char* text)
{
    // No scrolling and no check of the row: past row 24 the video service
    // drops the writes.
    for (const char* p = text; *p; ++p) {
        move_hardware_cursor(cursor_x, cursor_y);
        put_char(static_cast<unsigned char>(*p), current_color, 1);
        // Column 80 wraps to column 0 of the next row.
        if (++cursor_x >= 80) {
            cursor_x = 0;
            ++cursor_y;
        }
    }
}

void display::print_at(int x, int y, const char* text)
{
    pos_cursor(x, y);
    print(text);
}

void display::set_color(unsigned char attribute) { current_color = attribute; }

void display::write_char(int x, int y, unsigned char character)
{
    move_hardware_cursor(x, y);
    put_char(character, current_color, 1);
}

// Draws x1..x2 inclusive: x1=10, x2=14 gives 5 cells. A reversed range draws nothing, so a frame
// only two columns wide gets no horizontal edge.
void display::hline(int x1, int x2, int y)
{
    if (x2 < x1)
        return;
    move_hardware_cursor(x1, y);
    put_char(double_horizontal, current_color, unsigned(x2 - x1 + 1));
}

void display::vline(int x, int y1, int y2)
{
    for (int y = y1; y <= y2; ++y) {
        move_hardware_cursor(x, y);
        put_char(double_vertical, current_color, 1);
    }
}

// The edges stop one cell short of each end, and the corners fill those four cells.
void display::frame(int x1, int y1, int x2, int y2)
{
    hline(x1 + 1, x2 - 1, y1);
    hline(x1 + 1, x2 - 1, y2);
    vline(x1, y1 + 1, y2 - 1);
    vline(x2, y1 + 1, y2 - 1);
    write_char(x1, y1, double_top_left);
    write_char(x1, y2, double_bottom_left);
    write_char(x2, y1, double_top_right);
    write_char(x2, y2, double_bottom_right);
}

// The initial text is shown and the editor continues after it. With sx=10 and "AB", len is 2, the
// blank end cell sits at column 12, and the next character goes there.
int display::input(char* buffer, const unsigned char* allowed)
{
    const int sx = cursor_x;
    const int sy = cursor_y;
    print(buffer);
    int len = int(std::strlen(buffer));
    move_hardware_cursor(sx + len, sy);
    // The blank cell marks the insertion point; the hardware cursor stays on it.
    put_char(' ', current_color, 1);

    for (;;) {
        const char c = char(read_key() & 0xFF);
        if (c == key_enter || c == key_escape) {
            if (c == key_escape)
                len = 0;
            buffer[len] = '\0';
            cursor_x = int16_t(cursor_x + len);
            return len;
        }
        if (c == key_backspace && len > 0) {
            --len;
            move_hardware_cursor(sx + len, sy);
            // The erased cell is written in attribute 0x07 (grey on black), not in current_color.
            put_char(' ', 0x07, 1);
            continue;
        }
        // The bound counts from the logical column after the initial text,
        // so initial text of n characters leaves n fewer places. It also
        // keeps len below 79, inside the caller's 80 bytes.
        const auto code = static_cast<unsigned char>(c);
        if (cursor_x + len >= input_right_limit || len >= input_right_limit || !allowed_by(allowed, code))
            continue;
        buffer[len++] = c;
        put_char(code, current_color, 1);
        move_hardware_cursor(sx + len, sy);
        put_char(' ', current_color, 1);
    }
}

int display::input_at(int x, int y, char* buffer, const unsigned char* allowed)
{
    pos_cursor(x, y);
    return input(buffer, allowed);
}

void display::alert_box(const char* message)
{
    // Split at line feeds; a trailing line feed adds no empty line.
    std::vector<std::string> lines;
    // At most 25 lines, each cut to 79 characters; p still advances by the full length, so the
    // cut-off rest of a long line is dropped.
    for (const char* p = message; *p && lines.size() < alert_max_lines;) {
        const char* end = std::strchr(p, '\n');
        size_t length = end ? size_t(end - p) : std::strlen(p);
        lines.emplace_back(p, length < alert_max_line_length ? length : alert_max_line_length);
        p += length;
        if (*p == '\n')
            ++p;
    }
    if (lines.empty())
        return;

    int longest = 0;
    for (const auto& l : lines)
        longest = std::max(longest, int(l.size()));
    // Two columns of padding on each side and a border row above and below: a longest line of 10
    // with 2 lines gives w=14 and h=4, so the box spans columns 33-47 and rows 10-14.
    const int w = longest + 4;
    const int h = int(lines.size()) + 2;
    const int x0 = 40 - w / 2;
    const int y0 = 12 - h / 2;

    // Save the (w + 1) x (h + 1) covered cells, row by row.
    const size_t cells = size_t(w + 1) * size_t(h + 1);
    // AH=08h answers the character in AL and its attribute in AH at the hardware cursor. The same
    // row-by-row order is used to write them back, so index i matches.
    std::vector<unsigned char> saved_chars(cells), saved_attrs(cells);
    size_t i = 0;
    for (int y = y0; y <= y0 + h; ++y)
        for (int x = x0; x <= x0 + w; ++x, ++i) {
            move_hardware_cursor(x, y);
            pc::registers r{};
            r.h.ah = video::read_cell;
            r.h.bh = 0;
            r = video_call(r);
            saved_chars[i] = r.h.al;
            saved_attrs[i] = r.h.ah;
        }

    frame(x0, y0, x0 + w, y0 + h);
    clear(uint8_t(x0 + 1), uint8_t(y0 + 1), uint8_t(x0 + w - 1), uint8_t(y0 + h - 1));
    for (size_t k = 0; k < lines.size(); ++k)
        print_at(x0 + w / 2 - int(lines[k].size()) / 2, y0 + 1 + int(k), lines[k].c_str());

    // Any key closes the box; its value is ignored.
    read_key();

    i = 0;
    for (int y = y0; y <= y0 + h; ++y)
        for (int x = x0; x <= x0 + w; ++x, ++i) {
            move_hardware_cursor(x, y);
            put_char(saved_chars[i], saved_attrs[i], 1);
        }
}

void display::cursor_off()
{
    // Start line 1 after end line 0: no scan line of the cursor is drawn.
    pc::registers r{};
    r.h.ah = video::set_cursor_shape;
    r.h.ch = 0x01;
    r.h.cl = 0x00;
    video_call(r);
}

void display::cursor_on()
{
    pc::registers r{};
    r.h.ah = video::set_cursor_shape;
    r.h.ch = 0x00;
    r.h.cl = 0x07;
    video_call(r);
}
