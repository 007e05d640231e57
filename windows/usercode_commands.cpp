// The commands of the buttons other than Quit: the copies both ways,
// Delete, Rename, New Folder, Format and the Information box. They are
// dispatched from the client dialog; for now each does nothing and reports
// the click handled.
#include "windows/usercode.h"

BOOL BLD_ClickedCOPY_T_MACUDCFunc(HWND) { return 1; }
BOOL cdCOPY_TO_PC(HWND) { return 1; }
BOOL BLD_ClickedDELETEUDCFunc(HWND) { return 1; }
BOOL BLD_Clicked122DlgFunc(HWND) { return 1; }
BOOL BLD_Clicked123DlgFunc(HWND) { return 1; }
BOOL BLD_ClickedFORMAT_DISKUDCFunc(HWND) { return 1; }
BOOL BLD_Clicked126DlgFunc(HWND) { return 1; }
