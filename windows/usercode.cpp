// The client dialog: creation, message handling, start-up and shutdown,
// the two lists and how the user walks them.
#include "windows/usercode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "transfer/fork_transfer.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"
#include "windows/resource.h"
#include "windows/service.h"
#include "windows/tarvex31.h"

// Set only at the end of a successful start-up and cleared on WM_NCDESTROY, so the modal dialogs
// read no selection (-1) before start-up has finished or once the dialog is gone.
HWND clientHWnd = nullptr;
int mac_dir_depth = 1;
std::vector<list_item> items;
// Kept equal to items.size() after each folder listing; a volume listing leaves both items and
// num_items as they were.
int num_items = 0;
std::wstring cur_dos_path;

namespace {

constexpr char client_template[] = "CLIENT";
constexpr char status_caption[] = "Status";
constexpr char no_volumes[] = "No Mac HFS volumes found!";
constexpr char volume_not_responding[] =
    "The selected volume is not responding. Check to be sure there is a disk in the drive and if it's a 3.5\" "
    "disk that it is a 1.44MB HD Mac HFS disk!";
// Besides files, the Windows list gets one bracketed line per subdirectory and per drive.
constexpr UINT dos_list_types = DDL_DRIVES | DDL_DIRECTORY; // 0x4010

// The faces of the eight buttons.
struct button_face {
    int id;
    const char* bitmap;
};
constexpr button_face button_faces[] = {
    {IDC_COPY_T_MAC, "COPYTMAC"}, {IDC_COPY_TO_PC, "COPYTOPC"}, {IDC_DELETE, "DELTFILE"},
    {IDC_RENAME, "RENAMEFL"},     {IDC_NEWFOLDER, "NEWFOLDR"},  {IDC_FORMAT_DISK, "FORMATDK"},
    {IDC_INFORMATION, "INFORMAT"}, {IDC_QUIT, "QUIT"},
};

// Doubles as the test for being one of the eight buttons: any other id finds no face and gets
// nullptr.
const char* face_of(int id)
{
    for (const auto& face : button_faces)
        if (face.id == id)
            return face.bitmap;
    return nullptr;
}

// The eight buttons' commands (click notification only).
BOOL run_button(HWND dialog, int id)
{
    // Each command's own result is dropped by the comma operator and 1 returned, so the click
    // counts as handled; only Quit passes its result through.
    switch (id) {
    case IDC_COPY_T_MAC:
        return BLD_ClickedCOPY_T_MACUDCFunc(dialog), 1;
    case IDC_COPY_TO_PC:
        return cdCOPY_TO_PC(dialog), 1;
    case IDC_DELETE:
        return BLD_ClickedDELETEUDCFunc(dialog), 1;
    case IDC_RENAME:
        return BLD_Clicked122DlgFunc(dialog), 1;
    case IDC_NEWFOLDER:
        return BLD_Clicked123DlgFunc(dialog), 1;
    case IDC_FORMAT_DISK:
        return BLD_ClickedFORMAT_DISKUDCFunc(dialog), 1;
    case IDC_INFORMATION:
        return BLD_Clicked126DlgFunc(dialog), 1;
    case IDC_QUIT:
        return BLD_ClickedQUITUDCFunc(dialog);
    default:
        return 0;
    }
}

void add_line(HWND list, const std::string& text)
{
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The process's current directory as the list shows it.
std::wstring current_directory()
{
    // With no buffer the call returns the size needed, terminator included; the second call
    // returns the length without it, which the resize keeps.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(n, L'\0');
    n = GetCurrentDirectoryW(n, path.data());
    path.resize(n);
    return path;
}

// One refill of the Windows list from `path`; false when the platform
// couldn't list it.
bool list_directory(HWND dialog, const std::wstring& path)
{
    // DlgDirList writes into its path argument: hand it a copy with room.
    std::vector<wchar_t> scratch(path.begin(), path.end());
    // On success DlgDirList also makes the listed directory the process's current directory, which
    // is how cur_dos_path and the current directory stay the same.
    scratch.resize(path.size() + MAX_PATH + 16, L'\0');
    return DlgDirListW(dialog, scratch.data(), IDC_DOS_FILELIST, IDC_DOS_HEADING, dos_list_types) != 0;
}

} // namespace

// ---- creation and message handling ----

HWND BLD_TARVEX31ClientClFunc(HWND window, UINT message, WPARAM, LPARAM)
{
    return BLD_TARVEX31ClientClFuncDef(nullptr, window, message);
}

HWND BLD_TARVEX31ClientClFuncDef(const char* template_name, HWND window, UINT message)
{
    const char* name = template_name ? template_name : client_template;
    // With no volume, start-up destroys the main window, which takes this dialog with it, before
    // this call returns.
    HWND dialog = BLDCreateClientDlg(name, window, message, BLD_TARVEX31CLIENTCLPROC, window_kinds::client_dialog,
                                     FALSE);
    // With no volume the dialog's start-up has ended the program: the main
    // window is gone, and there is nothing to report.
    if (!IsWindow(window))
        return nullptr;
    if (!dialog) {
        BLDDisplayMessage(window, IDS_CANNOT_CREATE_DIALOG, name, MB_ICONHAND);
        return nullptr;
    }
    if (!BLDAddClientDlg(dialog, BLD_TARVEX31CLIENTCLPROC)) {
        BLDDisplayMessage(window, IDS_CANNOT_CREATE_DIALOG, name, MB_ICONHAND);
        DestroyWindow(dialog);
        return nullptr;
    }
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

INT_PTR CALLBACK BLD_TARVEX31CLIENTCLPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    return BLD_TARVEX31ClientDlgDefault(dialog, message, wparam, lparam);
}

INT_PTR BLD_TARVEX31ClientDlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT filtered = 0;
    // A dialog procedure hands back a message result through DWLP_MSGRESULT, so the filter's
    // result is stored there and TRUE says the message was taken.
    if (BLDDlgMsgFilter(dialog, message, wparam, lparam, window_kinds::client_dialog, &filtered)) {
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, filtered);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        if (HWND parent = GetParent(dialog))
            BLDMoveDlgClient(parent, dialog);
        BLDInitSolidBrush(GetDlgItem(dialog, IDC_STATUS), light_grey);
        // Start-up returns 0, so the dialog manager does not pick a control to focus.
        return BLD_INIT_TARVEXDlgMsg(dialog);
    case WM_COMMAND: {
        int id = LOWORD(wparam);
        int code = HIWORD(wparam);
        // Other notifications from the bitmap buttons, such as focus changes, fall to the default
        // handling.
        if (face_of(id))
            return code == BN_CLICKED ? run_button(dialog, id) : 0;
        if (id == IDC_MAC_FILELIST && code == LBN_SELCHANGE)
            return BLD_SelchangeMAC_FILELCtrl(dialog);
        if (id == IDC_MAC_FILELIST && code == LBN_DBLCLK)
            return BLD_DblclkMAC_FILELISTUDCFunc(dialog);
        if (id == IDC_DOS_FILELIST && code == LBN_SELCHANGE)
            return BLD_SelchangeDOS_FILELCtrl(dialog);
        if (id == IDC_DOS_FILELIST && code == LBN_DBLCLK)
            return BLD_DblclkDOS_FILELISTUDCFunc(dialog);
        return 0;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        // For WM_DRAWITEM the word parameter is the control's id; other owner-drawn items go to
        // the shared drawing.
        if (const char* face = face_of(int(wparam)); face && item->CtlType == ODT_BUTTON) {
            BLDDrawStateBitmap(item, face, nullptr, nullptr, nullptr, TRUE);
            return 1;
        }
        return BLDDrawItem(dialog, item);
    }
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, IDC_STATUS)) {
            // The returned brush paints the status line's background, and the transparent mode
            // lets its text lie on it.
            SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
            return reinterpret_cast<INT_PTR>(
                BLDCtlColorPropBrush(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam)));
        }
        return 0;
    case WM_DESTROY:
        BLDExitBrush(GetDlgItem(dialog, IDC_STATUS));
        return BLD_CLIENTDestroyDlgMsg(dialog);
    case WM_NCDESTROY:
        // WM_NCDESTROY is the dialog's last message, so the table entry and clientHWnd go only
        // after WM_DESTROY has saved the translation.
        BLDRemoveClientDlg(dialog);
        if (clientHWnd == dialog)
            clientHWnd = nullptr;
        return 0;
    default:
        return 0;
    }
}

