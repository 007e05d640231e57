// Drives a running tarvex31.exe from another process, as a user's tools
// would: finds its main window, reads controls (list lines with the UTF-16
// calls, which cross processes whole), double-clicks list lines and presses
// buttons with posted mouse and button messages.
//
//   remote_driver wait                   the main window is up (30 s)
//   remote_driver title                  the main window's caption
//   remote_driver lines ID               the list's lines, one a line (UTF-8)
//   remote_driver text ID                a control's text
//   remote_driver dblclick ID TEXT       double-click the list line TEXT
//   remote_driver select ID TEXT         click the list line TEXT
//   remote_driver click ID               press a button
//   remote_driver select-translation N   pick line N of the translation box
//   remote_driver close                  Close from the system menu
//
// The program's modal dialogs and message boxes, found by caption ("Rename",
// "Transfer As", "Status"...); ID 65535 is a message box's text:
//   remote_driver dialog TITLE           it is up (30 s)
//   remote_driver dialog-gone TITLE      it has closed (30 s)
//   remote_driver dialog-text TITLE ID   a control's text
//   remote_driver dialog-set TITLE ID T  sets a control's text
//   remote_driver dialog-press TITLE ID  presses a button
//   remote_driver rect TITLE             its place on the screen, WxH+X+Y
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

HWND main_window() { return FindWindowA("BLDTARVEX31", nullptr); }

HWND client_dialog(HWND main) { return FindWindowExA(main, nullptr, "#32770", nullptr); }

std::string utf8(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const char* s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

std::vector<std::wstring> lines(HWND list)
{
    std::vector<std::wstring> out;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0);
        std::wstring text(std::size_t(length) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::size_t(length));
        out.push_back(text);
    }
    return out;
}

int fail(const char* what)
{
    std::fprintf(stderr, "remote_driver: %s\n", what);
    return 1;
}

HWND find_dialog(const char* title) { return FindWindowW(L"#32770", wide(title).c_str()); }

// Posts a click in the middle of list line `text`; false when absent.
bool click_list_line(HWND list, const std::wstring& text, bool twice)
{
    auto all = lines(list);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != text)
            continue;
        SendMessageA(list, LB_SETTOPINDEX, i, 0);
        RECT r{};
        SendMessageA(list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(list, WM_LBUTTONUP, 0, at);
        if (twice) {
            PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            PostMessageA(list, WM_LBUTTONUP, 0, at);
        }
        return true;
    }
    return false;
}

int dialog_command(const std::string& command, int argc, char** argv)
{
    if (argc < 3)
        return fail("needs a dialog title");
    const char* title = argv[2];
    if (command == "dialog" || command == "dialog-gone") {
        bool want = command == "dialog";
        for (int i = 0; i < 300; ++i) {
            HWND box = find_dialog(title);
            if ((box && IsWindowVisible(box)) == want)
                return 0;
            Sleep(100);
        }
        return fail(want ? "no such dialog" : "the dialog stays");
    }
    HWND box = find_dialog(title);
    if (!box)
        return fail("no such dialog");
    if (command == "rect") {
        RECT r{};
        GetWindowRect(box, &r);
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if (argc < 4)
        return fail("needs a control id");
    int id = std::atoi(argv[3]);
    HWND control = GetDlgItem(box, id);
    if (!control)
        return fail("no such control");
    // GetWindowText and SetWindowText do not reach the controls of another
    // process; the messages themselves do.
    if (command == "dialog-text") {
        wchar_t text[4096] = L"";
        SendMessageW(control, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
        std::printf("%s\n", utf8(text).c_str());
        return 0;
    }
    if (command == "dialog-set" && argc >= 5) {
        std::wstring text = wide(argv[4]);
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return 0;
    }
    if (command == "dialog-press") {
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
        return 0;
    }
    return fail("unknown command");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return fail("no command");
    std::string command = argv[1];
    if (command.rfind("dialog", 0) == 0 || command == "rect")
        return dialog_command(command, argc, argv);
    if (command == "wait") {
        for (int i = 0; i < 300; ++i) {
            HWND main = main_window();
            if (main && IsWindowVisible(main) && client_dialog(main))
                return 0;
            Sleep(100);
        }
        return fail("no main window");
    }
    HWND main = main_window();
    if (!main)
        return fail("no main window");
    HWND dialog = client_dialog(main);
    if (command == "title") {
        wchar_t text[256] = L"";
        GetWindowTextW(main, text, 256);
        std::printf("%s\n", utf8(text).c_str());
        return 0;
    }
    if (command == "close") {
        PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    if (argc < 3 || !dialog)
        return fail("needs a control id");
    int id = std::atoi(argv[2]);
    HWND control = GetDlgItem(dialog, id);
    if (command == "select-translation") {
        HWND box = GetDlgItem(dialog, 122);
        SendMessageA(box, CB_SETCURSEL, WPARAM(id), 0);
        return 0;
    }
    if (!control)
        return fail("no such control");
    if (command == "lines") {
        for (const auto& line : lines(control))
            std::printf("%s\n", utf8(line).c_str());
        return 0;
    }
    if (command == "text") {
        wchar_t text[4096] = L"";
        GetWindowTextW(control, text, 4096);
        std::printf("%s\n", utf8(text).c_str());
        return 0;
    }
    if (command == "click") {
        PostMessageA(control, BM_CLICK, 0, 0);
        return 0;
    }
    if ((command == "dblclick" || command == "select") && argc >= 4)
        return click_list_line(control, wide(argv[3]), command == "dblclick") ? 0 : fail("no such line");
    return fail("unknown command");
}
