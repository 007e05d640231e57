// The client dialog "CLIENT": the Macintosh list on the left (volumes, or
// the entries of the current Macintosh folder), the Windows directory list
// on the right, the translation box, eight bitmap buttons and the status
// line. Start-up finds the volumes and fills both lists; shutdown saves the
// translation to the profile.
//
// The buttons other than Quit run the commands of usercode_commands.cpp.
// Helpers below are what those commands share with the lists.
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

// The commands of the other seven buttons (usercode_commands.cpp); each
// takes the client dialog and returns 1 when done or handled.
BOOL BLD_ClickedCOPY_T_MACUDCFunc(HWND dialog);  // 101 Copy to Macintosh
BOOL cdCOPY_TO_PC(HWND dialog);                  // 102 Copy to PC (0: save dialog cancelled)
BOOL BLD_ClickedDELETEUDCFunc(HWND dialog);      // 103 Delete
BOOL BLD_Clicked122DlgFunc(HWND dialog);         // 118 Rename dialog
BOOL BLD_Clicked123DlgFunc(HWND dialog);         // 113 New Folder dialog
BOOL BLD_ClickedFORMAT_DISKUDCFunc(HWND dialog); // 108 Format
BOOL BLD_Clicked126DlgFunc(HWND dialog);         // 109 Information dialog

// ---- shared helpers ----

// A message box of the program's commands: caption "Status", the
// exclamation icon, OK, no owner window.
int show_status_message(const char* text);
// Hourglass and mouse capture around long work, and back to the arrow.
void begin_long_work(HWND dialog);
void end_long_work(HWND dialog);
// The status line's text.
void set_status_text(HWND dialog, const char* text);
// The translation box's selected line (-1 when none).
int selected_translation(HWND dialog);
// The selected line of a list (-1 when none).
int selected_line(HWND dialog, int list_id);
// Line `index` of the Windows list, whole.
std::wstring dos_list_line(HWND dialog, int index);
// The full path of `name` in cur_dos_path.
std::wstring dos_full_path(const std::wstring& name);
// A Macintosh name (MacRoman) as the program shows it: in its ANSI code
// page, '_' for a character that code page lacks.
std::string mac_name_for_display(const char* mac_name);
// A name typed in the program (ANSI code page) as MacRoman, '_' for a
// character MacRoman lacks.
std::string display_name_for_mac(const char* typed);
