// The shell: messages, class and main window, the message loop with dialog
// keyboard handling for the embedded client dialog, and the exit path. The
// whole user interface is the client dialog (usercode.cpp), created from
// the main window's WM_CREATE.
#include "windows/tarvex31.h"

#include <cstring>

#include "windows/service.h"
#include "windows/usercode.h"

HINSTANCE hInst = nullptr;
HWND MainhWnd = nullptr;
UINT wBLDWindowType = 0;
UINT wHelpMessage = 0;
BOOL bHelpSupport = 0;
DWORD dwDialogProp = 0;
HINSTANCE hBMPInst = nullptr;
HWND hClient = nullptr;
DLGPROC lpClient = nullptr;
HWND hMDIClient = nullptr;

namespace {

constexpr DWORD main_window_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The requested size; the client dialog resizes the window to fit itself
// while it is created.
constexpr int main_x = 8, main_y = 10, main_width = 580, main_height = 310;

} // namespace

HWND BLDStartInstance(HINSTANCE instance, HINSTANCE previous, int show)
{
    hInst = instance;
    if (!BLDInitApplication(instance, previous, &show, nullptr))
        return nullptr;
    if (!previous && !BLDRegisterClass(instance))
        return nullptr;
    // Creating the window builds the client dialog, finds the volumes and
    // fills both lists; with no volume the dialog has destroyed the window
    // again and posted the quit message.
    MainhWnd = BLDCreateWindow(instance);
    if (!MainhWnd || !IsWindow(MainhWnd)) {
        MainhWnd = nullptr;
        return nullptr;
    }
    ShowWindow(MainhWnd, show);
    UpdateWindow(MainhWnd);
    BLDInitMainMenu(MainhWnd);
    return MainhWnd;
}

int BLDMessageLoop()
{
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!BLDKeyTranslation(&message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return int(message.wParam);
}

BOOL BLDInitApplication(HINSTANCE, HINSTANCE, int*, LPSTR)
{
    wBLDWindowType = RegisterWindowMessageA("BLDToolbarMessage");
    wHelpMessage = RegisterWindowMessageA("BLDHelpMessage");
    return wBLDWindowType != 0 && wHelpMessage != 0;
}

BOOL BLDRegisterClass(HINSTANCE instance)
{
    WNDCLASSA c{};
    c.style = CS_DBLCLKS;
    c.lpfnWndProc = BLDMAINWNDPROC;
    c.cbClsExtra = 0;
    c.cbWndExtra = 0;
    c.hInstance = instance;
    c.hIcon = LoadIconA(instance, "TARVEX");
    c.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    c.lpszMenuName = nullptr;
    c.lpszClassName = main_class_name;
    if (RegisterClassA(&c))
        return 1;
    // Registered already in this process (an instance before us): use it.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND BLDCreateWindow(HINSTANCE instance)
{
    return CreateWindowExA(0, main_class_name, "Tarvex", main_window_style, main_x, main_y, main_width, main_height,
                           nullptr, nullptr, instance, nullptr);
}

BOOL BLDInitMainMenu(HWND) { return 1; }

BOOL BLDKeyTranslation(MSG* message)
{
    if (BLDIsClientDlgDialogMessage(message))
        return 1;
    if (hClient && IsDialogMessageA(hClient, message))
        return 1;
    return 0;
}

BOOL BLDExitApplication()
{
    // The class clean-up has nothing to do.
    return 1;
}

LRESULT CALLBACK BLDMAINWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    else if (message == WM_COMMAND)
        BLDMenuCommand(window, message, wparam, lparam);
    return BLDDefWindowProc(window, message, wparam, lparam);
}

LRESULT BLDDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT result = 0;
    if (BLDWndMsgFilter(window, message, wparam, lparam, &result))
        return result;
    switch (message) {
    case WM_CREATE:
        MainhWnd = window;
        BLD_TARVEX31ClientClFunc(window, message, wparam, lparam);
        return 0;
    case WM_MOVE:
        BLDClientMove(window);
        return 0;
    case WM_SIZE:
        BLDSizeToolBars(window, message, wparam, LOWORD(lparam), HIWORD(lparam), FALSE);
        return 0;
    case WM_SETFOCUS:
        BLDSetClientFocus(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

BOOL BLDMenuCommand(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL BLDMenuHelp(HWND window, UINT, WPARAM, LPARAM)
{
    PostMessageA(window, wHelpMessage, 0, 0);
    return 0;
}

BOOL BLDWndMsgFilter(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    return BLDHelpFilter(window, message, wparam, lparam, result, FALSE);
}

BOOL BLDDlgMsgFilter(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, WORD kind, LRESULT* result)
{
    if (message == wBLDWindowType && wBLDWindowType != 0) {
        if (lparam)
            *reinterpret_cast<WORD*>(lparam) = kind;
        *result = 1;
        return 1;
    }
    return BLDHelpFilter(dialog, message, wparam, lparam, result, TRUE);
}

BOOL BLDGetHelpFileName(char* buffer, DWORD size)
{
    char path[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(hInst, path, sizeof path);
    std::strncpy(buffer, help_file_name, size);
    buffer[size - 1] = 0;
    // The first character is not examined: a path starts with a drive.
    for (DWORD i = length > 0 ? length - 1 : 0; i > 0; --i) {
        if (path[i] != '\\')
            continue;
        if (i + 1 + sizeof help_file_name > sizeof path)
            break;
        std::strcpy(path + i + 1, help_file_name);
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && std::strlen(path) < size)
            std::strcpy(buffer, path);
        break;
    }
    return 1;
}

BOOL cd_ResetData(void* buffer, size_t count)
{
    std::memset(buffer, 0, count);
    return 1;
}

BOOL cd_SetFontDefault(LOGFONTA* font)
{
    std::memset(font, 0, sizeof *font);
    font->lfHeight = 13;
    font->lfWeight = 400;
    std::strcpy(font->lfFaceName, "System");
    return 1;
}
