// What the management buttons change: the OK actions of Rename and New
// Folder on either side (the Macintosh side through the engine, the Windows
// side through Win32), Delete of a Macintosh file or empty folder, and
// Format of a diskette with an empty Macintosh volume written on it when
// the user wants one.
//
// Every failure is told in a "Status" box in the words the text program
// uses on its status line, and every command refills the list it may have
// changed, so the lists show what the engine and Windows report.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/new_volume.h"
#include "classes/search_copy.h"
#include "platform/byte_order.h"
#include "platform/machine.h"
#include "transfer/mac_misc.h"
#include "transfer/format_words.h"
#include "transfer/room_words.h"
#include "windows/resource.h"
#include "windows/service.h"
#include "windows/tarvex31.h"
#include "windows/usercode.h"

namespace {

// ---- names ----

// Why a name typed for the Macintosh side is refused, by command.
struct name_refusals {
    const char* too_long_or_colon;
    const char* not_macroman;
};
constexpr name_refusals rename_refusals = {
    "Rename failed: a name has at most 31 characters and no colon!",
    "Rename failed: the name has a character a Macintosh name can't hold!",
};
constexpr name_refusals newfolder_refusals = {
    "New folder failed: a name has at most 31 characters and no colon!",
    "New folder failed: the name has a character a Macintosh name can't hold!",
};

// A name typed for the Macintosh side in MacRoman, or the refusal to show.
const char* mac_name_from_field(const std::wstring& typed, std::string& mac_name, const name_refusals& refusals)
{
    if (!wide_name_to_mac(typed, mac_name))
        return refusals.not_macroman;
    if (mac_name.size() > hfs::max_name_length || mac_name.find(':') != std::string::npos)
        return refusals.too_long_or_colon;
    return nullptr;
}

// A name for the Windows side names one entry of the current directory:
// no separator (which would reach into another directory) and no "." or
// "..". Windows refuses the other characters it does not allow itself.
bool plain_windows_name(const std::wstring& name)
{
    return name.find_first_of(L"\\/") == std::wstring::npos && name != L"." && name != L"..";
}

std::wstring field_text(HWND dialog, int id)
{
    HWND field = GetDlgItem(dialog, id);
    int length = GetWindowTextLengthW(field);
    std::wstring text(std::size_t(length) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(field, text.data(), length + 1)));
    return text;
}

unsigned char* mac_path(std::string& name) { return mac_filename(reinterpret_cast<unsigned char*>(name.data())); }

// Whether an entry of the current Macintosh folder has `name` (letter case
// aside, as HFS compares names).
bool mac_name_taken(const std::string& name)
{
    unsigned char bytes[hfs::max_name_length + 1] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), hfs::max_name_length));
    catalog_copy found;
    return volume.find_catalog_node(volume.mac_get_dir(), bytes, found.key, found.data) == search_results::found;
}

// ---- failures in words ----

const char* mac_rename_failure(int result)
{
    switch (result) {
    case mac_results::exists:
        return "Rename failed: an item of that name already exists!";
    case mac_results::not_found:
        return "Rename failed: the item was not found!";
    case mac_results::volume_full:
        return "Rename failed: the volume is full!";
    case mac_results::read_only:
        return "Rename failed: the volume is read-only!";
    default:
        return "Rename failed!";
    }
}

const char* mac_mkdir_failure(int result)
{
    switch (result) {
    case mac_results::exists:
        return "New folder failed: an item of that name already exists!";
    case mac_results::volume_full:
        return "New folder failed: the volume is full!";
    case mac_results::read_only:
        return "New folder failed: the volume is read-only!";
    default:
        return "New folder failed!";
    }
}

const char* mac_delete_failure(int result)
{
    switch (result) {
    case mac_results::not_found:
        return "Delete failed: the item was not found!";
    case mac_results::not_empty:
        return "Delete failed: the folder is not empty!";
    case mac_results::read_only:
        return "Delete failed: the volume is read-only!";
    default:
        return "Delete failed!";
    }
}

