/*
 * Drives the program in tests through a test fixture that builds on program_fixture. SetUp moves
 * into the test folder, and open starts the program on images, optionally double-clicking the
 * first Mac-list line. Commands run through press or catching: while the action runs, each dialog
 * or message box that comes up is recorded in boxes with its caption, text, main-window and
 * mouse-capture state and status text. The box is then answered, by answer_ if one was set with
 * answer_with, save_as or cancel_save, or else with OK or Yes. status_texts and save_seen let
 * tests read afterwards what was shown.
 */
#include "support/command_fixture.h"

#include <commdlg.h>

#include <algorithm>

#include "platform/dos_critical.h"
#include "platform/windows/wide_path.h"
#include "windows/resource.h"
#include "windows/usercode.h"

using namespace win32_driver;

namespace {

// Controls of the common save dialog.
constexpr int save_name_field = 1148; // cmb13, the file name
// These are the control IDs of the common save dialog's file name field and file type box.
constexpr int save_type_box = 1136;   // cmb1, the file types

std::string window_text(HWND window)
{
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A message box's text control has ID 0xFFFF. Windows without one are answered as dialogs.
bool is_message_box(HWND window) { return GetDlgItem(window, 0xFFFF) != nullptr; }

} // namespace

void command_fixture::SetUp()
{
    program_fixture::SetUp();
    here = peers::test_folder();
    // The current directory becomes the test folder so that relative paths in the program resolve
    // there.
    SetCurrentDirectoryW(pc::widen(here.windows).c_str());
    // The answerer is cleared because it otherwise stays set across catching calls until replaced.
    answer_ = nullptr;
}

void command_fixture::TearDown()
{
    pc::set_dos_host_fault("");
    program_fixture::TearDown();
}

peers::result command_fixture::peer(const std::string& script)
{
    // The script runs in the Unix path of the test folder. A non-zero status fails the test, but
    // the result is still returned.
    peers::result r = peers::run(script, here.unix_path);
    EXPECT_EQ(r.status, 0) << script << "\n" << r.errors;
    return r;
}

HWND command_fixture::open(const std::vector<std::string>& images, bool open_first)
{
    std::vector<std::string> paths;
    for (const std::string& image : images)
        paths.push_back(image.find('\\') == std::string::npos ? here.win(image) : image);
    if (!start(paths))
        return nullptr;
    if (open_first)
        double_click_line(mac(), 0);
    return main;
}

void command_fixture::use_translation(int index) { SendDlgItemMessageA(dialog, IDC_TRANSLATION, CB_SETCURSEL, index, 0); }

bool command_fixture::pick_dos(const std::wstring& line)
{
    // Only the first line that is exactly equal is clicked. The result is false, with nothing
    // clicked, when no line matches.
    auto lines = list_lines(dos());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) {
            click_line(dos(), int(i));
            return true;
        }
    return false;
}

bool command_fixture::pick_mac(const std::string& line)
{
    auto lines = list_lines_ansi(mac());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) {
            click_line(mac(), int(i));
            return true;
        }
    return false;
}

std::vector<std::string> command_fixture::mac_lines() const { return list_lines_ansi(mac()); }
std::vector<std::wstring> command_fixture::dos_lines() const { return list_lines(dos()); }

bool command_fixture::dos_lists(const std::wstring& line) const
{
    auto lines = dos_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void command_fixture::answer_with(answer_fn answer) { answer_ = std::move(answer); }

void command_fixture::post_button(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

std::wstring command_fixture::field(HWND dialog, int id)
{
    wchar_t text[4096] = L"";
    GetDlgItemTextW(dialog, id, text, 4096);
    return text;
}

void command_fixture::press(int button)
{
    catching([this, button] { click_button(dialog, button); });
}

void command_fixture::catching(const std::function<void()>& action)
{
    // boxes is cleared so it holds only the boxes of this action.
    boxes.clear();
    // The catcher lives only while action runs. Boxes that come up after catching returns are
    // neither recorded nor answered.
    catcher_.emplace();
    catcher_->set_handler([this](HWND box) {
        seen s;
        s.caption = window_text(box);
        if (HWND text = GetDlgItem(box, 0xFFFF))
            s.text = window_text(text);
        // These are recorded before the box is answered, so tests can see whether the main window
        // was disabled and the mouse captured while it was up.
        s.main_took_input = IsWindowEnabled(main) != FALSE;
        s.mouse_captured = GetCapture() != nullptr;
        s.status = text_of(IDC_STATUS);
        boxes.push_back(s);
        if (answer_) {
            answer_(box, s);
        } else if (is_message_box(box)) {
            // OK, or Yes where there is no OK.
            post_button(box, GetDlgItem(box, IDOK) ? IDOK : IDYES);
        } else {
            post_button(box, IDOK);
        }
    });
    action();
    catcher_.reset();
}

std::vector<std::string> command_fixture::status_texts() const
{
    std::vector<std::string> out;
    for (const seen& s : boxes)
        if (s.caption == "Status")
            out.push_back(s.text);
    return out;
}

void command_fixture::save_as(const std::wstring& name, bool replace)
{
    save_seen = {};
    answer_with([this, name, replace](HWND box, const seen& s) {
        // The save dialog is read before it is filled in: its proposed name, folder and first file
        // type. Then the given name is entered and OK is posted.
        if (s.caption == "Transfer As" && !is_message_box(box)) {
            save_seen.opened = true;
            save_seen.title = pc::widen(s.caption);
            save_seen.proposal = field(box, save_name_field);
            wchar_t text[4096] = L"";
            // CDM_GETFOLDERPATH returns a length greater than zero on success, and folder stays
            // empty otherwise.
            if (SendMessageW(box, CDM_GETFOLDERPATH, 4096, reinterpret_cast<LPARAM>(text)) > 0)
                save_seen.folder = text;
            text[0] = 0;
            SendDlgItemMessageW(box, save_type_box, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
            save_seen.first_filter = text;
            SetDlgItemTextW(box, save_name_field, name.c_str());
            post_button(box, IDOK);
        } else if (is_message_box(box) && GetDlgItem(box, IDYES) && s.caption != "Status") {
            // The save dialog asks before replacing a file.
            post_button(box, replace ? IDYES : IDNO);
            // On No, the save dialog is open again behind the question, so its owner gets Cancel
            // to end the save.
            if (!replace) {
                // Back in the save dialog: give up.
                HWND save = GetWindow(box, GW_OWNER);
                if (save)
                    PostMessageW(save, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
        } else if (is_message_box(box) && s.caption != "Status" && GetWindow(box, GW_OWNER)) {
            // The save dialog refused the name: give up.
            post_button(box, IDOK);
            // The save dialog owns the refusal box. After it is acknowledged, the save dialog is
            // cancelled, so an unusable name ends the save rather than leaving the dialog waiting.
            PostMessageW(GetWindow(box, GW_OWNER), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else {
            post_button(box, GetDlgItem(box, IDOK) ? IDOK : IDYES);
        }
    });
}

void command_fixture::cancel_save()
{
    save_seen = {};
    answer_with([this](HWND box, const seen& s) {
        // The proposed name is recorded and the save dialog is cancelled. Every other box gets OK,
        // or Yes where there is no OK.
        if (s.caption == "Transfer As" && !is_message_box(box)) {
            save_seen.opened = true;
            save_seen.proposal = field(box, save_name_field);
            post_button(box, IDCANCEL);
        } else {
            post_button(box, GetDlgItem(box, IDOK) ? IDOK : IDYES);
        }
    });
}
