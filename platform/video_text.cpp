#include "platform/video_text.h"

#include <algorithm>

#include "platform/interrupts.h"

namespace pc {
namespace {

namespace video_function {
constexpr uint8_t set_mode = 0x00;
constexpr uint8_t set_cursor_shape = 0x01;
constexpr uint8_t set_cursor_position = 0x02;
constexpr uint8_t get_cursor_position = 0x03;
constexpr uint8_t select_page = 0x05;
constexpr uint8_t scroll_up = 0x06;
constexpr uint8_t scroll_down = 0x07;
constexpr uint8_t read_cell = 0x08;
constexpr uint8_t write_cell = 0x09;
constexpr uint8_t teletype = 0x0E;
constexpr uint8_t get_mode = 0x0F;
} // namespace video_function

struct video_holder {
    video_state state;
    std::function<void()> hook;
};

video_holder& holder()
{
    static video_holder h;
    return h;
}

video_state& screen_state() { return holder().state; }

void changed()
{
    auto& h = holder();
    ++h.state.generation;
    if (h.hook)
        h.hook();
}

// BH selects the page for the cursor and cell functions; pages past the
// last are taken modulo the count, as the BIOS masks the page number.
unsigned page_of(const registers& r) { return r.h.bh % video_pages; }

void blank_page(text_page& page, uint8_t attribute)
{
    for (auto& c : page)
        c = text_cell{' ', attribute};
}

void set_mode(registers& r)
{
    auto& s = screen_state();
    // Bit 7 of AL keeps video memory (EGA and later); the text modes all
    // become our one 80 x 25 colour screen.
    bool keep = (r.h.al & 0x80) != 0;
    s.mode = uint8_t(r.h.al & 0x7F);
    s.active_page = 0;
    if (!keep)
        for (auto& p : s.pages)
            blank_page(p, 0x07);
    s.cursor_column.fill(0);
    s.cursor_row.fill(0);
    s.cursor_start = 0x06;
    s.cursor_end = 0x07;
    changed();
}

// AH=06h/07h: CH, CL upper left row and column; DH, DL lower right; AL lines
// to move (0 blanks the window); BH attribute of the lines brought in.
void scroll(registers& r, bool up)
{
    auto& s = screen_state();
    int top = r.h.ch, left = r.h.cl;
    int bottom = std::min<int>(r.h.dh, text_rows - 1);
    int right = std::min<int>(r.h.dl, text_columns - 1);
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    int lines = r.h.al;
    if (lines == 0 || lines > height)
        lines = height;
    text_page& page = s.pages[s.active_page];
    auto at = [&](int column, int row) -> text_cell& { return page[size_t(row) * text_columns + size_t(column)]; };
    if (up) {
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
                at(column, row) = row + lines <= bottom ? at(column, row + lines) : text_cell{' ', r.h.bh};
    } else {
        for (int row = bottom; row >= top; --row)
            for (int column = left; column <= right; ++column)
                at(column, row) = row - lines >= top ? at(column, row - lines) : text_cell{' ', r.h.bh};
    }
    changed();
}

void write_cells(registers& r)
{
    auto& s = screen_state();
    unsigned page = page_of(r);
    if (s.cursor_column[page] >= text_columns || s.cursor_row[page] >= text_rows)
        return; // the cursor is off the screen: nothing to write
    int position = s.cursor_row[page] * text_columns + s.cursor_column[page];
    // CX repeats continue along the row and onto the next rows; nothing is
    // written past the last cell of the page.
    for (unsigned i = 0; i < r.x.cx && position < text_columns * text_rows; ++i, ++position)
        s.pages[page][size_t(position)] = text_cell{r.h.al, r.h.bl};
    changed();
}

void teletype(registers& r)
{
    auto& s = screen_state();
    unsigned page = page_of(r);
    uint8_t& column = s.cursor_column[page];
    uint8_t& row = s.cursor_row[page];
    if (column >= text_columns || row >= text_rows)
        return;
    switch (r.h.al) {
    case 0x07: return; // bell
    case 0x08: if (column > 0) --column; break;
    case 0x0A: ++row; break;
    case 0x0D: column = 0; break;
    default:
        s.pages[page][size_t(row) * text_columns + column].character = r.h.al;
        ++column;
        break;
    }
    if (column >= text_columns) {
        column = 0;
        ++row;
    }
    if (row >= text_rows) {
        // Scroll the page up one line, keeping the attribute of the last line.
        auto& p = s.pages[page];
        std::copy(p.begin() + text_columns, p.end(), p.begin());
        for (int c = 0; c < text_columns; ++c)
            p[size_t((text_rows - 1) * text_columns + c)].character = ' ';
        row = text_rows - 1;
    }
    changed();
}

void video_service(registers& r, segment_registers&)
{
    auto& s = screen_state();
    switch (r.h.ah) {
    case video_function::set_mode:
        set_mode(r);
        break;
    case video_function::set_cursor_shape:
        s.cursor_start = r.h.ch;
        s.cursor_end = r.h.cl;
        changed();
        break;
    case video_function::set_cursor_position:
        // Kept as given, even off the screen: reads and writes there are
        // then cut, as the cell functions say.
        s.cursor_row[page_of(r)] = r.h.dh;
        s.cursor_column[page_of(r)] = r.h.dl;
        changed();
        break;
    case video_function::get_cursor_position:
        r.h.dh = s.cursor_row[page_of(r)];
        r.h.dl = s.cursor_column[page_of(r)];
        r.h.ch = s.cursor_start;
        r.h.cl = s.cursor_end;
        break;
    case video_function::select_page:
        s.active_page = uint8_t(r.h.al % video_pages);
        changed();
        break;
    case video_function::scroll_up:
    case video_function::scroll_down:
        scroll(r, r.h.ah == video_function::scroll_up);
        break;
    case video_function::read_cell: {
        unsigned page = page_of(r);
        int column = s.cursor_column[page], row = s.cursor_row[page];
        if (column < text_columns && row < text_rows) {
            const text_cell& c = s.pages[page][size_t(row) * text_columns + size_t(column)];
            r.h.al = c.character;
            r.h.ah = c.attribute;
        } else {
            r.x.ax = 0;
        }
        break;
    }
    case video_function::write_cell:
        write_cells(r);
        break;
    case video_function::teletype:
        teletype(r);
        break;
    case video_function::get_mode:
        r.h.al = s.mode;
        r.h.ah = text_columns;
        r.h.bh = s.active_page;
        break;
    default:
        break;
    }
}

} // namespace

const text_cell& video_state::cell(int column, int row, int page) const
{
    static const text_cell outside{0, 0};
    unsigned p = page < 0 ? active_page : unsigned(page) % video_pages;
    if (column < 0 || column >= text_columns || row < 0 || row >= text_rows)
        return outside;
    return pages[p][size_t(row) * text_columns + size_t(column)];
}

void install_video_service() { install_service(0x10, video_service); }

const video_state& video() { return screen_state(); }

void reset_video()
{
    auto& s = screen_state();
    uint64_t generation = s.generation;
    s = video_state{};
    for (auto& p : s.pages)
        blank_page(p, 0x07);
    s.generation = generation + 1;
}

void set_video_change_hook(std::function<void()> hook) { holder().hook = std::move(hook); }

std::string screen_row(int row)
{
    std::string text;
    const auto& s = screen_state();
    for (int column = 0; column < text_columns; ++column)
        text.push_back(char(s.cell(column, row).character));
    return text;
}

} // namespace pc
