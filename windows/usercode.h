// The client dialog "CLIENT": the Macintosh list on the left (volumes, or
// the entries of the current Macintosh folder), the Windows directory list
// on the right, the translation box, eight bitmap buttons and the status
// line. Start-up finds the volumes and fills both lists; shutdown saves the
// translation to the profile.
//
// The buttons other than Quit run the commands of usercode_transfer.cpp
// (the copies), usercode_dialogs.cpp (Rename, New Folder, Information) and
// usercode_manage.cpp (the dialogs' OK actions, Delete, Format). Helpers
// below are what those commands share with the lists.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One entry of the Macintosh list at folder level.
struct list_item {
    unsigned char item_type; // item_types below
    char item_name[41];      // MacRoman, NUL-terminated; empty for the parent entry
};
static_assert(sizeof(list_item) == 42);

namespace item_types {
constexpr unsigned char folder = 1;
constexpr unsigned char file = 2;
constexpr unsigned char parent = 3; // shown as "<..>"
} // namespace item_types

// The dialog's state.
extern HWND clientHWnd;  // set at the end of a successful start-up
extern int mac_dir_depth; // 1 volumes, 2 a volume's root, +1 per folder level
// Line i of the Macintosh list at folder level is items[i]; every entry of
// the folder is listed.
extern std::vector<list_item> items;
extern int num_items;
// The Windows directory the right list shows, such as C:\ or C:\WORK\DATA
// (no trailing backslash except at a root); it is also the process's
// current directory. UTF-16: any Windows path.
extern std::wstring cur_dos_path;

// The profile entry (WIN.INI).
constexpr char profile_section[] = "Tarvex";
constexpr char profile_key[] = "Translation";

// Creating the client dialog (from the main window's WM_CREATE).
HWND BLD_TARVEX31ClientClFunc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
HWND BLD_TARVEX31ClientClFuncDef(const char* template_name, HWND window, UINT message);
INT_PTR CALLBACK BLD_TARVEX31CLIENTCLPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR BLD_TARVEX31ClientDlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR BLD_INIT_TARVEXDlgMsg(HWND dialog);
INT_PTR BLD_CLIENTDestroyDlgMsg(HWND dialog);

// The lists.
void display_mac_files(HWND list);
void display_dos_files(HWND dialog);
BOOL BLD_SelchangeMAC_FILELCtrl(HWND dialog);
BOOL BLD_SelchangeDOS_FILELCtrl(HWND dialog);
BOOL BLD_DblclkMAC_FILELISTUDCFunc(HWND dialog);
BOOL BLD_DblclkDOS_FILELISTUDCFunc(HWND dialog);
BOOL BLD_ClickedQUITUDCFunc(HWND dialog);

// The commands of the other seven buttons; each takes the client dialog and
// returns 1 when done or handled.
BOOL BLD_ClickedCOPY_T_MACUDCFunc(HWND dialog);  // 101 Copy to Macintosh
BOOL cdCOPY_TO_PC(HWND dialog);                  // 102 Copy to PC (0: save dialog cancelled)
BOOL BLD_ClickedDELETEUDCFunc(HWND dialog);      // 103 Delete
BOOL BLD_Clicked122DlgFunc(HWND dialog);         // 118 Rename dialog
BOOL BLD_Clicked123DlgFunc(HWND dialog);         // 113 New Folder dialog
BOOL BLD_ClickedFORMAT_DISKUDCFunc(HWND dialog); // 108 Format
BOOL BLD_Clicked126DlgFunc(HWND dialog);         // 109 Information dialog

