// Test helpers for the stand-in BIOS video and keyboard services: a bare
// machine with just those two services, and readers of the cell screen.
#pragma once

#include <cstdint>
#include <string>

namespace test_screen {

// Removes every service, installs int 10h and int 16h, blanks the screen and
// empties the key queue.
void fresh_video_and_keyboard();

// Text of `length` cells from (column, row) of the active page (code page
// 437 bytes, one per cell).
std::string text_at(int column, int row, int length);
// Row text with trailing blanks removed.
std::string row_text(int row);
uint8_t attribute_at(int column, int row);
uint8_t char_at(int column, int row);
// The whole screen, one line per row, trailing blanks removed (for failure
// messages).
std::string dump();
// Row of the first line that contains `text`, or -1.
int find_row(const std::string& text);

} // namespace test_screen
