// The stand-in PC's BIOS video service (int 10h) over a colour text screen of
// 80 x 25 character cells, each a code page 437 character and a text
// attribute (bits 0-3 foreground, 4-6 background, 7 blink), as the CGA/EGA/VGA
// text modes keep them in video memory. Eight display pages, as mode 3 has.
//
// Functions served (AH): 00h set mode, 01h cursor shape, 02h set cursor
// position, 03h get cursor position and shape, 05h select active page,
// 06h/07h scroll window up/down, 08h read character and attribute at the
// cursor, 09h write character and attribute at the cursor CX times,
// 0Eh teletype output, 0Fh get mode.
//
// Cells outside the screen are never touched: a write that would leave it is
// cut at the last cell, a read there gives character 0 with attribute 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pc {

constexpr int text_columns = 80;
constexpr int text_rows = 25;
constexpr int video_pages = 8;

struct text_cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    friend bool operator==(const text_cell&, const text_cell&) = default;
};

using text_page = std::array<text_cell, text_columns * text_rows>;

struct video_state {
    uint8_t mode = 0x03;
    uint8_t active_page = 0;
    std::array<text_page, video_pages> pages{};
    // Cursor position per page (column, row), and the one cursor shape.
    std::array<uint8_t, video_pages> cursor_column{};
    std::array<uint8_t, video_pages> cursor_row{};
    uint8_t cursor_start = 0x06; // scan lines, as the BIOS sets them for mode 3
    uint8_t cursor_end = 0x07;
    // Bumped on every change, so a viewer can tell when to redraw.
    uint64_t generation = 0;

    // Bit 5 of the start line hides the cursor; so does a start line below
    // the end line (the CRTC then draws no scan line of it).
    bool cursor_visible() const
    {
        return (cursor_start & 0x20) == 0 && (cursor_start & 0x1F) <= (cursor_end & 0x1F);
    }
    const text_cell& cell(int column, int row, int page = -1) const;
};

// Installs the int 10h service (again after pc::reset_services()).
void install_video_service();

// The screen as the service holds it; reset_video() puts it back to power-on
// (mode 3, blank, cursor at the top left).
const video_state& video();
void reset_video();

// Called after every request that changed the screen (the terminal viewer
// uses it to show progress while the program is busy). Empty removes it.
void set_video_change_hook(std::function<void()> hook);

// Row `row` of the active page as text (characters as code page 437 bytes,
// one per cell), for tests and diagnostics.
std::string screen_row(int row);

} // namespace pc