// The three modal dialogs (usercode_dialogs.cpp): each Def partner runs its
// template (the default one for a null name) over `owner` and returns the
// dialog's result, 1 for OK, 2 for Cancel, -1 when it could not be made
// (message 4001 with the template name was shown).
INT_PTR BLD_Clicked122DlgFuncDef(HWND owner, const char* template_name); // "RENAME_DLG"
INT_PTR BLD_Clicked123DlgFuncDef(HWND owner, const char* template_name); // "NEWFOLDR"
INT_PTR BLD_Clicked126DlgFuncDef(HWND owner, const char* template_name); // "TARVEX_INFO"
INT_PTR CALLBACK BLD_CLICKED122DLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK BLD_CLICKED123DLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK BLD_CLICKED126DLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR BLD_Clicked122DlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR BLD_Clicked123DlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR BLD_Clicked126DlgDefault(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Set when the Rename or New Folder dialog opens: 1 when its OK acts on the
// Macintosh side, 0 on the Windows side.
extern int do_for_mac;

// The OK actions of Rename and New Folder (usercode_manage.cpp), given the
// modal dialog; they tell the user about a failure and refill the list of
// the side they changed.
BOOL BLD_RENAME_OKUDCFunc(HWND dialog);
BOOL BLD_NEWFOLDER_OKUDCFunc(HWND dialog);
// Renames a Windows file or directory; 0, or a DOS error code
// (dos_errors below).
int dos_rename(const std::wstring& old_path, const std::wstring& new_path);
// Makes a Windows directory; 0, or a DOS error code.
int dos_mkdir(const std::wstring& path);

// DOS error codes the two calls above give: the codes of int 21h, which
// Win32 keeps for the same conditions, and 50h for a name already taken.
namespace dos_errors {
constexpr int file_not_found = 0x02;
constexpr int path_not_found = 0x03;
constexpr int access_denied = 0x05;
constexpr int not_same_device = 0x11;
constexpr int write_protected = 0x13;
constexpr int sharing_violation = 0x20;
constexpr int file_exists = 0x50;
constexpr int disk_full = 0x70;  // Win32's ERROR_DISK_FULL, which DOS lacks
constexpr int invalid_name = 0x7B; // Win32's ERROR_INVALID_NAME
} // namespace dos_errors

// ---- shared helpers ----

// Whether the selected Macintosh volume can't be changed: its image or
// device is only read (the host won't let us write it, it was attached
// read-only, it is a damaged DiskCopy image or wrapped in MacBinary), it is
// a CD-ROM, or the volume is locked. The commands that would change it say
// "<what> failed: the volume is read-only!" before trying.
bool mac_volume_read_only();
std::string read_only_failure(const char* what);

// A message box of the program's commands: caption "Status", the
// exclamation icon, OK, no owner window. It is task-modal: the program's
// windows take no input until it is answered, so no other command can run
// in the middle of the one that shows it.
int show_status_message(const char* text);
// The same with Yes and No; true for Yes. With `no_by_default`, Enter
// answers No.
bool ask_status_question(const char* text, bool no_by_default = false);
// Hourglass and mouse capture around long work, and back to the arrow.
void begin_long_work(HWND dialog);
void end_long_work(HWND dialog);
// The status line's text, drawn at once (long work runs before the next
// paint message).
void set_status_text(HWND dialog, const char* text);

// A status text, the hourglass and the capture for one scope: whatever way
// the scope is left, the status line is emptied and the arrow and the mouse
// are given back.
class long_work {
public:
    long_work(HWND dialog, const char* status_text);
    ~long_work();
    long_work(const long_work&) = delete;
    long_work& operator=(const long_work&) = delete;

private:
    HWND dialog_;
};

// The translation box's selected line (-1 when none).
int selected_translation(HWND dialog);
// The selected line of a list (-1 when none).
int selected_line(HWND dialog, int list_id);
// Line `index` of the Windows list, whole.
std::wstring dos_list_line(HWND dialog, int index);
// The full path of `name` in cur_dos_path.
std::wstring dos_full_path(const std::wstring& name);
// Whether a line of the Windows list names a file. Directory and drive
// lines are bracketed; a long file name may itself begin with a bracket,
// so a bracketed line is a file when that file exists and no directory or
// drive of the bracketed name does.
bool dos_line_is_file(const std::wstring& line);
// A Macintosh name (MacRoman) as the program shows it: in its ANSI code
// page, '_' for a character that code page lacks.
std::string mac_name_for_display(const char* mac_name);
// A name typed in the program (ANSI code page) as MacRoman, '_' for a
// character MacRoman lacks.
std::string display_name_for_mac(const char* typed);
// A Windows file name as MacRoman, '_' for a character MacRoman lacks: the
// name a file copied in gets when its translation carries no name.
std::string windows_name_for_mac(const std::wstring& name);
// A Macintosh name in UTF-16, every character exact (the dialogs' fields).
std::wstring mac_name_to_wide(const char* mac_name);
// A name typed in a dialog as MacRoman; false when a character has no
// MacRoman equivalent or is a control character.
bool wide_name_to_mac(const std::wstring& typed, std::string& mac_name);
