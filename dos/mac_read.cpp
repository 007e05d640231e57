// The text program's main routine: start-up, the two panes, the key loop,
// the defaults file and the DOS critical-error handler.
#include "dos/mac_read.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "classes/display.h"
#include "classes/macfile.h"
#include "dos/dos_calls.h"
#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "transfer/charset.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"

list_item mac_items[max_list_items];
int num_mac_items = 0;
list_item dos_items[max_list_items];
int num_dos_items = 0;
int mac_dir_depth = 1;
char dos_path[144];
int num_dos_volumes = 0;
int selection = 0;
int top_macfile = 0;
int top_dosfile = 0;
char defaults_file[144];
int defaults_file_id = 0;
pc::far_ptr old_dos_error;
int current_pane = panes::mac;

namespace {

// Colours (text attributes).
namespace colour {
constexpr unsigned char blue = 1;
constexpr unsigned char green = 2;
constexpr unsigned char red = 4;
constexpr unsigned char grey = 7;
constexpr unsigned char light_green = 0x0A;
constexpr unsigned char selected = 0x20; // black on green
} // namespace colour

// Screen layout.
constexpr int first_list_row = 6;
constexpr int mac_list_column = 2;
constexpr int dos_list_column = 42;
constexpr int status_row = 24;
constexpr int translation_column = 64;
constexpr int translation_row = 22;
constexpr unsigned list_text_length = 37; // what fits between a pane's frame lines

// BIOS scan codes of the keys the loop acts on.
namespace scan {
constexpr uint8_t escape = 0x01;
constexpr uint8_t up = 0x48;
constexpr uint8_t down = 0x50;
constexpr uint8_t page_up = 0x49;
constexpr uint8_t page_down = 0x51;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t t = 0x14;
constexpr uint8_t enter = 0x1C;
constexpr uint8_t d = 0x20;
constexpr uint8_t r = 0x13;
constexpr uint8_t n = 0x31;
constexpr uint8_t f = 0x21;
} // namespace scan

const char volume_not_responding[] =
    "The selected volume is not responding.\n\nCheck to be sure there is a disk in the\n"
    "drive and if it's a 3.5\" disk that it\nis a 1.44MB HD Mac HFS disk!\n\nPress Any Key To Continue";
const char dos_read_error[] = "Error reading DOS disk. Please\ncheck your disk and try again!";

// Critical-error handler state: the far address DOS calls, and whether the
// message was shown during the command in hand. A command whose DOS calls go
// on after a failure (the MacBinary II header is read field by field) would
// otherwise show the same box once for every call.
pc::far_ptr dos_error_entry{};
bool dos_error_shown = false;

int volume_count() { return volume.num_volumes(); }

// Number of entries of the current pane's list.
int pane_count(int pane)
{
    if (pane == panes::mac)
        return mac_dir_depth == 1 ? volume_count() : num_mac_items;
    return dos_path[0] == 0 ? num_dos_volumes : num_dos_items;
}

int& pane_top(int pane) { return pane == panes::mac ? top_macfile : top_dosfile; }

// The text of entry `index` of a pane, as drawn: unselected entries carry
// " <Folder>" after a folder's name; the selected one shows only the name.
std::string entry_text(int pane, int index, bool selected)
{
    std::string text;
    if (pane == panes::mac) {
        if (mac_dir_depth == 1) {
            const char* name = volume.vol_name(index);
            char shown[64];
            mac_name_for_screen(name ? name : "", shown, sizeof shown);
            return shown; // volume names are not cut
        }
        const list_item& item = mac_items[index];
        if (item.item_type == item_types::parent) {
            text = "<..>";
        } else {
            char shown[64];
            mac_name_for_screen(item.item_name, shown, sizeof shown);
            text = shown;
            if (item.item_type == item_types::folder && !selected)
                text += " <Folder>";
        }
    } else {
        if (dos_path[0] == 0) {
            char drive[8];
            std::snprintf(drive, sizeof drive, "[-%c-]", 'A' + index);
            return drive;
        }
        const list_item& item = dos_items[index];
        if (item.item_type == item_types::parent) {
            text = "<..>";
        } else {
            text = item.item_name;
            if (item.item_type == item_types::folder && !selected)
                text += " <Folder>";
        }
    }
    // Cut to the pane's width (the DOS pane too: host names can be long).
    if (text.size() > list_text_length)
        text.resize(list_text_length);
    return text;
}

int entry_row(int pane, int index) { return first_list_row + index - pane_top(pane); }

void draw_entry(int pane, int index, bool selected)
{
    if (index < 0 || index >= pane_count(pane))
        return;
    int row = entry_row(pane, index);
    if (row < first_list_row || row >= first_list_row + pane_rows)
        return;
    screen.set_color(selected ? colour::selected : colour::green);
    screen.print_at(pane == panes::mac ? mac_list_column : dos_list_column, row,
                    entry_text(pane, index, selected).c_str());
}

void draw_list(int pane)
{
    if (pane == panes::mac)
        screen.clear(1, 6, 38, 19);
    else
        screen.clear(41, 6, 78, 19);
    screen.set_color(colour::green);
    int top = pane_top(pane);
    int count = pane_count(pane);
    for (int i = top; i < count && i < top + pane_rows; ++i)
        draw_entry(pane, i, false);
}

void draw_translation()
{
    screen.set_color(colour::light_green);
    int t = translation >= 0 && translation < translation_count ? translation : 0;
    screen.print_at(translation_column, translation_row, padded_translation_name[t]);
}

void draw_pane_frames()
{
    screen.set_color(current_pane == panes::mac ? colour::grey : colour::blue);
    screen.frame(0, 5, 39, 20);
    screen.set_color(current_pane == panes::dos ? colour::grey : colour::blue);
    screen.frame(40, 5, 79, 20);
    screen.set_color(colour::grey);
    screen.print_at(12, 5, "Macintosh files");
    screen.print_at(55, 5, "DOS files");
}

void draw_fixed_screen()
{
    screen.set_color(colour::blue);
    screen.frame(0, 0, 79, 4);
    screen.set_color(colour::red);
    screen.print_at(23, 1, "Tarvex 3.1");
    draw_pane_frames();
    screen.set_color(colour::green);
    screen.print_at(14, 21, "<Enter>=Go to Previous/Subdirectory or Transfer file");
    screen.print_at(6, 22, "D=Delete  R=Rename  F=Format  N=New Folder   Translation: ");
    const char arrows[] = {'\x18', '\x19', '\x1B', '\x1A', 0};
    screen.print_at(23, 23, arrows);
    screen.print("=Select Item    <Escape>=Quit");
}

// Brings `selection` into the current pane's range and scrolls the window.
void clamp_and_scroll()
{
    int count = pane_count(current_pane);
    if (selection < 0)
        selection = 0;
    else if (selection >= count)
        selection = count - 1;
    if (selection < 0)
        selection = 0;
    int& top = pane_top(current_pane);
    if (selection < top) {
        top -= scroll_step;
        if (top < 0)
            top = 0;
        draw_list(current_pane);
    } else if (selection >= top + pane_rows) {
        top += scroll_step;
        if (count - pane_rows < top)
            top = count - pane_rows;
        if (top < 0)
            top = 0;
        draw_list(current_pane);
    }
}

void read_defaults()
{
    translation = 0;
    if (defaults_file[0] == 0)
        return;
    defaults_file_id = open_dos_file(defaults_file, dos_access::read_only);
    if (defaults_file_id <= 0)
        return;
    // Two bytes, little-endian, read into conventional memory.
    unsigned char* buf = copy_buf;
    if (read_dos_file(defaults_file_id, buf, 2) == 2) {
        int value = int16_t(buf[0] | (buf[1] << 8));
        // Only the program writes this file; anything else is damage.
        translation = value >= 0 && value < translation_count ? value : 0;
    }
    close_dos_file(defaults_file_id);
}

void write_defaults()
{
    if (defaults_file[0] == 0)
        return;
    defaults_file_id = create_dos_file(defaults_file);
    if (defaults_file_id <= 0)
        return;
    copy_buf[0] = uint8_t(translation & 0xFF);
    copy_buf[1] = uint8_t((translation >> 8) & 0xFF);
    write_dos_file(defaults_file_id, copy_buf, 2);
    close_dos_file(defaults_file_id);
}

// The int 24h handler. DOS hands it a frame in conventional memory with the
// registers of the failing call (AX at 0: AH the error kind, AL the drive;
// DI at 2: the error code); the action code goes back in AL. It uses only
// the BIOS screen and keyboard services, through alert_box.
constexpr uint8_t critical_fail = 3;

void new_dos_error(pc::far_ptr frame)
{
    if (!dos_error_shown) {
        dos_error_shown = true;
        unsigned char saved = screen.color();
        screen.set_color(colour::grey);
        screen.alert_box(dos_read_error);
        screen.set_color(saved);
    }
    dos_path[0] = 0;
    if (uint8_t* p = pc::real_pointer(frame, 2))
        p[0] = critical_fail;
}

void install_error_handler()
{
    dos_error_shown = false;
    old_dos_error = dos_calls::get_vector(0x24);
    dos_error_entry = pc::register_far_routine(new_dos_error);
    dos_calls::set_vector(0x24, dos_error_entry);
}

void remove_error_handler()
{
    dos_calls::set_vector(0x24, old_dos_error);
    pc::unregister_far_routine(dos_error_entry);
    dos_error_entry = {};
}

void enter_mac_entry()
{
    if (mac_dir_depth == 1) {
        if (volume.set_volume(selection) == 0 || volume.read_vol_info() == 0) {
            screen.set_color(colour::grey);
            screen.alert_box(volume_not_responding);
            return;
        }
        unsigned char root[1] = {0};
        volume.mac_chdir(root);
        ++mac_dir_depth;
        display_macfiles();
        selection = 0;
        std::string note = read_only_note(volume.selected_unit());
        if (!note.empty())
            status(note.c_str());
        return;
    }
    if (selection < 0 || selection >= num_mac_items)
        return;
    list_item& item = mac_items[selection];
    if (item.item_type == item_types::folder) {
        // mac_chdir lands in the root when the folder is gone: look first.
        unsigned char* path = mac_filename(reinterpret_cast<unsigned char*>(item.item_name));
        if (volume.mac_parse_pathname(path) == 0) {
            status("Unable to open the folder!");
            return;
        }
        volume.mac_chdir(path);
        ++mac_dir_depth;
        display_macfiles();
        selection = 0;
    } else if (item.item_type == item_types::parent) {
        unsigned char up[] = "::";
        volume.mac_chdir(up);
        --mac_dir_depth;
        display_macfiles();
        selection = 0;
    } else if (item.item_type == item_types::file) {
        if (dos_path[0] == 0) {
            screen.set_color(colour::grey);
            screen.alert_box("You must select a PC directory where\nyou want this Macintosh file to\nbe copied.");
            return;
        }
        mac_to_pc();
        display_dosfiles();
    }
}

void enter_dos_entry()
{
    if (dos_path[0] == 0) {
        if (selection < 0 || selection >= num_dos_volumes)
            return;
        dos_path[0] = char('A' + selection);
        dos_path[1] = ':';
        dos_path[2] = 0;
        display_dosfiles();
        selection = 0;
        return;
    }
    if (selection < 0 || selection >= num_dos_items)
        return;
    list_item& item = dos_items[selection];
    if (item.item_type == item_types::folder) {
        std::size_t used = std::strlen(dos_path);
        // A path that would not fit stays where it is.
        if (used + 1 + std::strlen(item.item_name) >= sizeof dos_path) {
            status("The path is too long!");
            return;
        }
        std::strcat(dos_path, "\\");
        std::strcat(dos_path, item.item_name);
        display_dosfiles();
        selection = 0;
    } else if (item.item_type == item_types::parent) {
        int i = int(std::strlen(dos_path)) - 1;
        while (i > 0 && dos_path[i] != '\\')
            --i;
        dos_path[i > 0 ? i : 0] = 0;
        display_dosfiles();
        selection = 0;
    } else if (item.item_type == item_types::file) {
        if (mac_dir_depth == 1) {
            screen.set_color(colour::grey);
            screen.alert_box("You must select a Macintosh volume where\nyou want this PC file to be copied to.");
            return;
        }
        pc_to_mac();
        display_macfiles();
    }
}

void switch_pane(int to)
{
    if (current_pane == to)
        return;
    int from_top = pane_top(current_pane);
    current_pane = to;
    draw_pane_frames();
    selection = selection - from_top + pane_top(to);
}

// Draws the selected entry of the current pane; when it is not in the
// window (a list just rebuilt shorter), nothing.
void draw_selection() { draw_entry(current_pane, selection, true); }

void key_loop()
{
    for (;;) {
        uint16_t key = read_key();
        uint8_t code = uint8_t(key >> 8);
        dos_error_shown = false;
        status("");
        draw_entry(current_pane, selection, false);
        if (code == scan::escape)
            break;
        bool moved = false;
        switch (code) {
        case scan::up: --selection; moved = true; break;
        case scan::down: ++selection; moved = true; break;
        case scan::page_up: selection -= scroll_step; moved = true; break;
        case scan::page_down: selection += scroll_step; moved = true; break;
        case scan::left: switch_pane(panes::mac); moved = true; break;
        case scan::right: switch_pane(panes::dos); moved = true; break;
        case scan::t:
            translation = translation >= translation_count - 1 ? 0 : translation + 1;
            draw_translation();
            break;
        case scan::enter:
            if (current_pane == panes::mac)
                enter_mac_entry();
            else
                enter_dos_entry();
            break;
        case scan::d: delete_item(); break;
        case scan::r: rename_item(); break;
        case scan::n: new_folder(); break;
        case scan::f: format_floppy(); break;
        default: break;
        }
        if (moved)
            clamp_and_scroll();
        // The critical-error handler emptied dos_path: show the drive list
        // now, so the pane never shows a folder that Enter no longer means.
        if (dos_error_shown && dos_path[0] == 0 && num_dos_items > 0) {
            num_dos_items = 0;
            display_dosfiles();
            if (current_pane == panes::dos && selection >= num_dos_volumes)
                selection = 0;
        }
        draw_selection();
    }
}

} // namespace

