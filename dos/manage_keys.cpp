// The management keys on the Macintosh pane: D deletes (after asking), R
// renames, N makes a folder (inside a volume), and F formats a diskette (on
// a diskette drive's entry of the volume list), optionally writing an empty
// Macintosh volume on it. Names are typed as Macintosh names (name_input.h).
// The same keys on the DOS pane are in host_keys.cpp.
#include <algorithm>
#include <cstring>
#include <string>

#include "classes/display.h"
#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "classes/new_volume.h"
#include "dos/mac_read.h"
#include "dos/name_input.h"
#include "dos/panes.h"
#include "platform/interrupts.h"
#include "transfer/mac_misc.h"
#include "transfer/format_words.h"
#include "transfer/room_words.h"

namespace {

constexpr unsigned char message_colour = 2;

// Diskette geometry written by the format: 80 cylinders, 2 heads, 18
// sectors of 512 bytes.
constexpr unsigned long diskette_1440k_sectors = 2880;

// A refused change: "WHAT: WHY!" when the catalog's state tells why (a full
// volume or catalog), else "WHAT!".
void status_refused(const char* what, const char* why)
{
    std::string line = what;
    if (why != nullptr)
        line += std::string(": ") + why;
    status((line + "!").c_str());
}

// Inside a volume on the Macintosh pane with a file or folder selected.
const list_item* selected_mac_item()
{
    if (mac_dir_depth == 1 || selection < 0 || selection >= num_mac_items ||
        mac_items[std::size_t(selection)].item_type == item_types::parent) {
        status("The selected item is not a Macintosh file or a Macintosh folder!");
        return nullptr;
    }
    return &mac_items[std::size_t(selection)];
}

unsigned char* path_of(std::string& name) { return mac_filename(reinterpret_cast<unsigned char*>(name.data())); }

// After a successful format: offers to write an empty Macintosh volume.
void offer_new_volume()
{
    status("Diskette formatted. Write an empty Macintosh volume on it? (Y/N)");
    char answer = char(read_key() & 0xFF);
    if (answer != 'Y' && answer != 'y') {
        status("Diskette formatted.");
        return;
    }
    std::string name = "Untitled";
    get_mac_name(name);
    if (name.empty()) {
        status("Diskette formatted.");
        return;
    }
    if (!valid_volume_name(reinterpret_cast<const unsigned char*>(name.data()), unsigned(name.size()))) {
        status("Diskette formatted. A volume name has 1 to 27 characters and no colon!");
        return;
    }
    int result = write_new_volume(volume, 0, diskette_1440k_sectors, reinterpret_cast<const unsigned char*>(name.data()),
                                  unsigned(name.size()), mac_ulong(uint32_t(volume.get_mac_time())));
    if (result != new_volume_results::ok)
        status("Diskette formatted, but the Macintosh volume could not be written!");
    else
        status("Diskette formatted with an empty Macintosh volume.");
}

// Whether an item of `name` (MacRoman) is in the current folder.
bool mac_item_exists(const std::string& name)
{
    unsigned char bytes[hfs::max_name_length + 1] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), hfs::max_name_length));
    catalog_copy found;
    return volume.find_catalog_node(volume.mac_get_dir(), bytes, found.key, found.data) == search_results::found;
}

} // namespace

void delete_item()
{
    const list_item* item = selected_mac_item();
    if (!item || refuse_change_to(volume.selected_unit(), "Delete"))
        return;
    std::string name = item->item_name;
    bool folder = item->item_type == item_types::folder;
    if (!ask_yes("Delete " + mac_name_for_screen(name) + "? (Y/N)"))
        return;
    int result = folder ? volume.mac_rmdir(path_of(name)) : volume.mac_delete(path_of(name));
    switch (result) {
    case mac_results::ok:
        display_macfiles();
        keep_selection(panes::mac);
        status(folder ? "Folder deleted." : "File deleted.");
        break;
    case mac_results::not_found: status("Delete failed: the item was not found!"); break;
    case mac_results::not_empty: status("Delete failed: the folder is not empty!"); break;
    case mac_results::read_only: status("Delete failed: the volume is read-only!"); break;
    default: status("Delete failed!"); break;
    }
}

