// A fixture for the program's commands: a folder of the test's own, which
// is the Windows list's directory when the program starts, the peers run
// in it, and helpers to pick list lines and answer the dialogs and message
// boxes the commands open. Every box is recorded with what the program
// looked like while it was up: whether the main window took input, whether
// the mouse was captured, and the status line.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/peers.h"
#include "support/program_fixture.h"
#include "support/win32_driver.h"

class command_fixture : public program_fixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a shell script of the peers in the test's folder; a failure is a
    // test failure.
    peers::result peer(const std::string& script);

    // Starts the program on `images` (Windows paths, or names of files in
    // the test's folder) and, unless `open` is false, opens the first volume.
    HWND open(const std::vector<std::string>& images, bool open_first = true);

    void use_translation(int index);
    // Clicks the line of the Windows list (UTF-16) or of the Macintosh list
    // (as shown, ANSI); false when there is no such line.
    bool pick_dos(const std::wstring& line);
    bool pick_mac(const std::string& line);
    // Lines of the lists.
    std::vector<std::string> mac_lines() const;
    std::vector<std::wstring> dos_lines() const;
    bool dos_lists(const std::wstring& line) const;

    // A box or dialog that opened while a command ran.
    struct seen {
        std::string caption;
        std::string text;            // a message box's text
        bool main_took_input = true; // the main window was enabled
        bool mouse_captured = false;
        std::string status;          // the status line
    };
    // How the next boxes are answered: `answer` takes each box's window and
    // what was seen of it, and answers it (post a button); by default
    // message boxes get OK or Yes, dialogs OK.
    using answer_fn = std::function<void(HWND, const seen&)>;
    void answer_with(answer_fn answer);
    // Clicks a button of the client dialog with the boxes caught.
    void press(int button);
    // Runs `action` with the boxes caught.
    void catching(const std::function<void()>& action);
    // The boxes of the last press (or all since the last clear).
    std::vector<seen> boxes;
    // Only the "Status" boxes, by text.
    std::vector<std::string> status_texts() const;

    // Answers for a "Transfer As" save dialog: types `name` and presses
    // Save; a replace prompt is answered with `replace`. What the dialog
    // showed when it opened is kept.
    struct save_dialog_seen {
        std::wstring title, proposal, folder, first_filter;
        bool opened = false;
    };
    void save_as(const std::wstring& name, bool replace = true);
    void cancel_save();
    save_dialog_seen save_seen;

    // Presses a push button of a dialog with a posted click.
    static void post_button(HWND dialog, int id);
    static std::wstring field(HWND dialog, int id);

    peers::folder here;

private:
    answer_fn answer_;
    std::optional<win32_driver::box_catcher> catcher_;
};