// ---- keys -----------------------------------------------------------------

uint16_t read_key()
{
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = pc::keyboard_function::read_key;
    pc::int86x(pc::keyboard_interrupt, r, s);
    return r.x.ax;
}

// ---- names on the screen -------------------------------------------------

void mac_name_for_screen(const char* mac_name, char* out, unsigned out_size)
{
    if (out_size == 0)
        return;
    std::string shown = charset::macroman_to_cp437(mac_name);
    std::size_t n = shown.size() < out_size - 1 ? shown.size() : out_size - 1;
    std::memcpy(out, shown.data(), n);
    out[n] = 0;
}

void screen_name_for_mac(const char* typed, char* out, unsigned out_size)
{
    if (out_size == 0)
        return;
    std::string mac = charset::cp437_to_macroman(typed);
    std::size_t n = mac.size() < out_size - 1 ? mac.size() : out_size - 1;
    std::memcpy(out, mac.data(), n);
    out[n] = 0;
}

// ---- the panes ----------------------------------------------------------

void status(const char* message)
{
    screen.clear(0, status_row, 79, status_row);
    screen.set_color(colour::grey);
    screen.print_at(40 - int(std::strlen(message)) / 2, status_row, message);
}

void get_filename(char* buffer)
{
    screen.clear(0, status_row, 79, status_row);
    screen.cursor_on();
    screen.set_color(colour::grey);
    screen.print_at(2, status_row, "Filename:");
    screen.input_at(12, status_row, buffer, filename_filter);
    screen.clear(0, status_row, 79, status_row);
    screen.cursor_off();
}