void rename_item()
{
    const list_item* item = selected_mac_item();
    if (!item || refuse_change_to(volume.selected_unit(), "Rename"))
        return;
    std::string old_name = item->item_name;
    // The old name to edit, as the Windows program's Rename box has it.
    std::string new_name = old_name;
    get_mac_name(new_name);
    if (new_name.empty() || new_name == old_name)
        return;
    if (!valid_mac_name(new_name, hfs::max_name_length)) {
        status("Rename failed: a name has at most 31 characters and no colon!");
        return;
    }
    // mac_filename keeps its result in one buffer: take a copy of the first.
    std::string old_path = reinterpret_cast<const char*>(path_of(old_name));
    int result = volume.mac_rename(reinterpret_cast<unsigned char*>(old_path.data()), path_of(new_name));
    switch (result) {
    case mac_results::ok:
        display_macfiles();
        keep_selection(panes::mac);
        status("Renamed.");
        break;
    case mac_results::exists: status("Rename failed: an item of that name already exists!"); break;
    case mac_results::not_found: status("Rename failed: the item was not found!"); break;
    case mac_results::volume_full: status("Rename failed: the volume is full!"); break;
    case mac_results::read_only: status("Rename failed: the volume is read-only!"); break;
    default: status_refused("Rename failed", catalog_room_words(volume)); break;
    }
}

void new_folder()
{
    if (mac_dir_depth == 1) {
        status("You must be inside a Macintosh volume or folder before creating a new folder!");
        return;
    }
    if (refuse_change_to(volume.selected_unit(), "New folder"))
        return;
    std::string name;
    get_mac_name(name);
    if (name.empty())
        return;
    if (!valid_mac_name(name, hfs::max_name_length)) {
        status("New folder failed: a name has at most 31 characters and no colon!");
        return;
    }
    // mac_mkdir refuses a name in use with the result it gives a full
    // catalog: look first, to say which it is.
    if (mac_item_exists(name)) {
        status("New folder failed: an item of that name already exists!");
        return;
    }
    int result = volume.mac_mkdir(path_of(name));
    switch (result) {
    case mac_results::ok:
        display_macfiles();
        keep_selection(panes::mac);
        status("Folder created.");
        break;
    case mac_results::volume_full: status("New folder failed: the volume is full!"); break;
    case mac_results::read_only: status("New folder failed: the volume is read-only!"); break;
    default:
        // Without a full volume or catalog to blame, the cause is not known.
        if (const char* why = catalog_room_words(volume))
            status_refused("New folder failed", why);
        else
            status("New folder failed: the catalog has no room, or the volume refused it!");
        break;
    }
}

void format_floppy()
{
    if (current_pane != panes::mac || mac_dir_depth != 1) {
        screen.set_color(message_colour);
        screen.alert_box("You must select a floppy drive\nbefore selecting the format option!");
        return;
    }
    const char* name = volume.vol_name(selection);
    if (!name || name[0] == 0 || name[1] != ':') {
        screen.set_color(message_colour);
        screen.alert_box("This is not a valid device for\nformatting!");
        return;
    }
    // A diskette image the host won't let us write is told as the other
    // changes tell it, before the question; a real diskette's write-protect
    // tab shows as the format's own failure below.
    if (volume.set_volume(selection) != 0 && refuse_change_to(volume.selected_unit(), "Format"))
        return;
    status("Formatting will erase all data on this disk! Are you sure? (Y/N)");
    char answer = char(read_key() & 0xFF);
    if (answer != 'Y' && answer != 'y') {
        status("");
        return;
    }
    status("Formatting...");
    volume.set_volume(selection);
    unsigned type = 0, tracks = 0, heads = 0, sectors = 0;
    volume.get_info(type, tracks, heads, sectors);
    int result = volume.format_disk(type);
    if (result != 0) {
        status(format_failure(result).c_str());
        return;
    }
    offer_new_volume();
}
