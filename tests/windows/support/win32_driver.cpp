/*
 * Drives the program's windows from the test's own thread. A box_catcher installs a thread hook
 * that sees each message after its window procedure has returned. When a top-level dialog of class
 * #32770 finishes WM_INITDIALOG, the hook records its caption and text and answers it, either with
 * a posted click or through the handler. Only one catcher receives boxes, through a file-level
 * pointer. The click and key helpers send their messages and then settle, which runs pump and
 * posts again any quit message it took.
 */
#include "support/win32_driver.h"

#include <cstdlib>

#include "windows/tarvex31.h"

namespace win32_driver {
namespace {

box_catcher* active_catcher = nullptr;

std::string window_text(HWND window)
{
    int n = GetWindowTextLengthA(window);
    // The buffer has room for the terminating null that GetWindowTextA writes, and is then cut
    // back to n characters.
    std::string text(std::size_t(n) + 1, '\0');
    GetWindowTextA(window, text.data(), n + 1);
    text.resize(std::size_t(n));
    return text;
}

bool is_dialog_class(HWND window)
{
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    // The 16-byte buffer holds #32770 and its null; a longer class name is cut short and doesn't
    // match.
    return std::string(name) == "#32770";
}

} // namespace

box_catcher::box_catcher(int answer) : answer_(answer)
{
    // Only the most recently made catcher receives boxes, and destroying any catcher clears the
    // pointer.
    active_catcher = this;
    hook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, hook, nullptr, GetCurrentThreadId());
}

box_catcher::~box_catcher()
{
    UnhookWindowsHookEx(hook_);
    active_catcher = nullptr;
}

LRESULT CALLBACK box_catcher::hook(int code, WPARAM wparam, LPARAM lparam)
{
    box_catcher* self = active_catcher;
    auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    // After the dialog's own initialisation: its texts are in place.
    if (code == HC_ACTION && self && call->message == WM_INITDIALOG) {
        HWND window = call->hwnd;
        // The program's own client dialog is a child and never activates;
        // a top-level #32770 is a message box or a modal dialog.
        if (is_dialog_class(window) && !(GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) {
            caught_box box;
            box.caption = window_text(window);
            // A message box's text is the static control 0xFFFF.
            if (HWND text = GetDlgItem(window, 0xFFFF))
                box.text = window_text(text);
            self->boxes_.push_back(box);
            // A handler answers the box itself; otherwise the answer is posted rather than sent,
            // so it is handled once the box's modal loop is running.
            if (self->handler_)
                self->handler_(window);
            else
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(self->answer_, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

namespace {

// Runs the loop like pump(), but leaves a quit message for the test's own
// pump() to find.
void settle()
{
    int code = 0;
    if (!pump(&code))
        PostQuitMessage(code);
}

} // namespace

bool pump(int* quit_code)
{
    MSG message;
    // Each message goes through BLDKeyTranslation first, as in the program's loop; a message it
    // takes is neither translated nor dispatched.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Stops at WM_QUIT and leaves any later messages in the queue.
        if (message.message == WM_QUIT) {
            if (quit_code)
                *quit_code = int(message.wParam);
            return false;
        }
        if (!BLDKeyTranslation(&message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return true;
}

std::vector<std::wstring> list_lines(HWND list)
{
    std::vector<std::wstring> lines;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0);
        std::wstring text(std::size_t(length) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::size_t(length));
        lines.push_back(text);
    }
    return lines;
}

std::vector<std::string> list_lines_ansi(HWND list)
{
    std::vector<std::string> lines;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageA(list, LB_GETTEXTLEN, WPARAM(i), 0);
        // The ANSI length may be an estimate, so the buffer is twice it plus a null. The text is
        // then cut to the length LB_GETTEXT returns, or to empty on LB_ERR.
        std::string text(std::size_t(length) * 2 + 1, '\0');
        LRESULT n = SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(n == LB_ERR ? 0 : std::size_t(n));
        lines.push_back(text);
    }
    return lines;
}

namespace {

LPARAM line_point(HWND list, int index)
{
    // Scrolling the line to the top puts it in view, so the point taken from its rectangle lands
    // on it.
    SendMessageA(list, LB_SETTOPINDEX, WPARAM(index), 0);
    RECT r{};
    SendMessageA(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
    // The centre of the line in client coordinates; e.g. a rectangle from 0,32 to 100,48 gives the
    // point 50,40.
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

} // namespace

void click_line(HWND list, int index)
{
    LPARAM at = line_point(list, index);
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(list, WM_LBUTTONUP, 0, at);
    settle();
}

void double_click_line(HWND list, int index)
{
    LPARAM at = line_point(list, index);
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(list, WM_LBUTTONUP, 0, at);
    // Down, up, double-click, up is the order Windows delivers for a double-click, so the list
    // first selects the line and then notifies the double-click.
    SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageA(list, WM_LBUTTONUP, 0, at);
    settle();
}

bool double_click_text(HWND list, const std::string& text)
{
    auto lines = list_lines_ansi(list);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == text) {
            double_click_line(list, int(i));
            return true;
        }
    }
    return false;
}

void click_button(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    settle();
}

void press_key(UINT key, bool shift)
{
    BYTE state[256];
    GetKeyboardState(state);
    // Shift is set in the thread's keyboard state so that GetKeyState reports it while the posted
    // keys are handled, and it is cleared again afterwards.
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    HWND focus = GetFocus();
    // lParam 1 is a repeat count of one; 0xC0000001 marks the key up as previously down and now
    // being released.
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
    settle();
    state[VK_SHIFT] = 0;
    SetKeyboardState(state);
}

std::string profile_translation()
{
    char value[32] = "";
    GetProfileStringA("Tarvex", "Translation", "", value, sizeof value);
    return value;
}

void set_profile_translation(const char* value) { WriteProfileStringA("Tarvex", "Translation", value); }

std::string fixture(const std::string& name)
{
    const char* folder = std::getenv("TARVEX_FIXTURES");
    // Without TARVEX_FIXTURES, names are taken relative to the current directory.
    return std::string(folder ? folder : ".") + "\\" + name;
}

} // namespace win32_driver
