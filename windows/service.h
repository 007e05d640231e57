// The Windows program's service layer: message boxes from string
// resources, bitmaps and icons in owner-drawn controls, three-dimensional
// bitmap buttons (service_draw.cpp); client dialogs embedded in a window,
// the client-dialog table, the window-kind query, brushes and control
// colours (service_dialogs.cpp).
#pragma once

#include <windows.h>

#include <cstddef>

// ---- messages, bitmaps, buttons ----

// Light grey (button face, status line), the button shadow, as COLORREFs.
constexpr COLORREF light_grey = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF dark_grey = RGB(0x7F, 0x7F, 0x7F);
// The message display's buffer, in characters with the terminator.
constexpr std::size_t message_buffer_chars = 200;

// String `string_id` (0: empty) and, when it fits the buffer, a space and
// `extra`, in a message box captioned "Tarvex". The box's result, or 0 when
// the string can't be loaded ("Cannot load string." is shown instead).
int BLDDisplayMessage(HWND window, UINT string_id, const char* extra, UINT style);
HBITMAP BLDLoadBitmap(HINSTANCE instance, const char* name);
BOOL BLDBitmapToScreen(HDC dc, const char* name, int x, int y, int width, int height, DWORD rop, BOOL stretch);
BOOL BLDDrawBitmap(const DRAWITEMSTRUCT* item, const char* name, BOOL stretch);
BOOL BLDDrawIcon(const DRAWITEMSTRUCT* item, const char* name);
// Buttons whose text is "WMP3DBUTTON" as plain grey bevelled buttons; 1
// when it drew.
BOOL BLDDrawItem(HWND dialog, const DRAWITEMSTRUCT* item);
BOOL BLDDrawStateBitmap(const DRAWITEMSTRUCT* item, const char* up, const char* focus, const char* down,
                        const char* disabled, BOOL stretch);
BOOL BLDDrawStateIcon(const DRAWITEMSTRUCT* item, const char* up, const char* focus, const char* down,
                      const char* disabled);
// One image with the bevelled frame drawn around it by state.
BOOL BLDDrawAutoState(const DRAWITEMSTRUCT* item, const char* name, BOOL bitmap, BOOL stretch);
// True when `dc` shows at most two colours (its pens then draw white
// instead of grey).
bool BLDIsTwoColourDevice(HDC dc);

// ---- client dialogs and the other families ----

// The kind a window answers to the window-kind query (0 when it does not).
WORD BLDWindowKind(HWND window);
HWND BLDCreateClientDlg(const char* template_name, HWND window, UINT message, DLGPROC procedure, WORD kind,
                        BOOL use_main_window);
BOOL BLDAddClientDlg(HWND dialog, DLGPROC procedure);
BOOL BLDRemoveClientDlg(HWND dialog);
BOOL BLDIsClientDlgDialogMessage(MSG* message);
// Client dialogs in the table now (for tests).
std::size_t BLDClientDlgCount();
void BLDMoveDlgClient(HWND parent, HWND dialog);
BOOL BLDMoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
void BLDSetClientFocus(HWND window);
void BLDClientMove(HWND window);
void BLDCalcToolbarFrame(HWND window, int* left, int* top, int* right, int* bottom);
void BLDSizeToolBars(HWND window, UINT message, WPARAM size_type, int width, int height, BOOL flag);

BOOL BLDInitSolidBrush(HWND window, COLORREF colour);
BOOL BLDInitPatternBrush(HWND window, const char* bitmap_name);
BOOL BLDExitBrush(HWND window);
HBRUSH BLDCtlColorPropBrush(HWND control, HDC dc);
HBRUSH BLDCtlColorStockBrush(HWND control, HDC dc, int stock);
HBRUSH BLDCtlColorDefaultBrush(HWND control, HDC dc);
HBRUSH BLDGetGlobalBrush(HWND control, HDC dc);

// The help filter: with help support and grey dialogs off (this program)
// it handles nothing.
BOOL BLDHelpFilter(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result, BOOL dialog);