// ---- start-up and shutdown ----

INT_PTR BLD_INIT_TARVEXDlgMsg(HWND dialog)
{
    SetDlgItemTextA(dialog, IDC_STATUS, "");
    HWND box = GetDlgItem(dialog, IDC_TRANSLATION);
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    for (const char* name : translation_name)
        SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // Only the program writes the entry; a value outside the table is taken
    // as the first translation.
    int saved = int(GetProfileIntA(profile_section, profile_key, 0));
    // Example: a saved -1, which shutdown writes when the box had no selection, comes back as
    // translation 0.
    translation = saved >= 0 && saved < translation_count ? saved : 0;
    SendMessageA(box, CB_SETCURSEL, WPARAM(translation), 0);

    volume.get_devices();
    // The translation box is filled before this check; on this path clientHWnd stays null and no
    // copy buffer is taken, which shutdown's null test allows for.
    if (volume.num_volumes() == 0) {
        MessageBoxA(nullptr, no_volumes, status_caption, MB_OK | MB_ICONEXCLAMATION);
        DestroyWindow(GetParent(dialog));
        return 0;
    }
    mac_dir_depth = 1;
    display_mac_files(GetDlgItem(dialog, IDC_MAC_FILELIST));

    cur_dos_path = current_directory();
    display_dos_files(dialog);

    // Freed again only at WM_DESTROY, so the buffer lives as long as the dialog.
    copy_buf = volume.get_buffer(copy_buf_size);
    clientHWnd = dialog;
    return 0;
}