// The engine refuses a new catalog record that finds no room without saying
// why: the catalog's state tells whether the volume or the catalog is full.
// With no free allocation block left the catalog file could not grow either:
// to the user, the volume is full.
std::string mac_change_failure(const char* what, const char* (*words)(int), int result)
{
    if (result == mac_results::invalid) {
        if (const char* why = catalog_room_words(volume))
            return std::string(what) + " failed: " + why + "!";
        if (get_be16(volume.mdb_bytes(), hfs::mdb::drFreeBks) == 0)
            return words(mac_results::volume_full);
    }
    return words(result);
}

// `what` is "Rename" or "New folder".
std::string dos_failure(const char* what, int error)
{
    const char* reason = nullptr;
    switch (error) {
    case dos_errors::file_exists:
        reason = "an item of that name already exists";
        break;
    case dos_errors::file_not_found:
    case dos_errors::path_not_found:
        reason = "the item was not found";
        break;
    case dos_errors::access_denied:
        reason = "access denied";
        break;
    case dos_errors::write_protected:
        reason = "the disk is write-protected";
        break;
    case dos_errors::sharing_violation:
        reason = "the file is in use";
        break;
    case dos_errors::disk_full:
        reason = "the disk is full";
        break;
    case dos_errors::invalid_name:
        reason = "Windows does not allow that name";
        break;
    default:
        return std::string(what) + " failed!";
    }
    return std::string(what) + " failed: " + reason + "!";
}

// The DOS error for the thread's last Win32 error. Win32 keeps the DOS
// codes for the conditions both have; a name already taken is DOS's 50h.
int dos_error_of_last_error()
{
    DWORD error = GetLastError();
    switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return dos_errors::file_exists;
    case ERROR_DISK_FULL:
    case ERROR_INVALID_NAME:
        return int(error);
    default:
        return error > 0 && error < dos_errors::file_exists ? int(error) : dos_errors::access_denied;
    }
}

// ---- Format ----

constexpr char format_not_here[] = "You must select a floppy drive before selecting the format option!";
constexpr char format_not_diskette[] = "This is not a valid device for formatting!";
constexpr char formatting_status[] = "Formatting...";
constexpr char offer_volume[] = "Diskette formatted. Write an empty Macintosh volume on it?";
constexpr char bad_volume_name[] = "Diskette formatted. A volume name has 1 to 27 characters and no colon!";
constexpr char volume_not_written[] = "Diskette formatted, but the Macintosh volume could not be written!";
constexpr char volume_name_template[] = "VOLNAME";
constexpr wchar_t volume_name_template_wide[] = L"VOLNAME";
constexpr wchar_t proposed_volume_name[] = L"Untitled";


// The volume name dialog: "Untitled" proposed; OK keeps what was typed.
std::wstring typed_volume_name;

INT_PTR CALLBACK volume_name_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextW(dialog, IDC_VOLNAME_NAME, proposed_volume_name);
        return 1;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            typed_volume_name = field_text(dialog, IDC_VOLNAME_NAME);
            EndDialog(dialog, IDOK);
            return 1;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// After a good format of the selected unit (`volume_sectors` sectors):
// offers to write an empty Macintosh volume on it.
void offer_new_volume(HWND dialog, unsigned long volume_sectors)
{
    if (!ask_status_question(offer_volume))
        return;
    INT_PTR answer = DialogBoxParamW(hInst, volume_name_template_wide, dialog, volume_name_procedure, 0);
    if (answer == -1)
        BLDDisplayMessage(dialog, IDS_CANNOT_CREATE_DIALOG, volume_name_template, MB_ICONHAND);
    if (answer != IDOK)
        return;
    std::string name;
    if (!wide_name_to_mac(typed_volume_name, name) ||
        !valid_volume_name(reinterpret_cast<const unsigned char*>(name.data()), unsigned(name.size()))) {
        show_status_message(bad_volume_name);
        return;
    }
    int result;
    {
        long_work feedback(dialog, formatting_status);
        result = write_new_volume(volume, 0, volume_sectors, reinterpret_cast<const unsigned char*>(name.data()),
                                  unsigned(name.size()), mac_ulong(uint32_t(volume.get_mac_time())));
    }
    if (result != new_volume_results::ok)
        show_status_message(volume_not_written);
}

} // namespace

