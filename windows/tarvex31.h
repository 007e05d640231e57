// The Windows program's shell: entry point, window class, main window, the
// message loop with dialog keyboard handling for embedded dialogs, and the
// shell's globals that the service layer shares.
//
// Win32 forms of the original 16-bit details: handles are Win32 handles,
// procedure instances are the procedures themselves, and "previous
// instance" is the instance that already registered the class in this
// process (each Windows process has classes of its own, so a second
// program start registers its own and opens its own window).
#pragma once

#include <windows.h>

// Shell globals.
extern HINSTANCE hInst;
extern HWND MainhWnd;
extern UINT wBLDWindowType; // "BLDToolbarMessage": the window-kind query
extern UINT wHelpMessage;   // "BLDHelpMessage"
extern BOOL bHelpSupport;   // context help: off in this program
extern DWORD dwDialogProp;  // grey dialog colouring switches: all off
extern HINSTANCE hBMPInst;  // where bitmaps are loaded from; hInst when 0
extern HWND hClient;        // single client dialog outside the table: unused
extern DLGPROC lpClient;
extern HWND hMDIClient; // no MDI client

// Window kinds answered to wBLDWindowType.
namespace window_kinds {
constexpr WORD none = 0;
constexpr WORD toolbar_top = 1;
constexpr WORD toolbar_bottom = 2;
constexpr WORD toolbar_left = 3;
constexpr WORD toolbar_right = 4;
constexpr WORD client_dialog = 5;
constexpr WORD dialog_box = 6;
} // namespace window_kinds

constexpr char main_class_name[] = "BLDTARVEX31";
constexpr char help_file_name[] = "TARVEX31.HLP";

// Start-up steps 1 to 5 (messages, class, main window shown); the main
// window, or 0 when the program ends here (nothing registered, no window,
// or no HFS volume, in which case the quit message is already posted).
HWND BLDStartInstance(HINSTANCE instance, HINSTANCE previous, int show);
// The message loop; returns the quit message's word parameter.
int BLDMessageLoop();

BOOL BLDInitApplication(HINSTANCE instance, HINSTANCE previous, int* show, LPSTR command_line);
BOOL BLDRegisterClass(HINSTANCE instance);
HWND BLDCreateWindow(HINSTANCE instance);
BOOL BLDInitMainMenu(HWND window);
BOOL BLDKeyTranslation(MSG* message);
BOOL BLDExitApplication();
LRESULT CALLBACK BLDMAINWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT BLDDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL BLDMenuCommand(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL BLDMenuHelp(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL BLDWndMsgFilter(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
BOOL BLDDlgMsgFilter(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, WORD kind, LRESULT* result);
// The help file's path: beside the program when it exists there, else the
// bare name. The buffer holds at least MAX_PATH characters.
BOOL BLDGetHelpFileName(char* buffer, DWORD size);
BOOL cd_ResetData(void* buffer, size_t count);
BOOL cd_SetFontDefault(LOGFONTA* font);