INT_PTR BLD_CLIENTDestroyDlgMsg(HWND dialog)
{
    if (copy_buf) {
        volume.free_buffer(copy_buf);
        copy_buf = nullptr;
    }
    // CB_GETCURSEL gives -1 when no line is selected, and that -1 is written as is.
    translation = int(SendDlgItemMessageA(dialog, IDC_TRANSLATION, CB_GETCURSEL, 0, 0));
    char value[16];
    std::snprintf(value, sizeof value, "%d", translation);
    WriteProfileStringA(profile_section, profile_key, value);
    return 0;
}

// ---- the lists ----

void display_mac_files(HWND list)
{
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // At depth 1 line i is volume i: items is not touched, so callers test mac_dir_depth before
    // they index it.
    if (mac_dir_depth == 1) {
        for (int i = 0; i < volume.num_volumes(); ++i) {
            const char* name = volume.vol_name(i);
            add_line(list, mac_name_for_display(name ? name : ""));
        }
        return;
    }
    items.clear();
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // Each call hands over a new key and data that this loop owns and deletes, whether or not the
    // entry is shown.
    int more = volume.mac_first_dir(key, data);
    while (more != 0) {
        if (key && data) {
            list_item item{};
            // The name's length byte is clamped to the HFS maximum before the copy, and the copy
            // is then NUL-terminated.
            unsigned length = std::min<unsigned>(key->bytes[hfs::catkey::name_length], hfs::max_name_length);
            std::memcpy(item.item_name, key->bytes + hfs::catkey::ckrCName, length);
            item.item_name[length] = 0;
            item.item_type = data[hfs::cdr::cdrType];
            // In the root folder the Finder's "Desktop" file is not shown.
            bool hidden = mac_dir_depth == 2 && std::strcmp(item.item_name, "Desktop") == 0;
            bool known = item.item_type == item_types::folder || item.item_type == item_types::file ||
                         item.item_type == item_types::parent;
            // Only shown entries enter items, so line i of the list and items[i] stay the same
            // entry.
            if (!hidden && known) {
                items.push_back(item);
                if (item.item_type == item_types::parent)
                    add_line(list, "<..>");
                else if (item.item_type == item_types::folder)
                    add_line(list, mac_name_for_display(item.item_name) + " <Folder>");
                else
                    add_line(list, mac_name_for_display(item.item_name));
            }
        }
        delete key;
        delete[] data;
        key = nullptr;
        data = nullptr;
        more = volume.mac_next_dir(key, data);
    }
    // The pair the last call left, if any, is released too.
    delete key;
    delete[] data;
    // A folder that can't be listed (a damaged catalog) still gets its parent
    // entry, so the way back to the volume list stays open.
    if (items.empty()) {
        items.push_back(list_item{item_types::parent, {}});
        add_line(list, "<..>");
    }
    num_items = int(items.size());
}

void display_dos_files(HWND dialog)
{
    // Example: double-clicking a drive with no disk fails here, and the path goes back to the
    // directory that was last listed.
    if (list_directory(dialog, cur_dos_path))
        return;
    // A drive with no disk, a directory gone: the list keeps showing the
    // directory it showed, and cur_dos_path goes back to naming it.
    cur_dos_path = current_directory();
    list_directory(dialog, cur_dos_path);
}