bool mac_volume_read_only()
{
    if (volume.volume_read_only())
        return true;
    auto unit = pc::attached_unit_at(volume.selected_unit());
    return unit && (unit->container.read_only != pc::read_only_reason::none || unit->kind == pc::device_kind::cdrom);
}

std::string read_only_failure(const char* what) { return std::string(what) + " failed: the volume is read-only!"; }

// ---- Rename and New Folder ----

BOOL BLD_RENAME_OKUDCFunc(HWND dialog)
{
    std::wstring old_name = field_text(dialog, IDC_RENAME_OLD);
    std::wstring new_name = field_text(dialog, IDC_RENAME_NEW);
    // Nothing typed, or nothing changed: nothing to do.
    if (new_name.empty() || new_name == old_name)
        return 1;
    if (do_for_mac) {
        // The old name exactly as the catalog has it: the entry selected in
        // the Macintosh list, which can't change while this dialog is open.
        int index = selected_line(clientHWnd, IDC_MAC_FILELIST);
        if (mac_volume_read_only()) {
            show_status_message(read_only_failure("Rename").c_str());
            return 1;
        }
        std::string new_mac;
        const char* refused = mac_name_from_field(new_name, new_mac, rename_refusals);
        if (!refused && (index < 0 || std::size_t(index) >= items.size()))
            refused = mac_rename_failure(mac_results::not_found);
        if (refused) {
            show_status_message(refused);
            return 1;
        }
        std::string old_mac = items[std::size_t(index)].item_name;
        // mac_filename keeps its result in one buffer: copy the first path.
        std::string old_path = reinterpret_cast<const char*>(mac_path(old_mac));
        int result = volume.mac_rename(reinterpret_cast<unsigned char*>(old_path.data()), mac_path(new_mac));
        display_mac_files(GetDlgItem(clientHWnd, IDC_MAC_FILELIST));
        if (result != mac_results::ok)
            show_status_message(mac_change_failure("Rename", mac_rename_failure, result).c_str());
        return 1;
    }
    int error = plain_windows_name(new_name) ? dos_rename(dos_full_path(old_name), dos_full_path(new_name))
                                             : dos_errors::invalid_name;
    display_dos_files(clientHWnd);
    if (error != 0)
        show_status_message(dos_failure("Rename", error).c_str());
    return 1;
}

BOOL BLD_NEWFOLDER_OKUDCFunc(HWND dialog)
{
    std::wstring name = field_text(dialog, IDC_NEWFOLDER_NAME);
    if (name.empty())
        return 1;
    if (do_for_mac) {
        if (mac_volume_read_only()) {
            show_status_message(read_only_failure("New folder").c_str());
            return 1;
        }
        std::string mac_name;
        if (const char* refused = mac_name_from_field(name, mac_name, newfolder_refusals)) {
            show_status_message(refused);
            return 1;
        }
        // The engine does not tell a name already there from a full
        // catalog: look first.
        if (mac_name_taken(mac_name)) {
            show_status_message(mac_mkdir_failure(mac_results::exists));
            return 1;
        }
        int result = volume.mac_mkdir(mac_path(mac_name));
        display_mac_files(GetDlgItem(clientHWnd, IDC_MAC_FILELIST));
        if (result != mac_results::ok)
            show_status_message(mac_change_failure("New folder", mac_mkdir_failure, result).c_str());
        return 1;
    }
    int error = plain_windows_name(name) ? dos_mkdir(dos_full_path(name)) : dos_errors::invalid_name;
    display_dos_files(clientHWnd);
    if (error != 0)
        show_status_message(dos_failure("New folder", error).c_str());
    return 1;
}

