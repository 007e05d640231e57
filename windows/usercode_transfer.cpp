// The two copies of the client dialog: Copy to Macintosh takes the file
// selected in the Windows list into the Macintosh folder the left list
// shows; Copy to PC takes the Macintosh file selected into a Windows file
// the user names in a "Transfer As" save dialog. Both run the transfer
// module's copy (copy_pc_to_mac, copy_mac_to_pc: opening and closing both
// files, the header checks, type and creator, the fork transfer through
// copy_buf), the same code the text program runs; here are the checks of
// the selection, the names, the feedback and the refill of the list that
// changed.
#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transfer/copy_file.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"
#include "windows/resource.h"
#include "windows/tarvex31.h"
#include "windows/usercode.h"

namespace {

constexpr char no_dos_file[] = "You must select a DOS file to transfer!";
constexpr char no_mac_folder[] = "You must first select where you want to copy this file to!";
constexpr char not_a_file[] = "The selected item is not a file!";
constexpr char no_mac_file[] = "You must select a Mac file to transfer!";
constexpr char not_a_mac_file[] = "The selected item is not a Macintosh file!";

constexpr char to_mac_status[] = "<< Transferring <<";
constexpr char to_pc_status[] = ">> Transferring >>";

// The save dialog: its title, its file types (description and pattern
// pairs; each bar becomes a zero, so the list ends in two), and room for a
// path the dialog gives back.
constexpr wchar_t save_title[] = L"Transfer As";
constexpr wchar_t save_filter[] =
    L"MacBinary Files (*.BIN)|*.bin|HQX Files (*.HQX)|*.hqx|Text Files (*.TXT)|*.txt|All Files (*.*)|*.*|";
constexpr DWORD save_path_chars = 32768;
// A name that does not exist yet is the usual answer, and one that does is
// replaced only after the dialog asked; the process's current directory
// stays the one the Windows list shows.
constexpr DWORD save_flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;

// The proposal keeps at most 8 letters and digits, a full stop, then 3.
constexpr std::size_t proposal_chars = 12;
constexpr int proposal_base_chars = 8;

// The translation box's line, or MacBinary II when it has none.
int translation_for_copy(HWND dialog)
{
    int selected = selected_translation(dialog);
    return selected >= 0 && selected < translation_count ? selected : translations::macbinary;
}

// The path the transfer code takes for a Windows path: UTF-8, through the
// stand-in DOS, which reaches the Windows file named exactly (UTF-16, long
// names as they are). false for what it can't name: a path not on a drive
// letter (a UNC or device path), an unpaired UTF-16 surrogate, or a path
// longer than the DOS calls' path buffer.
bool transfer_path(const std::wstring& windows_path, std::string& out)
{
    const std::wstring& p = windows_path;
    bool on_drive = p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
                    p[1] == L':' && p[2] == L'\\';
    if (!on_drive)
        return false;
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, p.data(), int(p.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0 || std::size_t(n) >= dos_path_size)
        return false;
    out.assign(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, p.data(), int(p.size()), out.data(), n, nullptr, nullptr);
    return true;
}

// The Windows name proposed for a Macintosh name: its letters A to Z and a
// to z (in capitals) and digits in order, every other byte dropped, a full
// stop after the eighth, at most 12 characters. "My Report 1993" gives
// MYREPORT.199, "ABCDEFGH" gives "ABCDEFGH.", a name of asterisks nothing.
std::wstring proposed_dos_name(const char* mac_name)
{
    std::wstring out;
    int kept = 0;
    for (const char* p = mac_name; *p && out.size() < proposal_chars; ++p) {
        char c = *p;
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit)
            continue;
        out += wchar_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (++kept == proposal_base_chars)
            out += L'.';
    }
    return out;
}

// Runs "Transfer As" with `proposal` in the Windows list's directory; the
// path chosen, or false when the user cancelled (or the dialog failed).
bool ask_destination(HWND dialog, const std::wstring& proposal, std::wstring& chosen)
{
    std::wstring filter = save_filter;
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    std::vector<wchar_t> file(save_path_chars, L'\0');
    std::copy(proposal.begin(), proposal.end(), file.begin());

    OPENFILENAMEW request;
    cd_ResetData(&request, sizeof request);
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog;
    request.hInstance = hInst;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 0; // the first pair, "MacBinary Files (*.BIN)"
    request.lpstrFile = file.data();
    request.nMaxFile = save_path_chars;
    // Current Windows opens a save dialog where it was last used rather than
    // in the current directory: name the directory the list shows.
    request.lpstrInitialDir = cur_dos_path.c_str();
    request.lpstrTitle = save_title;
    request.Flags = save_flags;
    if (!GetSaveFileNameW(&request))
        return false;
    chosen = file.data();
    return true;
}

} // namespace

BOOL BLD_ClickedCOPY_T_MACUDCFunc(HWND dialog)
{
    int index = selected_line(dialog, IDC_DOS_FILELIST);
    if (index < 0) {
        show_status_message(no_dos_file);
        return 1;
    }
    if (mac_dir_depth == 1) {
        show_status_message(no_mac_folder);
        return 1;
    }
    std::wstring line = dos_list_line(dialog, index);
    if (!dos_line_is_file(line)) {
        show_status_message(not_a_file);
        return 1;
    }
    if (mac_volume_read_only()) {
        show_status_message(read_only_failure("Copy").c_str());
        return 1;
    }
    std::string path;
    if (!transfer_path(dos_full_path(line), path)) {
        show_status_message(copy_status_text(copy_status::pc_open_failed));
        return 1;
    }
    translation = translation_for_copy(dialog);
    // Under the translations whose files carry no name, the Macintosh file
    // is named as the list shows the Windows file.
    std::string mac_name = windows_name_for_mac(line);
    copy_status status;
    {
        long_work feedback(dialog, to_mac_status);
        status = copy_pc_to_mac(path.c_str(), reinterpret_cast<const unsigned char*>(mac_name.c_str()));
    }
    // Whatever the copy left in the folder shows; the list loses its
    // selection.
    if (status != copy_status::pc_open_failed)
        display_mac_files(GetDlgItem(dialog, IDC_MAC_FILELIST));
    if (status != copy_status::done)
        show_status_message(copy_status_text(status));
    return 1;
}

BOOL cdCOPY_TO_PC(HWND dialog)
{
    int index = selected_line(dialog, IDC_MAC_FILELIST);
    if (index < 0) {
        show_status_message(no_mac_file);
        return 1;
    }
    if (mac_dir_depth == 1 || std::size_t(index) >= items.size() ||
        items[std::size_t(index)].item_type != item_types::file) {
        show_status_message(not_a_mac_file);
        return 1;
    }
    const list_item item = items[std::size_t(index)];
    std::wstring chosen;
    if (!ask_destination(dialog, proposed_dos_name(item.item_name), chosen))
        return 0;
    translation = translation_for_copy(dialog);
    copy_status status = copy_status::pc_create_failed;
    std::string path;
    if (transfer_path(chosen, path)) {
        long_work feedback(dialog, to_pc_status);
        status = copy_mac_to_pc(reinterpret_cast<const unsigned char*>(item.item_name), path.c_str());
    }
    // The new file shows; the Macintosh list stays as it was, selection
    // included.
    display_dos_files(dialog);
    if (status != copy_status::done)
        show_status_message(copy_status_text(status));
    return 1;
}
