/*
 * Draws the two list panes, their frames, the fixed help lines and the title frame's location rows
 * onto the text screen. It reads list state that other code changes: the item lists, the Macintosh
 * folder depth, the DOS path and each pane's top entry. count and top decide which entries a pane
 * shows, entry_text turns each entry into the text drawn, and draw_entry and draw_list place that
 * text by row. The Macintosh path in the title frame is a stack kept here, so callers must call
 * enter_mac_folder and leave_mac_folder as they move between folders for draw_locations to match.
 */
#include "dos/panes.h"

#include <cstdio>
#include <vector>

#include "classes/display.h"
#include "classes/hfs.h"
#include "classes/macfile.h"
#include "dos/mac_read.h"
#include "transfer/translation.h"

namespace panes {
namespace {

// Screen layout.
constexpr int first_list_row = 6;
constexpr int mac_list_column = 2;
constexpr int dos_list_column = 42;
constexpr int translation_column = 64;
constexpr int translation_row = 22;
constexpr std::size_t list_text_length = 37; // what fits between a pane's frame lines
constexpr const char* folder_suffix = " <Folder>";
// The title frame's rows under the program's name, and their width.
constexpr int mac_location_row = 2;
constexpr int dos_location_row = 3;
constexpr int location_column = 2;
constexpr std::size_t location_length = 76;
// Where a long DOS name is cut: a character no name shows at its end
// (code page 437 has no ellipsis).
constexpr char cut_mark = '~';

// The volume's name, then each folder entered (MacRoman).
std::vector<std::string>& mac_folders()
{
    // A function-local static: one stack for the whole run, built on first use.
    static std::vector<std::string> names;
    return names;
}

int volume_count() { return volume.num_volumes(); }

// `name` with `suffix` after it in at most `room` characters: a name too
// long loses its end, marked, and keeps the suffix.
std::string fitted(const std::string& name, const std::string& suffix, std::size_t room)
{
    if (name.size() + suffix.size() <= room)
        return name + suffix;
    // One character is kept back for cut_mark. For example, a 40-character name with " <Folder>"
    // (9) in 37 keeps 27 characters, giving 27 + 1 + 9 = 37. When room is no more than the suffix
    // plus one, only the mark and suffix are returned, which may exceed room.
    std::size_t keep = room > suffix.size() + 1 ? room - suffix.size() - 1 : 0;
    return name.substr(0, keep) + cut_mark + suffix;
}

// The last `room` characters of a location, marked where it was cut.
std::string tail_of(const std::string& text, std::size_t room)
{
    if (text.size() <= room)
        return text;
    // For example, a 100-character location in 76 becomes the mark plus its last 75 characters, so
    // the deepest part stays visible.
    return cut_mark + text.substr(text.size() - (room - 1));
}

} // namespace

int count(int pane)
{
    if (pane == panes::mac)
        return mac_dir_depth == 1 ? volume_count() : num_mac_items;
    return dos_path.empty() ? num_dos_volumes : num_dos_items;
}

// Returned by reference so the scrolling code can move a pane's top entry in place.
int& top(int pane) { return pane == panes::mac ? top_macfile : top_dosfile; }

std::string entry_text(int pane, int index, bool selected)
{
    if (pane == panes::mac) {
        if (mac_dir_depth == 1) {
            const char* name = volume.vol_name(index);
            return mac_name_for_screen(name ? name : ""); // volume names are not cut
        }
        const list_item& item = mac_items[std::size_t(index)];
        if (item.item_type == item_types::parent)
            return "<..>";
        std::string text = mac_name_for_screen(item.item_name);
        if (item.item_type == item_types::folder && !selected)
            text += folder_suffix;
        // A 31-character folder name loses the end of its suffix.
        if (text.size() > list_text_length)
            text.resize(list_text_length);
        return text;
    }
    if (dos_path.empty()) {
        char drive[8];
        // Index 0 gives "[-A-]" and 2 gives "[-C-]"; the 8-byte buffer holds those five characters
        // and the terminator.
        std::snprintf(drive, sizeof drive, "[-%c-]", 'A' + index);
        return drive;
    }
    const list_item& item = dos_items[std::size_t(index)];
    if (item.item_type == item_types::parent)
        return "<..>";
    // Host names run long: cut visibly, the folder mark kept.
    bool folder = item.item_type == item_types::folder && !selected;
    return fitted(item.item_name, folder ? folder_suffix : "", list_text_length);
}

void draw_entry(int pane, int index, bool selected)
{
    if (index < 0 || index >= count(pane))
        return;
    // The screen row is relative to the pane's top entry, so an entry scrolled above or below the
    // visible rows is skipped rather than drawn over the frame.
    int row = first_list_row + index - top(pane);
    if (row < first_list_row || row >= first_list_row + pane_rows)
        return;
    screen.set_color(selected ? colour::selected : colour::green);
    screen.print_at(pane == panes::mac ? mac_list_column : dos_list_column, row,
                    entry_text(pane, index, selected).c_str());
}

void draw_list(int pane)
{
    // Each cleared rectangle is the inside of its pane's frame (columns 0–39 or 40–79, rows 5–20),
    // which leaves the frame lines standing.
    if (pane == panes::mac)
        screen.clear(1, 6, 38, 19);
    else
        screen.clear(41, 6, 78, 19);
    screen.set_color(colour::green);
    int first = top(pane);
    int n = count(pane);
    for (int i = first; i < n && i < first + pane_rows; ++i)
        draw_entry(pane, i, false);
}

void draw_translation()
{
    screen.set_color(colour::light_green);
    // A translation number outside the table draws the first name instead of indexing past it.
    int t = translation >= 0 && translation < translation_count ? translation : 0;
    screen.print_at(translation_column, translation_row, padded_translation_name[t]);
}

void draw_frames(int current)
{
    // The current pane's frame is grey and the other pane's is blue.
    screen.set_color(current == panes::mac ? colour::grey : colour::blue);
    screen.frame(0, 5, 39, 20);
    screen.set_color(current == panes::dos ? colour::grey : colour::blue);
    screen.frame(40, 5, 79, 20);
    screen.set_color(colour::grey);
    screen.print_at(12, 5, "Macintosh files");
    screen.print_at(55, 5, "DOS files");
}

void draw_fixed_screen(int current)
{
    screen.set_color(colour::blue);
    screen.frame(0, 0, 79, 4);
    screen.set_color(colour::red);
    screen.print_at(23, 1, "Tarvex 3.1");
    draw_frames(current);
    screen.set_color(colour::green);
    screen.print_at(14, 21, "<Enter>=Go to Previous/Subdirectory or Transfer file");
    screen.print_at(6, 22, "D=Delete  R=Rename  F=Format  N=New Folder   Translation: ");
    // Code page 437 shows bytes 0x18, 0x19, 0x1B and 0x1A as the up, down, left and right arrows;
    // the trailing 0 ends the string.
    const char arrows[] = {'\x18', '\x19', '\x1B', '\x1A', 0};
    screen.print_at(23, 23, arrows);
    screen.print("=Select Item    <Escape>=Quit");
}

void enter_mac_folder(const std::string& name) { mac_folders().push_back(name); }

void leave_mac_folder()
{
    if (!mac_folders().empty())
        mac_folders().pop_back();
}

void leave_all_mac_folders() { mac_folders().clear(); }

void draw_locations()
{
    std::string mac = "Macintosh: ";
    // At depth 1 the volume list is shown even if the folder stack still holds names.
    if (mac_dir_depth == 1 || mac_folders().empty()) {
        mac += "the volumes";
    } else {
        std::string path;
        for (const std::string& name : mac_folders())
            path += mac_name_for_screen(name) + ":";
        mac += path;
    }
    std::string dos = "DOS: " + (dos_path.empty() ? std::string("the drives") : dos_path);
    // Both rows are cleared first, so a shorter location leaves no old text behind it.
    screen.clear(location_column, mac_location_row, location_column + location_length - 1, dos_location_row);
    screen.set_color(colour::grey);
    screen.print_at(location_column, mac_location_row, tail_of(mac, location_length).c_str());
    screen.print_at(location_column, dos_location_row, tail_of(dos, location_length).c_str());
}

} // namespace panes
