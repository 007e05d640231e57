// The text program: two panes, Macintosh files on the left and DOS files on
// the right, walked with the keys; Enter copies a file across, D, R, N and F
// delete, rename, make a folder and format. Everything is drawn with the
// global `screen` and everything on the Macintosh side goes through the
// global `volume`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "transfer/fork_transfer.h"

// One entry of a pane's list.
struct list_item {
    unsigned char item_type; // item_types below
    std::string item_name;   // a Macintosh name (MacRoman) or a DOS name
                             // (code page 437), whole; empty for the DOS
                             // parent entry
};

namespace item_types {
constexpr unsigned char folder = 1;
constexpr unsigned char file = 2;
constexpr unsigned char parent = 3; // shown as "<..>"
} // namespace item_types

namespace panes {
constexpr int mac = 1;
constexpr int dos = 2;
} // namespace panes

constexpr int pane_rows = 14;      // entries shown at a time
constexpr int scroll_step = 7;     // rows the window moves by
constexpr int max_dos_volumes = 14;

// Program globals (the transfer buffer `copy_buf` is the fork transfer's).
// The lists hold every entry of their folder; num_*_items is their size.
extern std::vector<list_item> mac_items;
extern int num_mac_items;
extern std::vector<list_item> dos_items;
extern int num_dos_items;
extern int mac_dir_depth;
// The DOS folder the right pane lists ("C:\WORK"), empty for the drives.
extern std::string dos_path;
extern int num_dos_volumes;
extern int selection;
extern int top_macfile;
extern int top_dosfile;
extern pc::far_ptr old_dos_error;
// The pane that has the keys: panes::mac or panes::dos.
extern int current_pane;

// The program's main routine: start-up, the key loop until Escape, shut-down.
// `defaults_file` is the host path of the defaults file (see
// defaults_file.h; empty: none is written). Returns the exit code (1 when
// the transfer buffer can't be had).
int mac_read_main(const std::string& defaults_file = {});

void display_macfiles();
void display_dosfiles();
// After a list was rebuilt in place (a copy into it, a delete, a rename):
// the selection stays where it was, or on the last entry when the list got
// shorter, and the window scrolls to show it.
void keep_selection(int pane);
void status(const char* message);
// The name prompt on the status line for DOS names (code page 437): the
// caller's text is the proposal; empty afterwards when the user cancelled.
void get_filename(std::string& name);
// A yes-or-no question on the status line; true for Y or y.
bool ask_yes(const std::string& question);

// Waits for a key (BIOS int 16h): scan code high, character low.
uint16_t read_key();

// Copies across (the selected entry of the current pane).
void mac_to_pc();
void pc_to_mac();

// The management keys, on either pane.
void delete_item();
void rename_item();
void new_folder();
void format_floppy();

// The same on the DOS pane (host files and directories).
void delete_dos_item();
void rename_dos_item();
void new_dos_folder();

// Disks that are only read because of what holds them (a MacBinary-wrapped
// image, a damaged DiskCopy image). refuse_change_to shows why in a message
// box and returns true when changes to the disk of `unit` are refused for
// that reason; with `action` ("Delete"), it also refuses changes to a disk
// that can't be written at all (the host won't let us, a CD-ROM), saying
// "<action> failed: the volume is read-only!" on the status line. The notes
// are status-line texts (empty when there is nothing to say) for entering
// such a volume and for the start.
bool refuse_change_to(unsigned unit, const char* action = nullptr);
std::string read_only_note(unsigned unit);
std::string damaged_images_note();

// The name a Macintosh name gets on the screen (code page 437).
std::string mac_name_for_screen(const std::string& mac_name);
