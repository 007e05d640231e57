// The two panes of the text program: their lists, how an entry is shown,
// drawing, scrolling, and the locations in the title frame. The key loop
// (mac_read.cpp) and the commands move between folders and change the
// lists; this draws them.
#pragma once

#include <string>

namespace panes {

// Colours (text attributes).
namespace colour {
constexpr unsigned char blue = 1;
constexpr unsigned char green = 2;
constexpr unsigned char red = 4;
constexpr unsigned char grey = 7;
constexpr unsigned char light_green = 0x0A;
constexpr unsigned char selected = 0x20; // black on green
} // namespace colour

// Number of entries of a pane's list (the volumes or drives when it shows
// those), and its top entry.
int count(int pane);
int& top(int pane);

// The text of entry `index` as drawn: a folder's name followed by
// " <Folder>" (not when selected), the parent entry as "<..>", volumes by
// their display names, drives as "[-X-]"; cut to the pane's width, long
// DOS names with a '~' where they are cut.
std::string entry_text(int pane, int index, bool selected);

void draw_entry(int pane, int index, bool selected);
void draw_list(int pane);
void draw_frames(int current);
void draw_fixed_screen(int current);
void draw_translation();

// The Macintosh pane's folder path below the volume list, in MacRoman: the
// volume's name, then each folder entered.
void enter_mac_folder(const std::string& name);
void leave_mac_folder();
void leave_all_mac_folders();

// The title frame's two empty rows: where each pane is.
void draw_locations();

} // namespace panes
