// The text program: two panes, Macintosh files on the left and DOS files on
// the right, walked with the keys; Enter copies a file across, D, R, N and F
// delete, rename, make a folder and format. Everything is drawn with the
// global `screen` and everything on the Macintosh side goes through the
// global `volume`.
#pragma once

#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "transfer/fork_transfer.h"

// One entry of a pane's list.
struct list_item {
    unsigned char item_type; // item_types below
    char item_name[44];      // NUL-terminated; empty for the DOS parent entry
};
static_assert(sizeof(list_item) == 45);

namespace item_types {
constexpr unsigned char folder = 1;
constexpr unsigned char file = 2;
constexpr unsigned char parent = 3; // shown as "<..>"
} // namespace item_types

namespace panes {
constexpr int mac = 1;
constexpr int dos = 2;
} // namespace panes

constexpr int max_list_items = 200;
constexpr int pane_rows = 14;      // entries shown at a time
constexpr int scroll_step = 7;     // rows the window moves by
constexpr int max_dos_volumes = 14;

// Program globals (the transfer buffer `copy_buf` is the fork transfer's).
extern list_item mac_items[max_list_items];
extern int num_mac_items;
extern list_item dos_items[max_list_items];
extern int num_dos_items;
extern int mac_dir_depth;
extern char dos_path[144];
extern int num_dos_volumes;
extern int selection;
extern int top_macfile;
extern int top_dosfile;
extern char defaults_file[144];
extern int defaults_file_id;
extern pc::far_ptr old_dos_error;
// The pane that has the keys: panes::mac or panes::dos.
extern int current_pane;

// The program's main routine: start-up, the key loop until Escape, shut-down.
// Returns the exit code (1 when the transfer buffer can't be had).
int mac_read_main();

void display_macfiles();
void display_dosfiles();
void status(const char* message);
void get_filename(char* buffer);

// Waits for a key (BIOS int 16h): scan code high, character low.
uint16_t read_key();

// Copies across (the selected entry of the current pane).
void mac_to_pc();
void pc_to_mac();

// The management keys.
void delete_item();
void rename_item();
void new_folder();
void format_floppy();

// Disks that are only read because of what holds them (a MacBinary-wrapped
// image, a damaged DiskCopy image). refuse_change_to shows why in a message
// box and returns true when changes to the disk of `unit` are refused for
// that reason; the notes are status-line texts (empty when there is nothing
// to say) for entering such a volume and for the start.
bool refuse_change_to(unsigned unit);
std::string read_only_note(unsigned unit);
std::string damaged_images_note();

// The name a Macintosh name gets on the screen (code page 437), and a name
// typed on the screen as the Macintosh has it (MacRoman).
void mac_name_for_screen(const char* mac_name, char* out, unsigned out_size);
void screen_name_for_mac(const char* typed, char* out, unsigned out_size);

// Proposes an 8.3 DOS name for a Macintosh name: its letters and digits in
// capitals, a period after the eighth, at most 12 characters.
void propose_dos_name(const char* mac_name, char* out);
