// The management keys: D deletes, R renames, N makes a folder (on the
// Macintosh pane, inside a volume) and F formats a diskette (on a diskette
// drive's entry of the volume list), optionally writing an empty Macintosh
// volume on it.
#include <cstring>
#include <string>

#include "classes/display.h"
#include "classes/macfile.h"
#include "classes/new_volume.h"
#include "dos/mac_read.h"
#include "platform/interrupts.h"
#include "transfer/mac_misc.h"

namespace {

constexpr unsigned char message_colour = 2;

// Diskette geometry written by the format: 80 cylinders, 2 heads, 18
// sectors of 512 bytes.
constexpr unsigned long diskette_1440k_sectors = 2880;

// BIOS disk status codes a format can end with (int 13h AH=01h).
namespace bios_status {
constexpr int bad_command = 0x01;
constexpr int address_mark = 0x02;
constexpr int write_protected = 0x03;
constexpr int sector_not_found = 0x04;
constexpr int media_changed = 0x06;
constexpr int dma_overrun = 0x08;
constexpr int dma_boundary = 0x09;
constexpr int unsupported_media = 0x0C;
constexpr int crc_error = 0x10;
constexpr int controller_failure = 0x20;
constexpr int seek_failure = 0x40;
constexpr int timeout = 0x80;
} // namespace bios_status

// Inside a volume on the Macintosh pane with a file or folder selected.
const list_item* selected_mac_item(const char* what)
{
    if (current_pane != panes::mac) {
        status((std::string(what) + " works on Macintosh files and folders only!").c_str());
        return nullptr;
    }
    if (mac_dir_depth == 1 || selection < 0 || selection >= num_mac_items ||
        mac_items[selection].item_type == item_types::parent) {
        status("The selected item is not a Macintosh file or a Macintosh folder!");
        return nullptr;
    }
    return &mac_items[selection];
}

unsigned char* path_of(const char* name) { return mac_filename(reinterpret_cast<unsigned char*>(const_cast<char*>(name))); }

std::string format_failure(int status_code)
{
    switch (status_code) {
    case bios_status::write_protected: return "Format failed: the diskette is write-protected!";
    case bios_status::timeout: return "Format failed: no diskette in the drive!";
    case bios_status::media_changed: return "Format failed: the diskette was changed!";
    case bios_status::unsupported_media: return "Format failed: the drive can't format this diskette!";
    case bios_status::bad_command: return "Format failed: the drive can't format!";
    case bios_status::address_mark:
    case bios_status::sector_not_found:
    case bios_status::crc_error: return "Format failed: the diskette is damaged!";
    case bios_status::dma_overrun:
    case bios_status::dma_boundary:
    case bios_status::controller_failure:
    case bios_status::seek_failure: return "Format failed: the drive is not working!";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Format failed! (BIOS status %02Xh)", unsigned(status_code & 0xFF));
        return text;
    }
    }
}

// After a successful format: offers to write an empty Macintosh volume.
void offer_new_volume()
{
    status("Diskette formatted. Write an empty Macintosh volume on it? (Y/N)");
    char answer = char(read_key() & 0xFF);
    if (answer != 'Y' && answer != 'y') {
        status("Diskette formatted.");
        return;
    }
    char name[144] = "Untitled";
    get_filename(name);
    if (name[0] == 0) {
        status("Diskette formatted.");
        return;
    }
    char mac_name[64];
    screen_name_for_mac(name, mac_name, sizeof mac_name);
    auto length = unsigned(std::strlen(mac_name));
    if (!valid_volume_name(reinterpret_cast<const unsigned char*>(mac_name), length)) {
        status("Diskette formatted. A volume name has 1 to 27 characters and no colon!");
        return;
    }
    int result = write_new_volume(volume, 0, diskette_1440k_sectors, reinterpret_cast<const unsigned char*>(mac_name),
                                  length, mac_ulong(uint32_t(volume.get_mac_time())));
    if (result != new_volume_results::ok)
        status("Diskette formatted, but the Macintosh volume could not be written!");
    else
        status("Diskette formatted with an empty Macintosh volume.");
}

} // namespace

void delete_item()
{
    const list_item* item = selected_mac_item("Delete");
    if (!item || refuse_change_to(volume.selected_unit()))
        return;
    bool folder = item->item_type == item_types::folder;
    int result = folder ? volume.mac_rmdir(path_of(item->item_name)) : volume.mac_delete(path_of(item->item_name));
    switch (result) {
    case mac_results::ok:
        display_macfiles();
        status(folder ? "Folder deleted." : "File deleted.");
        break;
    case mac_results::not_found: status("Delete failed: the item was not found!"); break;
    case mac_results::not_empty: status("Delete failed: the folder is not empty!"); break;
    default: status("Delete failed!"); break;
    }
}

void rename_item()
{
    const list_item* item = selected_mac_item("Rename");
    if (!item || refuse_change_to(volume.selected_unit()))
        return;
    char typed[144] = "";
    get_filename(typed);
    if (typed[0] == 0)
        return;
    char new_name[64];
    screen_name_for_mac(typed, new_name, sizeof new_name);
    if (std::strlen(new_name) > hfs::max_name_length || std::strchr(new_name, ':')) {
        status("Rename failed: a name has at most 31 characters and no colon!");
        return;
    }
    // mac_filename keeps its result in one buffer: take a copy of the first.
    unsigned char old_path[48];
    std::strncpy(reinterpret_cast<char*>(old_path), reinterpret_cast<char*>(path_of(item->item_name)), sizeof old_path - 1);
    old_path[sizeof old_path - 1] = 0;
    int result = volume.mac_rename(old_path, path_of(new_name));
    switch (result) {
    case mac_results::ok:
        display_macfiles();
        status("Renamed.");
        break;
    case mac_results::exists: status("Rename failed: an item of that name already exists!"); break;
    case mac_results::not_found: status("Rename failed: the item was not found!"); break;
    case mac_results::volume_full: status("Rename failed: the volume is full!"); break;
    default: status("Rename failed!"); break;
    }
}

void new_folder()
{
    if (current_pane != panes::mac || mac_dir_depth == 1) {
        status("You must be inside a Macintosh volume or folder before creating a new folder!");
        return;
    }
    if (refuse_change_to(volume.selected_unit()))
        return;
    char typed[144] = "";
    get_filename(typed);
    if (typed[0] == 0)
        return;
    char name[64];
    screen_name_for_mac(typed, name, sizeof name);
    if (std::strlen(name) > hfs::max_name_length || std::strchr(name, ':')) {
        status("New folder failed: a name has at most 31 characters and no colon!");
        return;
    }
    int result = volume.mac_mkdir(path_of(name));
    switch (result) {
    case mac_results::ok:
        display_macfiles();
        status("Folder created.");
        break;
    case mac_results::exists: status("New folder failed: an item of that name already exists!"); break;
    case mac_results::volume_full: status("New folder failed: the volume is full!"); break;
    default: status("New folder failed!"); break;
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
    if (volume.set_volume(selection) != 0 && refuse_change_to(volume.selected_unit()))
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
