// The three modal dialogs of the client dialog: Rename ("RENAME_DLG"), New
// Folder ("NEWFOLDR") and the Information box ("TARVEX_INFO"). Rename and
// New Folder look at the two lists' selections as they open, refuse a
// selection they can't act on (a message, then Cancel posted to themselves,
// so they close before the user can type), and otherwise act on the side
// that holds the selection; their OK actions are in usercode_manage.cpp.
//
// The dialogs are Unicode windows, so that a long Windows name or a
// Macintosh name is shown and typed whole.
#include <windows.h>

#include <cstring>
#include <string>

#include "windows/resource.h"
#include "windows/service.h"
#include "windows/tarvex31.h"
#include "windows/usercode.h"

int do_for_mac = 0;

namespace {

constexpr char rename_template[] = "RENAME_DLG";
constexpr char newfolder_template[] = "NEWFOLDR";
constexpr char info_template[] = "TARVEX_INFO";

constexpr char rename_no_selection[] =
    "You must first select a Macintosh file, Macintosh folder, or DOS file to rename!";
constexpr char not_a_dos_file[] = "The selected item is not a DOS file!";
constexpr char not_a_mac_item[] = "The selected item is not a Macintosh file or a Macintosh folder!";
constexpr char newfolder_no_volume[] = "You must be inside a Macintosh volume or folder before creating a new folder!";

// What New Folder proposes on each side.
constexpr wchar_t new_dos_directory[] = L"DIRECTRY";
constexpr wchar_t new_mac_folder[] = L"New Folder";

// The pictures of the Information box.
constexpr char info_icon[] = "TARVEX";
constexpr char info_logo[] = "ZEVRO";

std::wstring wide_template_name(const char* name) { return std::wstring(name, name + std::strlen(name)); }

// Runs `template_name` (or `default_name`) modally over `owner`.
INT_PTR run_dialog(HWND owner, const char* template_name, const char* default_name, DLGPROC procedure)
{
    const char* name = template_name ? template_name : default_name;
    INT_PTR result = DialogBoxParamW(hInst, wide_template_name(name).c_str(), owner, procedure, 0);
    if (result == -1)
        BLDDisplayMessage(owner, IDS_CANNOT_CREATE_DIALOG, name, MB_ICONHAND);
    return result;
}

// The selection check failed: say why, and close before any input.
void refuse(HWND dialog, const char* text)
{
    show_status_message(text);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// The list selections, read through the client dialog.
int mac_selection() { return clientHWnd ? selected_line(clientHWnd, IDC_MAC_FILELIST) : -1; }
int dos_selection() { return clientHWnd ? selected_line(clientHWnd, IDC_DOS_FILELIST) : -1; }

// Handling shared by the three dialogs; `ok_action` runs on OK (none for
// the Information box). Nonzero when the message was taken.
INT_PTR shared_handling(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, BOOL (*ok_action)(HWND))
{
    LRESULT filtered = 0;
    if (BLDDlgMsgFilter(dialog, message, wparam, lparam, window_kinds::dialog_box, &filtered)) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, filtered);
        return TRUE;
    }
    switch (message) {
    case WM_DRAWITEM:
        return BLDDrawItem(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
    case WM_INITDIALOG:
        // The dialog manager gives the focus to the first control that
        // takes it.
        return 1;
    case WM_COMMAND:
        if (ok_action && LOWORD(wparam) == IDOK && HIWORD(wparam) == BN_CLICKED) {
            ok_action(dialog);
            EndDialog(dialog, IDOK);
            return 1;
        }
        // No control: a menu command (the dialogs have no menu).
        if (lparam == 0)
            return BLDMenuCommand(dialog, message, wparam, lparam);
        return 0;
    default:
        return 0;
    }
}

// OK and Cancel that the shared handling did not take end the dialog;
// Escape and Close come as Cancel.
INT_PTR end_on_ok_or_cancel(HWND dialog, UINT message, WPARAM wparam)
{
    if (message != WM_COMMAND || (LOWORD(wparam) != IDOK && LOWORD(wparam) != IDCANCEL))
        return 0;
    EndDialog(dialog, LOWORD(wparam) == IDOK ? IDOK : IDCANCEL);
    return 1;
}

void open_rename(HWND dialog)
{
    int mac = mac_selection();
    if (mac >= 0) {
        if (mac_dir_depth == 1 || std::size_t(mac) >= items.size() ||
            items[std::size_t(mac)].item_type == item_types::parent) {
            refuse(dialog, not_a_mac_item);
            return;
        }
        std::wstring name = mac_name_to_wide(items[std::size_t(mac)].item_name);
        SetDlgItemTextW(dialog, IDC_RENAME_OLD, name.c_str());
        SetDlgItemTextW(dialog, IDC_RENAME_NEW, name.c_str());
        do_for_mac = 1;
        return;
    }
    int dos = dos_selection();
    if (dos >= 0) {
        std::wstring line = dos_list_line(clientHWnd, dos);
        if (!dos_line_is_file(line)) {
            refuse(dialog, not_a_dos_file);
            return;
        }
        SetDlgItemTextW(dialog, IDC_RENAME_OLD, line.c_str());
        SetDlgItemTextW(dialog, IDC_RENAME_NEW, line.c_str());
        do_for_mac = 0;
        return;
    }
    refuse(dialog, rename_no_selection);
}

void open_newfolder(HWND dialog)
{
    if (dos_selection() >= 0) {
        SetDlgItemTextW(dialog, IDC_NEWFOLDER_NAME, new_dos_directory);
        do_for_mac = 0;
    } else if (mac_dir_depth == 1) {
        refuse(dialog, newfolder_no_volume);
    } else {
        SetDlgItemTextW(dialog, IDC_NEWFOLDER_NAME, new_mac_folder);
        do_for_mac = 1;
    }
}

} // namespace