void display_macfiles()
{
    top_macfile = 0;
    if (mac_dir_depth != 1) {
        num_mac_items = 0;
        cat_key* key = nullptr;
        unsigned char* data = nullptr;
        int more = volume.mac_first_dir(key, data);
        while (more != 0 && num_mac_items < max_list_items) {
            if (key && data) {
                list_item& item = mac_items[num_mac_items];
                unsigned length = key->bytes[hfs::catkey::name_length];
                if (length > hfs::max_name_length)
                    length = hfs::max_name_length;
                std::memcpy(item.item_name, key->bytes + hfs::catkey::ckrCName, length);
                item.item_name[length] = 0;
                uint8_t type = data[hfs::cdr::cdrType];
                // In the root folder the Finder's "Desktop" file is not shown.
                bool hidden = mac_dir_depth == 2 && std::strcmp(item.item_name, "Desktop") == 0;
                bool known = type == item_types::folder || type == item_types::file || type == item_types::parent;
                if (!hidden && known) {
                    item.item_type = type;
                    ++num_mac_items;
                }
            }
            delete key;
            delete[] data;
            key = nullptr;
            data = nullptr;
            more = num_mac_items < max_list_items ? volume.mac_next_dir(key, data) : 0;
        }
        delete key;
        delete[] data;
        // A folder that can't be listed (a damaged catalog) still gets its
        // parent entry, so the way back to the volume list stays open.
        if (num_mac_items == 0) {
            mac_items[0].item_type = item_types::parent;
            mac_items[0].item_name[0] = 0;
            num_mac_items = 1;
        }
    }
    draw_list(panes::mac);
}

