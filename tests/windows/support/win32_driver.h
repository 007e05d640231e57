// Driving the Windows program's windows from a test in the same process, the
// way Windows would: list selections and double-clicks arrive as the list
// box's own notifications, button clicks as BM_CLICK, keys through the
// program's message loop (so IsDialogMessage sees them). Message boxes are
// caught as they open (a CBT hook), their caption and text recorded and
// answered.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace win32_driver {

// One message box that opened, and how it was answered.
struct caught_box {
    std::string caption;
    std::string text;
};

// Catches every message box (and every other dialog of class #32770 that
// opens, once its WM_INITDIALOG is done) while it lives; answers each with `answer` (IDOK, IDYES, IDNO,
// IDCANCEL...) unless a `handler` for dialogs is set, which is then called
// with the dialog's window instead (to fill a field and press a button).
class box_catcher {
public:
    explicit box_catcher(int answer = IDOK);
    ~box_catcher();
    box_catcher(const box_catcher&) = delete;
    box_catcher& operator=(const box_catcher&) = delete;

    void set_answer(int answer) { answer_ = answer; }
    void set_handler(std::function<void(HWND)> handler) { handler_ = std::move(handler); }
    const std::vector<caught_box>& boxes() const { return boxes_; }
    void clear() { boxes_.clear(); }

private:
    static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam);
    HHOOK hook_ = nullptr;
    int answer_;
    std::function<void(HWND)> handler_;
    std::vector<caught_box> boxes_;
};

// Runs the program's message loop step (BLDKeyTranslation, then dispatch)
// until the queue is empty. The helpers below run it after each action and
// leave a quit message in the queue for this to find. Returns false when WM_QUIT was taken (its word
// parameter in *quit_code).
bool pump(int* quit_code = nullptr);

// Lines of a list box, read with the UTF-16 calls.
std::vector<std::wstring> list_lines(HWND list);
// The same in the program's ANSI code page.
std::vector<std::string> list_lines_ansi(HWND list);
// Selects line `index` with a click on it, as the mouse would.
void click_line(HWND list, int index);
// Double-clicks line `index` (selects it, then the list's double-click).
void double_click_line(HWND list, int index);
// Finds the line `text` (ANSI) and double-clicks it; false when absent.
bool double_click_text(HWND list, const std::string& text);
// Presses a push button (BM_CLICK).
void click_button(HWND dialog, int id);
// Sends a key press to the window with the focus, through the program's
// message loop; with `shift`, Shift is held.
void press_key(UINT key, bool shift = false);

// The profile entry [Tarvex] Translation as the program wrote it ("" when
// absent), and writing or removing it.
std::string profile_translation();
void set_profile_translation(const char* value);

// A Windows path (Z:\...) for a host path, through the fixture folder the
// tests are given in the environment.
std::string fixture(const std::string& name);

} // namespace win32_driver