// ---- Rename ----

BOOL BLD_Clicked122DlgFunc(HWND owner) { return BOOL(BLD_Clicked122DlgFuncDef(owner, nullptr)); }

INT_PTR BLD_Clicked122DlgFuncDef(HWND owner, const char* template_name)
{
    return run_dialog(owner, template_name, rename_template, BLD_CLICKED122DLGPROC);
}

INT_PTR CALLBACK BLD_CLICKED122DLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG)
        open_rename(dialog);
    if (INT_PTR taken = BLD_Clicked122DlgDefault(dialog, message, wparam, lparam))
        return taken;
    return end_on_ok_or_cancel(dialog, message, wparam);
}

INT_PTR BLD_Clicked122DlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    return shared_handling(dialog, message, wparam, lparam, BLD_RENAME_OKUDCFunc);
}

// ---- New Folder ----

BOOL BLD_Clicked123DlgFunc(HWND owner) { return BOOL(BLD_Clicked123DlgFuncDef(owner, nullptr)); }

INT_PTR BLD_Clicked123DlgFuncDef(HWND owner, const char* template_name)
{
    return run_dialog(owner, template_name, newfolder_template, BLD_CLICKED123DLGPROC);
}

INT_PTR CALLBACK BLD_CLICKED123DLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG)
        open_newfolder(dialog);
    if (INT_PTR taken = BLD_Clicked123DlgDefault(dialog, message, wparam, lparam))
        return taken;
    return end_on_ok_or_cancel(dialog, message, wparam);
}

INT_PTR BLD_Clicked123DlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    return shared_handling(dialog, message, wparam, lparam, BLD_NEWFOLDER_OKUDCFunc);
}

// ---- Information ----

BOOL BLD_Clicked126DlgFunc(HWND owner) { return BOOL(BLD_Clicked126DlgFuncDef(owner, nullptr)); }

INT_PTR BLD_Clicked126DlgFuncDef(HWND owner, const char* template_name)
{
    return run_dialog(owner, template_name, info_template, BLD_CLICKED126DLGPROC);
}

INT_PTR CALLBACK BLD_CLICKED126DLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (INT_PTR taken = BLD_Clicked126DlgDefault(dialog, message, wparam, lparam))
        return taken;
    return end_on_ok_or_cancel(dialog, message, wparam);
}

INT_PTR BLD_Clicked126DlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DRAWITEM) {
        // The icon at the top-left of its control, the logo stretched over
        // its own; both report the item drawn whatever the action.
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        bool whole_button = (item->itemAction & ODA_DRAWENTIRE) && item->CtlType == ODT_BUTTON;
        if (item->CtlID == IDC_INFO_ICON) {
            if (whole_button)
                BLDDrawIcon(item, info_icon);
            return 1;
        }
        if (item->CtlID == IDC_INFO_LOGO) {
            if (whole_button)
                BLDDrawBitmap(item, info_logo, TRUE);
            return 1;
        }
    }
    return shared_handling(dialog, message, wparam, lparam, nullptr);
}