int dos_rename(const std::wstring& old_path, const std::wstring& new_path)
{
    // Like DOS's rename, never over an existing entry.
    return MoveFileW(old_path.c_str(), new_path.c_str()) ? 0 : dos_error_of_last_error();
}

int dos_mkdir(const std::wstring& path)
{
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : dos_error_of_last_error();
}

// ---- Delete ----

BOOL BLD_ClickedDELETEUDCFunc(HWND dialog)
{
    int index = selected_line(dialog, IDC_MAC_FILELIST);
    if (index < 0) {
        // Windows files are not deleted here.
        show_status_message(selected_line(dialog, IDC_DOS_FILELIST) >= 0
                                ? "Delete works on Macintosh files and folders only!"
                                : "You must first select a Macintosh file or Macintosh folder to delete!");
        return 1;
    }
    if (mac_dir_depth == 1 || std::size_t(index) >= items.size() ||
        items[std::size_t(index)].item_type == item_types::parent) {
        show_status_message("The selected item is not a Macintosh file or a Macintosh folder!");
        return 1;
    }
    // Nothing to ask about on a volume that can't be changed.
    if (mac_volume_read_only()) {
        show_status_message(read_only_failure("Delete").c_str());
        return 1;
    }
    list_item item = items[std::size_t(index)];
    const bool folder = item.item_type == item_types::folder;
    std::string shown = mac_name_for_display(item.item_name);
    std::string question = folder ? "Delete the folder " + shown + "? Only an empty folder can be deleted."
                                  : "Delete " + shown + "?";
    if (!ask_status_question(question.c_str()))
        return 1;
    std::string name = item.item_name;
    int result = folder ? volume.mac_rmdir(mac_path(name)) : volume.mac_delete(mac_path(name));
    display_mac_files(GetDlgItem(dialog, IDC_MAC_FILELIST));
    if (result != mac_results::ok)
        show_status_message(mac_delete_failure(result));
    return 1;
}

// ---- Format ----

BOOL BLD_ClickedFORMAT_DISKUDCFunc(HWND dialog)
{
    int index = selected_line(dialog, IDC_MAC_FILELIST);
    if (mac_dir_depth != 1 || index < 0) {
        show_status_message(format_not_here);
        return 1;
    }
    // Only a diskette drive's entry ("A: <VOLUME>") has a colon second.
    const char* entry = volume.vol_name(index);
    if (!entry || entry[0] == 0 || entry[1] != ':') {
        show_status_message(format_not_diskette);
        return 1;
    }
    // A diskette image that can't be written is told as the other changes
    // tell it, before the question; a real diskette's write-protect tab
    // shows as the format's own failure.
    if (volume.set_volume(index) != 0 && mac_volume_read_only()) {
        show_status_message(read_only_failure("Format").c_str());
        return 1;
    }
    std::string question =
        std::string("All data on the diskette in drive ") + entry[0] + ": will be erased. Format it?";
    if (!ask_status_question(question.c_str(), true))
        return 1;
    int status;
    unsigned type = 0, tracks = 0, heads = 0, sectors = 0;
    {
        long_work feedback(dialog, formatting_status);
        volume.set_volume(index);
        volume.get_info(type, tracks, heads, sectors);
        status = volume.format_disk(type);
    }
    if (status != 0) {
        show_status_message(format_failure(status).c_str());
        return 1;
    }
    offer_new_volume(dialog, static_cast<unsigned long>(tracks) * heads * sectors);
    // The diskette no longer holds what the engine read of it: look at the
    // devices again, so the list shows what is there now.
    {
        long_work feedback(dialog, "");
        volume.get_devices();
    }
    display_mac_files(GetDlgItem(dialog, IDC_MAC_FILELIST));
    return 1;
}
