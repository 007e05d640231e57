#include "support/cell_screen.h"

#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "platform/video_text.h"

namespace test_screen {

void fresh_video_and_keyboard()
{
    // Everything is removed first, so only these two services are installed, and the key source
    // and change hook are cleared so an earlier test's callbacks stay unused.
    pc::reset_services();
    pc::install_video_service();
    pc::install_keyboard_service();
    pc::reset_video();
    pc::clear_keys();
    pc::set_key_source(nullptr);
    pc::set_video_change_hook(nullptr);
}

std::string text_at(int column, int row, int length)
{
    std::string s;
    for (int i = 0; i < length; ++i)
        s.push_back(char(pc::video().cell(column + i, row).character));
    return s;
}

std::string row_text(int row)
{
    std::string s = pc::screen_row(row);
    // NUL cells count as blank here as well as spaces.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

uint8_t attribute_at(int column, int row) { return pc::video().cell(column, row).attribute; }
uint8_t char_at(int column, int row) { return pc::video().cell(column, row).character; }

std::string dump()
{
    std::string s;
    for (int row = 0; row < pc::text_rows; ++row) {
        std::string line = row_text(row);
        // NULs inside a line become spaces so the dump prints as text.
        for (char& c : line)
            if (c == '\0')
                c = ' ';
        s += line + "\n";
    }
    return s;
}

int find_row(const std::string& text)
{
    // Rows are searched untrimmed from the top, and the first match wins.
    for (int row = 0; row < pc::text_rows; ++row)
        if (pc::screen_row(row).find(text) != std::string::npos)
            return row;
    return -1;
}

} // namespace test_screen