BOOL BLD_SelchangeMAC_FILELCtrl(HWND dialog)
{
    SendDlgItemMessageA(dialog, IDC_DOS_FILELIST, LB_SETCURSEL, WPARAM(-1), 0);
    return 1;
}

BOOL BLD_SelchangeDOS_FILELCtrl(HWND dialog)
{
    SendDlgItemMessageA(dialog, IDC_MAC_FILELIST, LB_SETCURSEL, WPARAM(-1), 0);
    return 1;
}

BOOL BLD_DblclkMAC_FILELISTUDCFunc(HWND dialog)
{
    // Each way out must reach end_long_work; the error branch calls it before its message box so
    // that the box gets the arrow and the mouse.
    begin_long_work(dialog);
    SendDlgItemMessageA(dialog, IDC_DOS_FILELIST, LB_SETCURSEL, WPARAM(-1), 0);
    HWND list = GetDlgItem(dialog, IDC_MAC_FILELIST);
    int index = selected_line(dialog, IDC_MAC_FILELIST);
    if (index < 0) {
        // Nothing selected (a double-click below the last line).
    } else if (mac_dir_depth == 1) {
        // Both the volume choice and the reading of its volume information must succeed before the
        // list enters the volume's root.
        if (volume.set_volume(index) != 0 && volume.read_vol_info() != 0) {
            unsigned char root[1] = {0};
            volume.mac_chdir(root);
            mac_dir_depth = 2;
            display_mac_files(list);
        } else {
            end_long_work(dialog);
            show_status_message(volume_not_responding);
            return 1;
        }
    } else if (std::size_t(index) < items.size()) {
        // Copied, because display_mac_files below clears items.
        list_item item = items[std::size_t(index)];
        if (item.item_type == item_types::folder) {
            unsigned char* path = mac_filename(reinterpret_cast<unsigned char*>(item.item_name));
            // mac_chdir lands in the root when the folder is gone: look
            // first; a folder gone meanwhile just refreshes the list.
            if (volume.mac_parse_pathname(path) != 0) {
                volume.mac_chdir(path);
                ++mac_dir_depth;
            }
            display_mac_files(list);
        } else if (item.item_type == item_types::parent) {
            // Example: depth 3, one folder deep, drops to 2 and moves up to the root; depth 2
            // drops to 1, where the volume list is shown and there is no folder to leave.
            --mac_dir_depth;
            if (mac_dir_depth >= 2) {
                // Moves the current Macintosh folder up one level.
                unsigned char up[] = "::";
                volume.mac_chdir(up);
            }
            display_mac_files(list);
        }
    }
    end_long_work(dialog);
    return 1;
}

BOOL BLD_DblclkDOS_FILELISTUDCFunc(HWND dialog)
{
    SendDlgItemMessageA(dialog, IDC_MAC_FILELIST, LB_SETCURSEL, WPARAM(-1), 0);
    int index = selected_line(dialog, IDC_DOS_FILELIST);
    if (index < 0)
        return 1;
    std::wstring line = dos_list_line(dialog, index);
    if (line.empty() || line[0] != L'[')
        return 1; // a file
    // A drive line has the form "[-c-]"; its letter is upper-cased by subtracting the distance
    // from 'a' to 'A', giving a path such as "D:\".
    if (line.size() == 5 && line[1] == L'-' && line[3] == L'-') {
        wchar_t letter = line[2];
        if (letter >= L'a' && letter <= L'z')
            letter = wchar_t(letter - 32);
        cur_dos_path = std::wstring{letter, L':', L'\\'};
    } else if (line == L"[..]") {
        // Cut at the last backslash before the last character; the root's
        // own backslash stays.
        std::size_t cut = cur_dos_path.size() >= 2 ? cur_dos_path.find_last_of(L'\\', cur_dos_path.size() - 2)
                                                   : std::wstring::npos;
        if (cut != std::wstring::npos)
            cur_dos_path.resize(cut == 2 ? 3 : cut);
    } else {
        // Example: "[DATA]" in "C:\WORK" gives "C:\WORK\DATA"; at a root such as "C:\" no
        // backslash is added.
        std::wstring name = line.substr(1, line.size() >= 2 && line.back() == L']' ? line.size() - 2 : line.size() - 1);
        if (cur_dos_path.size() > 3)
            cur_dos_path += L'\\';
        cur_dos_path += name;
    }
    display_dos_files(dialog);
    return 1;
}