void display_dosfiles()
{
    top_dosfile = 0;
    if (dos_path[0] != 0) {
        dos_items[0].item_type = item_types::parent;
        dos_items[0].item_name[0] = 0;
        num_dos_items = 1;
        dos_calls::found_entry entry;
        std::string pattern = std::string(dos_path) + "\\*.*";
        if (!dos_calls::find_first(pattern, dos_calls::attribute::directory, entry)) {
            dos_path[0] = 0; // back to the drive list
        } else {
            do {
                if (entry.name == "." || entry.name == "..")
                    continue;
                // A name that does not fit an entry is left out, never cut
                // into the name of another file.
                if (entry.name.empty() || entry.name.size() >= sizeof dos_items[0].item_name)
                    continue;
                list_item& item = dos_items[num_dos_items++];
                item.item_type = (entry.attributes & dos_calls::attribute::directory) ? item_types::folder
                                                                                       : item_types::file;
                std::memcpy(item.item_name, entry.name.c_str(), entry.name.size() + 1);
            } while (num_dos_items < max_list_items && dos_calls::find_next(entry));
        }
    }
    draw_list(panes::dos);
}

// ---- the program --------------------------------------------------------

namespace {

// Every run starts from the same state.
void reset_program_state()
{
    num_mac_items = num_dos_items = 0;
    mac_dir_depth = 1;
    dos_path[0] = 0;
    selection = top_macfile = top_dosfile = 0;
    current_pane = panes::mac;
    translation = 0;
}

void release_copy_buffer()
{
    volume.free_buffer(copy_buf);
    copy_buf = nullptr;
}

// Puts the DOS pane in the directory the program started in, and selects
// its drive. false when DOS can't name that directory (deeper than function
// 47h's 64 bytes, or longer than the pane's path): the pane then starts at
// the current drive's root.
bool enter_start_directory()
{
    std::string start_dir;
    bool start_dir_known = dos_calls::current_directory(start_dir);
    if (!start_dir_known)
        start_dir = std::string(1, char('A' + dos_calls::current_drive())) + ":\\";
    // A drive's root is kept as the letter and colon alone, as the drive list
    // makes it, so the backslashes appended later are never doubled.
    if (start_dir.size() == 3 && start_dir[2] == '\\')
        start_dir.resize(2);
    if (start_dir.size() > 140) {
        start_dir.resize(2);
        start_dir_known = false;
    }
    std::memcpy(dos_path, start_dir.c_str(), start_dir.size() + 1);
    num_dos_volumes = int(dos_calls::select_drive(unsigned(dos_path[0] - 'A')));
    if (num_dos_volumes > max_dos_volumes)
        num_dos_volumes = max_dos_volumes;
    return start_dir_known;
}

// TARVEX.INF in the start directory. From a start directory DOS can't name
// there is no defaults file (translation 0, nothing written): the file must
// not land in another directory than the one the program started in, nor
// under a path cut short that would name another file.
void name_defaults_file(bool start_dir_known)
{
    std::string defaults = std::string(dos_path) + "\\TARVEX.INF";
    if (start_dir_known && defaults.size() < sizeof defaults_file)
        std::memcpy(defaults_file, defaults.c_str(), defaults.size() + 1);
    else
        defaults_file[0] = 0;
}

// Both panes' lists, the Macintosh pane current with its first entry
// selected; a damaged DiskCopy image named on the status line.
void show_first_lists()
{
    mac_dir_depth = 1;
    current_pane = panes::mac;
    display_macfiles();
    display_dosfiles();
    selection = 0;
    draw_selection();
    std::string damaged = damaged_images_note();
    if (!damaged.empty())
        status(damaged.c_str());
}

} // namespace

int mac_read_main()
{
    reset_program_state();
    copy_buf = volume.get_buffer(copy_buf_size);
    if (!copy_buf) {
        screen.set_color(colour::grey);
        screen.alert_box("Tarvex requires additional memory\nto operate!\n\nPress Any Key To Exit");
        return 1;
    }
    volume.get_devices();
    if (volume.num_volumes() == 0) {
        screen.set_color(colour::grey);
        screen.alert_box("No Mac HFS volumes found!\n\nPress Any Key To Exit");
        release_copy_buffer();
        return 0;
    }
    const bool start_dir_known = enter_start_directory();
    install_error_handler();

    screen.clear_display();
    screen.cursor_off();
    current_pane = panes::mac;
    draw_fixed_screen();
    name_defaults_file(start_dir_known);
    read_defaults();
    draw_translation();
    show_first_lists();

    key_loop();

    remove_error_handler();
    write_defaults();
    release_copy_buffer();
    return 0;
}
