// The management keys on the DOS pane: D deletes a host file or an empty
// directory (after asking), R renames a file or directory, N makes a
// directory in the folder the pane shows. Through DOS (int 21h 41h, 3Ah,
// 56h, 39h); names are host names (blanks and punctuation allowed,
// name_input.h). The messages follow the Windows program's where it has
// them for the same situation.
#include <string>

#include "dos/dos_calls.h"
#include "dos/mac_read.h"
#include "dos/name_input.h"
#include "platform/dos.h"

namespace {

// The selected file or directory of the DOS pane; nullptr after saying
// why there is none (the drive list, the parent entry).
const list_item* selected_dos_item()
{
    if (dos_path.empty() || selection < 0 || selection >= num_dos_items ||
        dos_items[std::size_t(selection)].item_type == item_types::parent) {
        status("The selected item is not a DOS file!");
        return nullptr;
    }
    return &dos_items[std::size_t(selection)];
}

std::string path_in_pane(const std::string& name) { return dos_path + "\\" + name; }

// Whether anything of `name` is in the pane's folder (any kind, any case).
bool host_item_exists(const std::string& name)
{
    dos_calls::found_entry entry;
    uint8_t every_kind = dos_calls::attribute::directory | dos_calls::attribute::hidden | dos_calls::attribute::system;
    return dos_calls::find_first(path_in_pane(name), every_kind, entry);
}

// Whether the directory holds anything besides "." and "..".
bool directory_has_entries(const std::string& path)
{
    dos_calls::found_entry entry;
    uint8_t every_kind = dos_calls::attribute::directory | dos_calls::attribute::hidden | dos_calls::attribute::system;
    if (!dos_calls::find_first(path + "\\*.*", every_kind, entry))
        return false;
    do {
        if (entry.name != "." && entry.name != "..")
            return true;
    } while (dos_calls::find_next(entry));
    return false;
}

// The pane's folder listed again, the selection kept in place.
void relist()
{
    int kept = selection;
    display_dosfiles();
    selection = kept;
    keep_selection(panes::dos);
}

bool name_fits(const std::string& name) { return path_in_pane(name).size() <= pc::max_dos_path_length; }

} // namespace

void delete_dos_item()
{
    const list_item* item = selected_dos_item();
    if (!item)
        return;
    std::string name = item->item_name;
    bool directory = item->item_type == item_types::folder;
    if (!ask_yes("Delete " + name + "? (Y/N)"))
        return;
    std::string path = path_in_pane(name);
    if (directory && directory_has_entries(path)) {
        status("Delete failed: the directory is not empty!");
        return;
    }
    unsigned error = directory ? dos_calls::remove_directory(path) : dos_calls::delete_file(path);
    if (error == 0) {
        relist();
        status(directory ? "Directory deleted." : "File deleted.");
    } else if (error == pc::dos_error::file_not_found || error == pc::dos_error::path_not_found) {
        status("Delete failed: the item was not found!");
    } else {
        status("Delete failed: access denied!");
    }
}

void rename_dos_item()
{
    const list_item* item = selected_dos_item();
    if (!item)
        return;
    std::string old_name = item->item_name;
    std::string new_name = old_name;
    get_host_name(new_name);
    if (new_name.empty() || new_name == old_name)
        return;
    if (!name_fits(new_name)) {
        status("Rename failed: the path is too long!");
        return;
    }
    if (host_item_exists(new_name)) {
        status("Rename failed: an item of that name already exists!");
        return;
    }
    unsigned error = dos_calls::rename(path_in_pane(old_name), path_in_pane(new_name));
    if (error == 0) {
        relist();
        status("Renamed.");
    } else if (error == pc::dos_error::file_not_found) {
        status("Rename failed: the item was not found!");
    } else {
        status("Rename failed: access denied!");
    }
}

void new_dos_folder()
{
    if (dos_path.empty()) {
        status("You must be inside a DOS directory before creating a new directory!");
        return;
    }
    std::string name;
    get_host_name(name);
    if (name.empty())
        return;
    if (!name_fits(name)) {
        status("New directory failed: the path is too long!");
        return;
    }
    if (host_item_exists(name)) {
        status("New directory failed: an item of that name already exists!");
        return;
    }
    if (dos_calls::make_directory(path_in_pane(name)) != 0) {
        status("New directory failed: access denied!");
        return;
    }
    relist();
    status("Directory created.");
}