BOOL BLD_ClickedQUITUDCFunc(HWND dialog)
{
    // Destroying the main window destroys this child dialog too, and its WM_DESTROY saves the
    // translation.
    DestroyWindow(GetParent(dialog));
    return 1;
}

// ---- shared helpers ----

int show_status_message(const char* text)
{
    return MessageBoxA(nullptr, text, status_caption, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

bool ask_status_question(const char* text, bool no_by_default)
{
    // MB_DEFBUTTON2 makes No the button that Enter presses.
    UINT style = MB_YESNO | MB_ICONEXCLAMATION | MB_TASKMODAL | (no_by_default ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    return MessageBoxA(nullptr, text, status_caption, style) == IDYES;
}

void begin_long_work(HWND dialog)
{
    // With the capture, mouse input goes to the dialog until end_long_work releases it.
    SetCapture(dialog);
    HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    // The hourglass is set as the cursor of the dialog's window class, so it stays when the cursor
    // is reset from the class during the work.
    SetClassLongPtrA(dialog, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(wait));
    SetCursor(wait);
}

void end_long_work(HWND dialog)
{
    HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    SetCursor(arrow);
    // Undoes begin_long_work in reverse order: cursor, class cursor, then capture.
    SetClassLongPtrA(dialog, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
    ReleaseCapture();
}

void set_status_text(HWND dialog, const char* text)
{
    SetDlgItemTextA(dialog, IDC_STATUS, text);
    // UpdateWindow paints the status line now instead of waiting for a paint message.
    UpdateWindow(GetDlgItem(dialog, IDC_STATUS));
}

long_work::long_work(HWND dialog, const char* status_text) : dialog_(dialog)
{
    // The status text is drawn before the hourglass appears; the destructor empties it first as
    // well.
    set_status_text(dialog_, status_text);
    begin_long_work(dialog_);
}

long_work::~long_work()
{
    set_status_text(dialog_, "");
    end_long_work(dialog_);
}

int selected_translation(HWND dialog)
{
    return int(SendDlgItemMessageA(dialog, IDC_TRANSLATION, CB_GETCURSEL, 0, 0));
}

int selected_line(HWND dialog, int list_id)
{
    LRESULT index = SendDlgItemMessageA(dialog, list_id, LB_GETCURSEL, 0, 0);
    // LB_ERR, no selection, becomes -1 for the callers.
    return index == LB_ERR ? -1 : int(index);
}

std::wstring dos_list_line(HWND dialog, int index)
{
    HWND list = GetDlgItem(dialog, IDC_DOS_FILELIST);
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length == LB_ERR)
        return {};
    // LB_GETTEXTLEN counts no terminator, hence the extra character; the text is cut to the length
    // LB_GETTEXT reports.
    std::wstring text(std::size_t(length) + 1, L'\0');
    LRESULT copied = SendMessageW(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : std::size_t(copied));
    return text;
}

std::wstring dos_full_path(const std::wstring& name)
{
    std::wstring path = cur_dos_path;
    // Only a root such as "C:\" already ends in a backslash, e.g. "C:\WORK" with "A.TXT" gives
    // "C:\WORK\A.TXT".
    if (path.size() != 3)
        path += L'\\';
    return path + name;
}

bool dos_line_is_file(const std::wstring& line)
{
    if (line.empty())
        return false;
    if (line.front() != L'[' || line.back() != L']' || line.size() < 3)
        return line.front() != L'[' || GetFileAttributesW(dos_full_path(line).c_str()) != INVALID_FILE_ATTRIBUTES;
    // "[name]": a directory or a drive ("[-c-]") unless only a file of that
    // whole name is there.
    std::wstring inner = line.substr(1, line.size() - 2);
    bool drive = inner.size() == 3 && inner[0] == L'-' && inner[2] == L'-';
    DWORD directory = GetFileAttributesW(dos_full_path(inner).c_str());
    // Drives, existing directories and the parent line are never files.
    if (drive || (directory != INVALID_FILE_ATTRIBUTES && (directory & FILE_ATTRIBUTE_DIRECTORY)) || inner == L"..")
        return false;
    // Example: "[notes]" with no directory "notes" is a file only when a file named "[notes]"
    // exists.
    DWORD file = GetFileAttributesW(dos_full_path(line).c_str());
    return file != INVALID_FILE_ATTRIBUTES && !(file & FILE_ATTRIBUTE_DIRECTORY);
}
