// The text program's main routine: start-up, the key loop that walks both
// trees, the defaults file and the DOS critical-error handler. The panes
// themselves are drawn by panes.cpp.
#include "dos/mac_read.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "classes/display.h"
#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "dos/defaults_file.h"
#include "dos/dos_calls.h"
#include "dos/panes.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "transfer/charset.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"

std::vector<list_item> mac_items;
int num_mac_items = 0;
std::vector<list_item> dos_items;
int num_dos_items = 0;
int mac_dir_depth = 1;
std::string dos_path;
int num_dos_volumes = 0;
int selection = 0;
int top_macfile = 0;
int top_dosfile = 0;
pc::far_ptr old_dos_error;
int current_pane = panes::mac;

namespace {

using namespace panes::colour;

constexpr int status_row = 24;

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

// The DOS name of the defaults file earlier versions kept in the start
// directory; read when the settings directory has none.
constexpr const char* old_defaults_name = "\\TARVEX.INF";

// Critical-error handler state: the far address DOS calls, and whether the
// message was shown during the command in hand. A command whose DOS calls go
// on after a failure (the MacBinary II header is read field by field) would
// otherwise show the same box once for every call.
pc::far_ptr dos_error_entry{};
bool dos_error_shown = false;

// The defaults file's host path (empty: none is written), and the one in
// the start directory, as a DOS path (empty: none is read).
std::string defaults_path;
std::string old_defaults_path;

void read_defaults()
{
    translation = 0;
    if (auto saved = read_defaults_file(defaults_path)) {
        translation = *saved;
        return;
    }
    if (old_defaults_path.empty())
        return;
    int handle = open_dos_file(old_defaults_path.c_str(), dos_access::read_only);
    if (handle <= 0)
        return;
    // Read into conventional memory; a third byte shows a file that is not
    // the program's.
    int got = read_dos_file(handle, copy_buf, 3);
    close_dos_file(handle);
    if (got > 0) {
        std::string bytes(reinterpret_cast<const char*>(copy_buf), std::size_t(got));
        translation = defaults_file_value(bytes).value_or(0);
    }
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
        screen.set_color(grey);
        screen.alert_box(dos_read_error);
        screen.set_color(saved);
    }
    dos_path.clear();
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

// The name the mounted volume has (MacRoman), from its Master Directory
// Block.
std::string mounted_volume_name()
{
    const unsigned char* mdb = volume.mdb_bytes();
    unsigned length = mdb[hfs::mdb::drVN];
    if (length > hfs::max_volume_name_length)
        length = hfs::max_volume_name_length;
    return std::string(reinterpret_cast<const char*>(mdb + hfs::mdb::drVN + 1), length);
}

void enter_volume()
{
    if (volume.set_volume(selection) == 0 || volume.read_vol_info() == 0) {
        screen.set_color(grey);
        screen.alert_box(volume_not_responding);
        return;
    }
    unsigned char root[1] = {0};
    volume.mac_chdir(root);
    ++mac_dir_depth;
    panes::leave_all_mac_folders();
    panes::enter_mac_folder(mounted_volume_name());
    display_macfiles();
    selection = 0;
    std::string note = read_only_note(volume.selected_unit());
    if (!note.empty())
        status(note.c_str());
}

void enter_mac_entry()
{
    if (mac_dir_depth == 1) {
        enter_volume();
        return;
    }
    if (selection < 0 || selection >= num_mac_items)
        return;
    const list_item& item = mac_items[std::size_t(selection)];
    if (item.item_type == item_types::folder) {
        // mac_chdir lands in the root when the folder is gone: look first.
        std::string name = item.item_name;
        unsigned char* path = mac_filename(reinterpret_cast<unsigned char*>(name.data()));
        if (volume.mac_parse_pathname(path) == 0) {
            status("Unable to open the folder!");
            return;
        }
        volume.mac_chdir(path);
        ++mac_dir_depth;
        panes::enter_mac_folder(name);
        display_macfiles();
        selection = 0;
    } else if (item.item_type == item_types::parent) {
        unsigned char up[] = "::";
        volume.mac_chdir(up);
        --mac_dir_depth;
        panes::leave_mac_folder();
        display_macfiles();
        selection = 0;
    } else if (item.item_type == item_types::file) {
        if (dos_path.empty()) {
            screen.set_color(grey);
            screen.alert_box("You must select a PC directory where\nyou want this Macintosh file to\nbe copied.");
            return;
        }
        mac_to_pc();
    }
}

void enter_drive()
{
    if (selection < 0 || selection >= num_dos_volumes)
        return;
    std::string drive = std::string(1, char('A' + selection)) + ":";
    dos_path = drive;
    display_dosfiles();
    selection = 0;
    // A drive with no directory behind it (an empty diskette drive, a letter
    // nothing is mapped to) leaves the drive list as it was.
    if (dos_path.empty())
        status(("Drive " + drive + " can't be read: there is no disk in it, or no such drive!").c_str());
}

void enter_dos_entry()
{
    if (dos_path.empty()) {
        enter_drive();
        return;
    }
    if (selection < 0 || selection >= num_dos_items)
        return;
    const list_item& item = dos_items[std::size_t(selection)];
    if (item.item_type == item_types::folder) {
        // A path DOS can't take stays where it is.
        if (dos_path.size() + 1 + item.item_name.size() > pc::max_dos_path_length) {
            status("The path is too long!");
            return;
        }
        dos_path += "\\" + item.item_name;
        display_dosfiles();
        selection = 0;
    } else if (item.item_type == item_types::parent) {
        std::size_t cut = dos_path.rfind('\\');
        dos_path.resize(cut != std::string::npos && cut > 0 ? cut : 0);
        display_dosfiles();
        selection = 0;
    } else if (item.item_type == item_types::file) {
        if (mac_dir_depth == 1) {
            screen.set_color(grey);
            screen.alert_box("You must select a Macintosh volume where\nyou want this PC file to be copied to.");
            return;
        }
        pc_to_mac();
    }
}

void switch_pane(int to)
{
    if (current_pane == to)
        return;
    int from_top = panes::top(current_pane);
    current_pane = to;
    panes::draw_frames(current_pane);
    selection = selection - from_top + panes::top(to);
}

// Brings `selection` into the current pane's range and scrolls the window.
void clamp_and_scroll()
{
    int count = panes::count(current_pane);
    if (selection < 0)
        selection = 0;
    else if (selection >= count)
        selection = count - 1;
    if (selection < 0)
        selection = 0;
    int& top = panes::top(current_pane);
    if (selection < top) {
        top -= scroll_step;
        if (top < 0)
            top = 0;
        panes::draw_list(current_pane);
    } else if (selection >= top + pane_rows) {
        top += scroll_step;
        if (count - pane_rows < top)
            top = count - pane_rows;
        if (top < 0)
            top = 0;
        panes::draw_list(current_pane);
    }
}

// Draws the selected entry of the current pane; when it is not in the
// window, nothing.
void draw_selection() { panes::draw_entry(current_pane, selection, true); }

void key_loop()
{
    for (;;) {
        uint16_t key = read_key();
        uint8_t code = uint8_t(key >> 8);
        dos_error_shown = false;
        status("");
        panes::draw_entry(current_pane, selection, false);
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
            panes::draw_translation();
            break;
        case scan::enter:
            if (current_pane == panes::mac)
                enter_mac_entry();
            else
                enter_dos_entry();
            break;
        case scan::d: current_pane == panes::mac ? delete_item() : delete_dos_item(); break;
        case scan::r: current_pane == panes::mac ? rename_item() : rename_dos_item(); break;
        case scan::n: current_pane == panes::mac ? new_folder() : new_dos_folder(); break;
        case scan::f: format_floppy(); break;
        default: break;
        }
        if (moved)
            clamp_and_scroll();
        // The critical-error handler emptied dos_path: show the drive list
        // now, so the pane never shows a folder that Enter no longer means.
        if (dos_error_shown && dos_path.empty() && num_dos_items > 0) {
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

std::string mac_name_for_screen(const std::string& mac_name) { return charset::macroman_to_cp437(mac_name); }

// ---- the status line -----------------------------------------------------

void status(const char* message)
{
    screen.clear(0, status_row, 79, status_row);
    screen.set_color(grey);
    // A message longer than the row keeps its start.
    std::string text(message, std::min<std::size_t>(std::strlen(message), 80));
    screen.print_at(40 - int(text.size()) / 2, status_row, text.c_str());
}

void get_filename(std::string& name)
{
    // The editor's buffer holds at least 80 bytes, as it requires.
    char buffer[144] = {};
    std::memcpy(buffer, name.data(), std::min<std::size_t>(name.size(), 66));
    screen.clear(0, status_row, 79, status_row);
    screen.cursor_on();
    screen.set_color(grey);
    screen.print_at(2, status_row, "Filename:");
    screen.input_at(12, status_row, buffer, filename_filter);
    screen.clear(0, status_row, 79, status_row);
    screen.cursor_off();
    name = buffer;
}

bool ask_yes(const std::string& question)
{
    status(question.c_str());
    char answer = char(read_key() & 0xFF);
    status("");
    return answer == 'Y' || answer == 'y';
}

// ---- the panes ----------------------------------------------------------

void display_macfiles()
{
    top_macfile = 0;
    if (mac_dir_depth != 1) {
        mac_items.clear();
        // The walk shares the engine's search position: nothing but the
        // listing calls come between its steps.
        catalog_copy entry;
        int more = volume.mac_first_dir(entry.key, entry.data);
        while (more != listing_results::end) {
            if (entry.key && entry.data) {
                unsigned length = entry.key->bytes[hfs::catkey::name_length];
                if (length > hfs::max_name_length)
                    length = hfs::max_name_length;
                std::string name(reinterpret_cast<const char*>(entry.key->bytes + hfs::catkey::ckrCName), length);
                uint8_t type = record_type(entry);
                // In the root folder the Finder's "Desktop" file is not shown.
                bool hidden = mac_dir_depth == 2 && name == "Desktop";
                bool known = type == item_types::folder || type == item_types::file || type == item_types::parent;
                if (!hidden && known)
                    mac_items.push_back(list_item{type, std::move(name)});
            }
            entry.clear();
            more = volume.mac_next_dir(entry.key, entry.data);
        }
        // A folder that can't be listed (a damaged catalog) still gets its
        // parent entry, so the way back to the volume list stays open.
        if (mac_items.empty())
            mac_items.push_back(list_item{item_types::parent, ""});
        num_mac_items = int(mac_items.size());
    }
    panes::draw_list(panes::mac);
    panes::draw_locations();
}

void display_dosfiles()
{
    top_dosfile = 0;
    if (!dos_path.empty()) {
        dos_items.clear();
        dos_items.push_back(list_item{item_types::parent, ""});
        dos_calls::found_entry entry;
        std::string pattern = dos_path + "\\*.*";
        unsigned error = 0;
        if (!dos_calls::find_first(pattern, dos_calls::attribute::directory, entry, &error)) {
            // An empty folder (a drive's root has no "." and "..") is
            // listed as such; one that can't be read sends the pane back
            // to the drive list.
            if (error != pc::dos_error::no_more_files)
                dos_path.clear();
        } else {
            do {
                if (entry.name == "." || entry.name == ".." || entry.name.empty())
                    continue;
                bool folder = (entry.attributes & dos_calls::attribute::directory) != 0;
                dos_items.push_back(list_item{folder ? item_types::folder : item_types::file, entry.name});
            } while (dos_calls::find_next(entry));
        }
        num_dos_items = int(dos_items.size());
    }
    panes::draw_list(panes::dos);
    panes::draw_locations();
}

void keep_selection(int pane)
{
    int count = panes::count(pane);
    if (selection >= count)
        selection = count - 1;
    if (selection < 0)
        selection = 0;
    int& top = panes::top(pane);
    if (selection >= top + pane_rows)
        top = selection - pane_rows + 1;
    if (top > count - pane_rows)
        top = count - pane_rows;
    if (top < 0)
        top = 0;
    panes::draw_list(pane);
}

// ---- the program --------------------------------------------------------

namespace {

// Every run starts from the same state.
void reset_program_state()
{
    mac_items.clear();
    dos_items.clear();
    num_mac_items = num_dos_items = 0;
    mac_dir_depth = 1;
    dos_path.clear();
    selection = top_macfile = top_dosfile = 0;
    current_pane = panes::mac;
    translation = 0;
    panes::leave_all_mac_folders();
}

void release_copy_buffer()
{
    volume.free_buffer(copy_buf);
    copy_buf = nullptr;
}

// Puts the DOS pane in the directory the program started in, and selects
// its drive. false when DOS can't name that directory (deeper than function
// 47h's 64 bytes): the pane then starts at the current drive's root.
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
    dos_path = start_dir;
    num_dos_volumes = int(dos_calls::select_drive(unsigned(dos_path[0] - 'A')));
    if (num_dos_volumes > max_dos_volumes)
        num_dos_volumes = max_dos_volumes;
    return start_dir_known;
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

int mac_read_main(const std::string& defaults_file)
{
    reset_program_state();
    defaults_path = defaults_file;
    copy_buf = volume.get_buffer(copy_buf_size);
    if (!copy_buf) {
        screen.set_color(grey);
        screen.alert_box("Tarvex requires additional memory\nto operate!\n\nPress Any Key To Exit");
        return 1;
    }
    volume.get_devices();
    if (volume.num_volumes() == 0) {
        screen.set_color(grey);
        screen.alert_box("No Mac HFS volumes found!\n\nPress Any Key To Exit");
        release_copy_buffer();
        return 0;
    }
    const bool start_dir_known = enter_start_directory();
    // From a start directory DOS can't name there is no old defaults file
    // to read: it must not be looked for in another directory.
    old_defaults_path = start_dir_known ? dos_path + old_defaults_name : std::string();
    install_error_handler();

    screen.clear_display();
    screen.cursor_off();
    current_pane = panes::mac;
    panes::draw_fixed_screen(current_pane);
    read_defaults();
    panes::draw_translation();
    show_first_lists();

    key_loop();

    remove_error_handler();
    write_defaults_file(defaults_path, translation);
    release_copy_buffer();
    return 0;
}
