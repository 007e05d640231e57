// Rename, New Folder, Delete, Format and the Information box, in the
// program's windows under Wine, on diskette images made by hfsutils; what
// they changed is read back with hfsutils and our own volume check. Also
// every message of the dialogs, the dialogs' templates to the dialog unit,
// and the Information box's pictures pixel by pixel.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/volume_check.h"
#include "platform/byte_order.h"
#include "platform/faults.h"
#include "platform/windows/wide_path.h"
#include "support/command_fixture.h"
#include "transfer/fork_transfer.h"
#include "windows/resource.h"
#include "windows/service.h"
#include "windows/tarvex31.h"
#include "windows/usercode.h"

// The program's engine object.
mac_file volume;

namespace {

using namespace win32_driver;
using peers::quote;

// Adds the diskette scene and the helpers the tests below share. make_scene must run before open,
// since open starts the program on d.img in the test's folder.
class Manage : public command_fixture {
protected:
    // d.img, a diskette made by hfsutils: the files "Letter" and "Blob",
    // the empty folder "Folder" and the folder "Full" holding "Inside"; in
    // the test's folder NOTE.TXT and OTHER.TXT.
    void make_scene()
    {
        // The two Windows files are written before the image, so the Windows list the program
        // starts in already shows them.
        ASSERT_TRUE(peers::write_file(here.win("NOTE.TXT"), "note\r\n"));
        ASSERT_TRUE(peers::write_file(here.win("OTHER.TXT"), "other\r\n"));
        // set -e stops the script at the first failing tool. dd makes a 1440 KiB image of zeros
        // and hformat writes a volume named Desk Disk on it. humount ends hfsutils' current
        // volume, so the next peer call starts fresh.
        peer("set -e\ndd if=/dev/zero of=d.img bs=1k count=1440 2>/dev/null\n"
             "hformat -l 'Desk Disk' d.img >/dev/null\n"
             "printf 'Dear Ann' >x\nhcopy -r x ':Letter'\nhcopy -r x ':Blob'\n"
             "hmkdir ':Folder'\nhmkdir ':Full'\nhcopy -r x ':Full:Inside'\nhumount\nrm x\n");
    }

    // The entries of folder `folder` of `image` as hfsutils lists them,
    // folders marked with a trailing colon.
    std::vector<std::string> peer_listing(const std::string& image, const std::string& folder = ":")
    {
        // Each call mounts the image afresh, so the listing shows what is in the file, not what
        // the program holds in memory.
        auto r = peer("hmount " + image + " >/dev/null\nhls -1F " + quote(folder) + "\nhumount\n");
        std::vector<std::string> names;
        std::string line;
        // Splits the output at newlines and drops empty lines; text after the last newline is not
        // kept.
        for (char c : r.output) {
            if (c == '\n') {
                if (!line.empty())
                    names.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return names;
    }

    static bool has(const std::vector<std::string>& names, const std::string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // Answers a dialog of the command with `fill` (given the dialog window),
    // then OK; message boxes as `box_answer` says (IDOK, IDYES or IDNO).
    void fill_and_ok(std::function<void(HWND)> fill, int box_answer = IDYES)
    {
        // fill and box_answer are copied into the handler because it runs later, once for each box
        // the next press opens.
        answer_with([fill, box_answer](HWND box, const seen& s) {
            // Only message boxes have the static 0xFFFF. One with an OK button gets OK; a question
            // without OK gets box_answer.
            if (GetDlgItem(box, 0xFFFF)) {
                post_button(box, GetDlgItem(box, IDOK) ? IDOK : box_answer);
                return;
            }
            (void)s;
            // A dialog gets fill first, if there is one, and then OK.
            if (fill)
                fill(box);
            post_button(box, IDOK);
        });
    }

    // Types `name` into field `id` of the dialog and presses OK.
    void type_and_ok(int id, const std::wstring& name, int box_answer = IDYES)
    {
        fill_and_ok([id, name](HWND box) { SetDlgItemTextW(box, id, name.c_str()); }, box_answer);
    }

    // Runs a dialog's Def routine with the boxes caught; its result.
    INT_PTR run(INT_PTR (*def)(HWND, const char*), const char* name = nullptr)
    {
        // The Def routine runs its dialog on the client dialog; its result is returned as is, e.g.
        // IDCANCEL when it refused, or -1 when the template was not found.
        INT_PTR result = 0;
        catching([&] { result = def(dialog, name); });
        return result;
    }
};

// ---- every message of the dialogs, and the commands' refusals ----

class ManageMessages;

// One refused command: arrange opens the program and picks lines, button is pressed, and text is
// the single Status box expected.
struct refusal_case {
    const char* label;
    std::function<void(ManageMessages&)> arrange;
    int button;
    const char* text;
};

// The using-declarations make the protected helpers public, so the case lambdas, which receive a
// ManageMessages&, can call them.
class ManageMessages : public Manage, public ::testing::WithParamInterface<refusal_case> {
public:
    using Manage::open;
    using Manage::pick_dos;
    using Manage::pick_mac;
};

TEST_P(ManageMessages, ReachedOnceAndTheDialogNeverTakesInput)
{
    const refusal_case& c = GetParam();
    make_scene();
    // A subdirectory in the test's folder, so the Windows list the refusal must leave unchanged
    // holds a directory as well as files.
    CreateDirectoryW(pc::widen(here.win("Sub")).c_str(), nullptr);
    c.arrange(*this);
    ASSERT_NE(main, nullptr);
    // The image bytes and the Windows list are kept to show that the refused command changed
    // neither.
    std::string image_before = peers::read_file(here.win("d.img"));
    auto dos_before = dos_lines();
    press(c.button);
    // Exactly one Status box, carrying the case's text.
    ASSERT_EQ(status_texts(), std::vector<std::string>{c.text});
    for (const seen& box : boxes) {
        // Each refusal box was modal to the main window: the main window took no input while the
        // box was up.
        if (box.caption == "Status") {
            EXPECT_FALSE(box.main_took_input);
        }
    }
    // Nothing changed.
    EXPECT_EQ(dos_lines(), dos_before);
    // Afterwards no window holds the mouse and the main window takes input again.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    // finish detaches the image, so the bytes compared are those on disk.
    finish();
    EXPECT_TRUE(peers::read_file(here.win("d.img")) == image_before);
}

// Each instance is named by its label, so a failure reads e.g.
// Dialogs/ManageMessages.ReachedOnceAndTheDialogNeverTakesInput/RenameDrive.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, ManageMessages,
    ::testing::Values(
        refusal_case{"RenameNothingSelected", [](ManageMessages& m) { m.open({"d.img"}); }, IDC_RENAME,
                     "You must first select a Macintosh file, Macintosh folder, or DOS file to rename!"},
        refusal_case{"RenameParentDirectory",
                     [](ManageMessages& m) {
                         m.open({"d.img"});
                         // [..] and [-c-] are the Windows list's parent-directory and drive lines,
                         // and neither is a file.
                         m.pick_dos(L"[..]");
                     },
                     IDC_RENAME, "The selected item is not a DOS file!"},
        refusal_case{"RenameDrive",
                     [](ManageMessages& m) {
                         m.open({"d.img"});
                         m.pick_dos(L"[-c-]");
                     },
                     IDC_RENAME, "The selected item is not a DOS file!"},
        refusal_case{"RenameParentEntry",
                     [](ManageMessages& m) {
                         m.open({"d.img"});
                         m.pick_mac("<..>");
                     },
                     IDC_RENAME, "The selected item is not a Macintosh file or a Macintosh folder!"},
        refusal_case{"RenameVolume",
                     [](ManageMessages& m) {
                         // With false the program stays at the volume list, where the diskette
                         // shows as A: <VOLUME>.
                         m.open({"d.img"}, false);
                         m.pick_mac("A: <VOLUME>");
                     },
                     IDC_RENAME, "The selected item is not a Macintosh file or a Macintosh folder!"},
        refusal_case{"NewFolderAtTheVolumes", [](ManageMessages& m) { m.open({"d.img"}, false); }, IDC_NEWFOLDER,
                     "You must be inside a Macintosh volume or folder before creating a new folder!"},
        refusal_case{"DeleteNothingSelected", [](ManageMessages& m) { m.open({"d.img"}); }, IDC_DELETE,
                     "You must first select a Macintosh file or Macintosh folder to delete!"},
        refusal_case{"DeleteAWindowsFile",
                     [](ManageMessages& m) {
                         m.open({"d.img"});
                         m.pick_dos(L"NOTE.TXT");
                     },
                     IDC_DELETE, "Delete works on Macintosh files and folders only!"},
        refusal_case{"DeleteParentEntry",
                     [](ManageMessages& m) {
                         m.open({"d.img"});
                         m.pick_mac("<..>");
                     },
                     IDC_DELETE, "The selected item is not a Macintosh file or a Macintosh folder!"},
        refusal_case{"DeleteVolume",
                     [](ManageMessages& m) {
                         m.open({"d.img"}, false);
                         m.pick_mac("A: <VOLUME>");
                     },
                     IDC_DELETE, "The selected item is not a Macintosh file or a Macintosh folder!"},
        refusal_case{"FormatInsideAVolume",
                     [](ManageMessages& m) {
                         m.open({"d.img"});
                         m.pick_mac("Letter");
                     },
                     IDC_FORMAT_DISK, "You must select a floppy drive before selecting the format option!"},
        refusal_case{"FormatAWindowsFile",
                     [](ManageMessages& m) {
                         m.open({"d.img"}, false);
                         m.pick_dos(L"NOTE.TXT");
                     },
                     IDC_FORMAT_DISK, "You must select a floppy drive before selecting the format option!"},
        refusal_case{"FormatAHardDiskVolume",
                     [](ManageMessages& m) {
                         // A second image from the fixture folder, given as a full path, adds a
                         // hard-disk volume next to the diskette.
                         m.open({"d.img", win32_driver::fixture("hard.img")}, false);
                         m.pick_mac("Hard Volume <VOLUME>");
                     },
                     IDC_FORMAT_DISK, "This is not a valid device for formatting!"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Manage, ARefusedDialogClosesWithCancel)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    // Rename with nothing picked, and then with <..> picked, is refused and returns IDCANCEL.
    EXPECT_EQ(run(BLD_Clicked122DlgFuncDef), IDCANCEL);
    ASSERT_TRUE(pick_mac("<..>"));
    EXPECT_EQ(run(BLD_Clicked122DlgFuncDef), IDCANCEL);
    double_click_line(mac(), 0); // back to the volumes
    EXPECT_EQ(mac_dir_depth, 1);
    // With the selection cleared at the volume list, the other Def routine is refused and returns
    // IDCANCEL as well.
    SendMessageA(mac(), LB_SETCURSEL, WPARAM(-1), 0);
    EXPECT_EQ(run(BLD_Clicked123DlgFuncDef), IDCANCEL);
}

TEST_F(Manage, ADialogThatCannotBeMadeIsReported)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    // A template name that doesn't exist is reported in one box captioned Tarvex, and the Def
    // routine returns -1.
    EXPECT_EQ(run(BLD_Clicked122DlgFuncDef, "NOSUCH"), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tarvex");
    EXPECT_EQ(boxes[0].text, "Cannot create dialog box  NOSUCH");
}

// ---- Rename ----

TEST_F(Manage, RenameOpensWithTheOldNameInBothFieldsTheOldOneReadOnly)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    ASSERT_TRUE(pick_mac("Letter"));
    std::wstring old_field, new_field;
    LONG old_style = 0;
    // The handler reads both fields and the old field's style, then cancels, so the rename can be
    // checked as it opened.
    answer_with([&](HWND box, const seen&) {
        old_field = field(box, IDC_RENAME_OLD);
        new_field = field(box, IDC_RENAME_NEW);
        old_style = GetWindowLongW(GetDlgItem(box, IDC_RENAME_OLD), GWL_STYLE);
        post_button(box, IDCANCEL);
    });
    EXPECT_EQ(run(BLD_Clicked122DlgFuncDef), IDCANCEL);
    EXPECT_EQ(old_field, L"Letter");
    EXPECT_EQ(new_field, L"Letter");
    EXPECT_TRUE(old_style & ES_READONLY);
    // do_for_mac is expected to be 1 after a Macintosh pick; the Windows rename test expects 0.
    EXPECT_EQ(do_for_mac, 1);
    // Cancel renamed nothing.
    EXPECT_TRUE(has(mac_lines(), "Letter"));
}

// One Macintosh rename: a null new_line means the rename is refused, and the old line must then
// stay.
struct mac_rename_case {
    const char* label;
    const char* old_line;  // as the list shows it
    const wchar_t* typed;
    const char* new_line;  // as the list shows it after; nullptr: refused
    const char* peer_name; // as hls -1F lists it after
    const char* message;   // nullptr: none
};

class MacRenames : public Manage, public ::testing::WithParamInterface<mac_rename_case> {};

TEST_P(MacRenames, TheEngineRenamesOrTheUserIsToldWhy)
{
    const mac_rename_case& c = GetParam();
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    ASSERT_TRUE(pick_mac(c.old_line));
    type_and_ok(IDC_RENAME_NEW, c.typed);
    press(IDC_RENAME);
    if (c.message) {
        EXPECT_EQ(status_texts(), std::vector<std::string>{c.message});
    } else {
        // On success there is no Status box; front() is read only when the expectation fails, so
        // the list is never empty then.
        EXPECT_TRUE(status_texts().empty()) << status_texts().front();
    }
    auto lines = mac_lines();
    // A refused rename keeps the old line. A renamed item shows the new line, and the old line
    // must be gone unless the name did not change.
    EXPECT_TRUE(has(lines, c.new_line ? c.new_line : c.old_line));
    if (c.new_line && std::string(c.new_line) != c.old_line) {
        EXPECT_FALSE(has(lines, c.old_line));
    }
    // The engine's own check of the open volume must find no problems after the command.
    EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
    finish();
    // After finish, hfsutils reading the image must list the expected name, with a trailing colon
    // for a folder.
    EXPECT_TRUE(has(peer_listing("d.img"), c.peer_name));
}

// ThirtyTwoCharacters types 32 characters, one over the 31 allowed. Unchanged renames Letter to
// Letter, which succeeds and shows no message.
INSTANTIATE_TEST_SUITE_P(
    Names, MacRenames,
    ::testing::Values(
        mac_rename_case{"AFile", "Letter", L"Post", "Post", "Post", nullptr},
        mac_rename_case{"AFolder", "Folder <Folder>", L"Papers", "Papers <Folder>", "Papers:", nullptr},
        // hfsutils lists names in MacRoman.
        mac_rename_case{"AccentedName", "Letter", L"Caf\u00e9 cr\u00e8me", "Caf\xe9 cr\xe8me", "Caf\x8e cr\x8f" "me",
                        nullptr},
        mac_rename_case{"ToAnExistingName", "Letter", L"Blob", nullptr, "Letter",
                        "Rename failed: an item of that name already exists!"},
        mac_rename_case{"ThirtyTwoCharacters", "Letter", L"A name of thirty-two characters!", nullptr, "Letter",
                        "Rename failed: a name has at most 31 characters and no colon!"},
        mac_rename_case{"AColon", "Letter", L"Year:1993", nullptr, "Letter",
                        "Rename failed: a name has at most 31 characters and no colon!"},
        mac_rename_case{"NotInMacRoman", "Letter", L"\u65e5\u672c", nullptr, "Letter",
                        "Rename failed: the name has a character a Macintosh name can't hold!"},
        mac_rename_case{"Unchanged", "Letter", L"Letter", "Letter", "Letter", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// One Windows rename of NOTE.TXT: a null new_name means it is refused with message.
struct dos_rename_case {
    const char* label;
    const wchar_t* typed;
    const wchar_t* new_name; // nullptr: refused
    const char* message;
};

class WindowsRenames : public Manage, public ::testing::WithParamInterface<dos_rename_case> {};

TEST_P(WindowsRenames, WindowsRenamesOrTheUserIsToldWhy)
{
    const dos_rename_case& c = GetParam();
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    ASSERT_TRUE(pick_dos(L"NOTE.TXT"));
    std::wstring shown;
    // A message box (static 0xFFFF) gets OK. The Rename dialog has its old name noted and the
    // typed name filled in, then gets OK.
    answer_with([&](HWND box, const seen&) {
        if (GetDlgItem(box, 0xFFFF)) {
            post_button(box, IDOK);
            return;
        }
        shown = field(box, IDC_RENAME_OLD);
        SetDlgItemTextW(box, IDC_RENAME_NEW, c.typed);
        post_button(box, IDOK);
    });
    press(IDC_RENAME);
    EXPECT_EQ(shown, L"NOTE.TXT");
    EXPECT_EQ(do_for_mac, 0);
    if (c.message) {
        EXPECT_EQ(status_texts(), std::vector<std::string>{c.message});
        // A refused rename leaves NOTE.TXT listed and its bytes unchanged.
        EXPECT_TRUE(dos_lists(L"NOTE.TXT"));
        EXPECT_EQ(peers::read_file(here.win("NOTE.TXT")), "note\r\n");
    } else {
        EXPECT_TRUE(status_texts().empty()) << status_texts().front();
        EXPECT_FALSE(dos_lists(L"NOTE.TXT"));
        EXPECT_TRUE(dos_lists(c.new_name));
        // The new name is joined in UTF-16 and narrowed for read_file, which widens it again, so
        // the long Unicode name is found on disk.
        EXPECT_EQ(peers::read_file(pc::narrow(pc::widen(here.windows) + L"\\" + c.new_name)), "note\r\n");
    }
    // The other file is untouched.
    EXPECT_EQ(peers::read_file(here.win("OTHER.TXT")), "other\r\n");
}

// IntoAnotherDirectory types a backslash path into Sub. It is refused with the same message as a
// character Windows rejects.
INSTANTIATE_TEST_SUITE_P(
    Names, WindowsRenames,
    ::testing::Values(dos_rename_case{"ANewName", L"LETTER.TXT", L"LETTER.TXT", nullptr},
                      dos_rename_case{"ALongUnicodeName", L"Notiz f\u00fcr \u65e5\u672c \u2013 a long name.txt",
                                      L"Notiz f\u00fcr \u65e5\u672c \u2013 a long name.txt", nullptr},
                      dos_rename_case{"ToAnExistingName", L"OTHER.TXT", nullptr,
                                      "Rename failed: an item of that name already exists!"},
                      dos_rename_case{"IntoAnotherDirectory", L"Sub\\NOTE.TXT", nullptr,
                                      "Rename failed: Windows does not allow that name!"},
                      dos_rename_case{"ACharacterWindowsRefuses", L"what?.txt", nullptr,
                                      "Rename failed: Windows does not allow that name!"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Manage, AWindowsFileInUseIsNotRenamedAndTheUserIsToldWhy)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    // Another program holds the file open, sharing nothing.
    HANDLE held = CreateFileW(pc::widen(here.win("NOTE.TXT")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(pick_dos(L"NOTE.TXT"));
    type_and_ok(IDC_RENAME_NEW, L"MOVED.TXT");
    press(IDC_RENAME);
    CloseHandle(held);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Rename failed: the file is in use!"});
    EXPECT_TRUE(dos_lists(L"NOTE.TXT"));
    EXPECT_FALSE(dos_lists(L"MOVED.TXT"));
}

// ---- New Folder ----

TEST_F(Manage, NewFolderOnTheMacintoshSideProposesNewFolder)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    std::wstring proposed;
    // The handler only reads the proposal and then presses OK, so the folder keeps the proposed
    // name, New Folder.
    fill_and_ok([&](HWND box) { proposed = field(box, IDC_NEWFOLDER_NAME); });
    press(IDC_NEWFOLDER);
    EXPECT_EQ(proposed, L"New Folder");
    EXPECT_EQ(do_for_mac, 1);
    EXPECT_TRUE(status_texts().empty());
    EXPECT_TRUE(has(mac_lines(), "New Folder <Folder>"));
    // Inside a folder, it is made there.
    ASSERT_TRUE(double_click_text(mac(), "Full <Folder>"));
    type_and_ok(IDC_NEWFOLDER_NAME, L"Deeper");
    press(IDC_NEWFOLDER);
    EXPECT_TRUE(has(mac_lines(), "Deeper <Folder>"));
    // A name that is there already.
    type_and_ok(IDC_NEWFOLDER_NAME, L"Inside");
    press(IDC_NEWFOLDER);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"New folder failed: an item of that name already exists!"});
    type_and_ok(IDC_NEWFOLDER_NAME, L"Too:Many");
    press(IDC_NEWFOLDER);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"New folder failed: a name has at most 31 characters and no colon!"});
    EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
    finish();
    EXPECT_TRUE(has(peer_listing("d.img"), "New Folder:"));
    // Full must hold exactly the new folder and Inside.
    EXPECT_EQ(peer_listing("d.img", ":Full"), (std::vector<std::string>{"Deeper:", "Inside"}));
}

TEST_F(Manage, NewFolderOnTheWindowsSideProposesDirectry)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    // With a Windows line picked, New Folder works on the Windows side and proposes DIRECTRY.
    ASSERT_TRUE(pick_dos(L"NOTE.TXT"));
    std::wstring proposed;
    fill_and_ok([&](HWND box) { proposed = field(box, IDC_NEWFOLDER_NAME); });
    press(IDC_NEWFOLDER);
    EXPECT_EQ(proposed, L"DIRECTRY");
    EXPECT_EQ(do_for_mac, 0);
    EXPECT_TRUE(status_texts().empty());
    EXPECT_TRUE(dos_lists(L"[DIRECTRY]"));
    EXPECT_TRUE(GetFileAttributesW(pc::widen(here.win("DIRECTRY")).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // Again: it is there.
    ASSERT_TRUE(pick_dos(L"NOTE.TXT"));
    press(IDC_NEWFOLDER);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"New folder failed: an item of that name already exists!"});
    // A long name outside any code page.
    ASSERT_TRUE(pick_dos(L"NOTE.TXT"));
    // Characters from several scripts, so no single ANSI code page holds the name; it reaches
    // Windows in UTF-16.
    const std::wstring name = L"\u00c9t\u00e9 \u2013 \u65e5\u672c\u8a9e, a directory with a long name";
    type_and_ok(IDC_NEWFOLDER_NAME, name);
    press(IDC_NEWFOLDER);
    EXPECT_TRUE(status_texts().empty());
    EXPECT_TRUE(dos_lists(L"[" + name + L"]"));
    // Nothing was made on the Macintosh side.
    finish();
    // The Windows folder left no folder of that name on the image.
    EXPECT_FALSE(has(peer_listing("d.img"), "DIRECTRY:"));
}

// ---- Delete ----

TEST_F(Manage, DeleteAsksThenRemovesAFileOrAnEmptyFolderButNotAFullOne)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    // No: nothing happens.
    ASSERT_TRUE(pick_mac("Blob"));
    // Every box, the question included, is answered No.
    answer_with([](HWND box, const seen&) { post_button(box, IDNO); });
    press(IDC_DELETE);
    ASSERT_EQ(status_texts(), std::vector<std::string>{"Delete Blob?"});
    // The question was modal: the main window took no input while it was up.
    EXPECT_FALSE(boxes[0].main_took_input);
    EXPECT_TRUE(has(mac_lines(), "Blob"));
    // Yes: gone.
    ASSERT_TRUE(pick_mac("Blob"));
    // nullptr restores the default answers, so the question gets Yes.
    answer_with(nullptr);
    press(IDC_DELETE);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Delete Blob?"});
    EXPECT_FALSE(has(mac_lines(), "Blob"));
    // An empty folder.
    ASSERT_TRUE(pick_mac("Folder <Folder>"));
    press(IDC_DELETE);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Delete the folder Folder? Only an empty folder can be deleted."});
    EXPECT_FALSE(has(mac_lines(), "Folder <Folder>"));
    // A folder that holds something stays.
    ASSERT_TRUE(pick_mac("Full <Folder>"));
    // The folder question is answered Yes; the engine then refuses, which opens a second Status
    // box.
    press(IDC_DELETE);
    EXPECT_EQ(status_texts(), (std::vector<std::string>{"Delete the folder Full? Only an empty folder can be deleted.",
                                                        "Delete failed: the folder is not empty!"}));
    EXPECT_TRUE(has(mac_lines(), "Full <Folder>"));
    EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
    finish();
    // hfsutils sees only Full and Letter: Blob and Folder are gone from the image.
    EXPECT_EQ(peer_listing("d.img"), (std::vector<std::string>{"Full:", "Letter"}));
    EXPECT_EQ(peer_listing("d.img", ":Full"), std::vector<std::string>{"Inside"});
}

TEST_F(Manage, OnAReadOnlyImageEveryChangeIsRefusedAndTold)
{
    make_scene();
    std::string image_before = peers::read_file(here.win("d.img"));
    // Set before open, so d.img is attached read-only.
    read_only_images = true;
    ASSERT_NE(open({"d.img"}), nullptr);
    ASSERT_TRUE(pick_mac("Blob"));
    press(IDC_DELETE);
    // Told at once: there is nothing to ask about.
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Delete failed: the volume is read-only!"});
    ASSERT_TRUE(pick_mac("Letter"));
    type_and_ok(IDC_RENAME_NEW, L"Post");
    press(IDC_RENAME);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Rename failed: the volume is read-only!"});
    // No new pick is needed: New Folder works in the current folder of the volume.
    type_and_ok(IDC_NEWFOLDER_NAME, L"More");
    press(IDC_NEWFOLDER);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"New folder failed: the volume is read-only!"});
    EXPECT_TRUE(has(mac_lines(), "Blob"));
    EXPECT_TRUE(has(mac_lines(), "Letter"));
    finish();
    // The image file is byte for byte what hfsutils wrote.
    EXPECT_TRUE(peers::read_file(here.win("d.img")) == image_before);
}

// ---- a full volume ----

// The engine's own calls on the open volume, by plain name in the current
// folder.
int engine_mkdir(std::string name)
{
    // The name becomes relative to the current folder, e.g. Papers is passed as :Papers; 0 is
    // success, as the test below checks.
    name = ":" + name;
    return volume.mac_mkdir(reinterpret_cast<unsigned char*>(name.data()));
}
int engine_rmdir(std::string name)
{
    name = ":" + name;
    return volume.mac_rmdir(reinterpret_cast<unsigned char*>(name.data()));
}

TEST_F(Manage, OnAFullVolumeNewFolderAndRenamingAFolderSayTheVolumeIsFull)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    // One file takes every free allocation block, so the catalog file can't
    // grow...
    unsigned char filler[] = ":Filler";
    mac_file_info* file = nullptr;
    ASSERT_EQ(volume.mac_open(filler, 0xC2, file), 0); // create, empty, write
    ASSERT_NE(copy_buf, nullptr);
    // Fills copy_buf and writes it up to 200 times, stopping at the first short write, to use up
    // the free allocation blocks.
    std::memset(copy_buf, 0x5A, copy_buf_size);
    for (int chunks = 0; chunks < 200; ++chunks)
        if (volume.mac_data_write(file, copy_buf, copy_buf_size) != long(copy_buf_size))
            break;
    EXPECT_EQ(volume.mac_close(file), 0);
    // drFreeBks, the master directory block's free-block count, read big-endian, must be zero.
    ASSERT_EQ(get_be16(volume.mdb_bytes(), hfs::mdb::drFreeBks), 0u);
    // ...and folders on both sides of "Papers" in the catalog use up its
    // nodes until a folder of that name no longer fits.
    bool papers_fit = true;
    // Each round checks whether Papers still fits; if it does, Papers is removed and a neighbour
    // is added. Even rounds add Paper NNN and odd rounds Papers NNN, e.g. Paper 000 then Papers
    // 001. There are at most 1000 rounds.
    for (int i = 0; i < 1000 && papers_fit; ++i) {
        papers_fit = engine_mkdir("Papers") == 0;
        if (papers_fit) {
            ASSERT_EQ(engine_rmdir("Papers"), 0);
            char name[32];
            std::snprintf(name, sizeof name, i % 2 ? "Papers %03d" : "Paper %03d", i);
            engine_mkdir(name);
        }
    }
    ASSERT_FALSE(papers_fit);
    // The list is drawn again, since the engine calls changed the volume behind the program's
    // windows.
    display_mac_files(mac());

    type_and_ok(IDC_NEWFOLDER_NAME, L"Papers");
    press(IDC_NEWFOLDER);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"New folder failed: the volume is full!"});
    // Renaming Folder to Papers is refused as full too, and Folder keeps its name.
    ASSERT_TRUE(pick_mac("Folder <Folder>"));
    type_and_ok(IDC_RENAME_NEW, L"Papers");
    press(IDC_RENAME);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Rename failed: the volume is full!"});
    auto lines = mac_lines();
    EXPECT_TRUE(has(lines, "Folder <Folder>"));
    EXPECT_FALSE(has(lines, "Papers <Folder>"));
    EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
    finish();
    auto names = peer_listing("d.img");
    EXPECT_TRUE(has(names, "Folder:"));
    EXPECT_TRUE(has(names, "Filler"));
    EXPECT_FALSE(has(names, "Papers:"));
}

// ---- Format ----

class Formats : public Manage {
protected:
    // Answers Format's question with `format`, the offer of a volume with
    // `write_volume`, and the name dialog with `name` (none: the proposal).
    void answer_format(bool format, bool write_volume, const std::wstring& name = L"")
    {
        proposed_name.clear();
        // format, write_volume and name are copied into the handler, and this lets it set
        // proposed_name.
        answer_with([=, this](HWND box, const seen& s) {
            if (GetDlgItem(box, 0xFFFF)) {
                // A message box offering an empty volume gets write_volume, any other Yes/No
                // question gets format, and a box without Yes gets OK.
                bool offer = s.text.find("Write an empty") != std::string::npos;
                bool question = GetDlgItem(box, IDYES) != nullptr;
                post_button(box, !question ? IDOK : (offer ? write_volume : format) ? IDYES : IDNO);
                return;
            }
            // Any other dialog is the volume-name dialog; its proposal is kept before it is
            // replaced.
            proposed_name = field(box, IDC_VOLNAME_NAME);
            if (!name.empty())
                SetDlgItemTextW(box, IDC_VOLNAME_NAME, name.c_str());
            post_button(box, IDOK);
        });
    }
    std::wstring proposed_name;
};

TEST_F(Formats, ADisketteFormattedWithAnEmptyVolumeTheUserNamed)
{
    make_scene();
    // Format acts on a drive line, so the program stays at the volume list.
    ASSERT_NE(open({"d.img"}, false), nullptr);
    ASSERT_TRUE(pick_mac("A: <VOLUME>"));
    answer_format(true, true, L"Fresh");
    press(IDC_FORMAT_DISK);
    EXPECT_EQ(status_texts(), (std::vector<std::string>{"All data on the diskette in drive A: will be erased. Format it?",
                                                        "Diskette formatted. Write an empty Macintosh volume on it?"}));
    EXPECT_EQ(proposed_name, L"Untitled");
    // The devices were looked at again; the new volume opens empty.
    EXPECT_EQ(mac_lines(), std::vector<std::string>{"A: <VOLUME>"});
    EXPECT_EQ(text_of(IDC_STATUS), "");
    double_click_line(mac(), 0);
    // The new volume holds only the parent line.
    EXPECT_EQ(mac_lines(), std::vector<std::string>{"<..>"});
    EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
    finish();
    auto r = peer("hmount d.img\nhls -1\nhumount\n");
    // hmount's report of the mounted volume must carry the name typed.
    EXPECT_NE(r.output.find("Volume name is \"Fresh\""), std::string::npos) << r.output;
    // No entries on the new volume.
    EXPECT_EQ(peer_listing("d.img"), std::vector<std::string>{});
}

TEST_F(Formats, TheProposedNameIsUntitled)
{
    make_scene();
    ASSERT_NE(open({"d.img"}, false), nullptr);
    ASSERT_TRUE(pick_mac("A: <VOLUME>"));
    answer_format(true, true);
    press(IDC_FORMAT_DISK);
    finish();
    auto r = peer("hmount d.img\nhumount\n");
    EXPECT_NE(r.output.find("Volume name is \"Untitled\""), std::string::npos) << r.output;
}

TEST_F(Formats, WithoutAVolumeTheDisketteHoldsNoneAndSaysSoWhenOpened)
{
    make_scene();
    ASSERT_NE(open({"d.img"}, false), nullptr);
    ASSERT_TRUE(pick_mac("A: <VOLUME>"));
    answer_format(true, false);
    press(IDC_FORMAT_DISK);
    // Two boxes: the question, and the offer answered No.
    EXPECT_EQ(status_texts().size(), 2u);
    EXPECT_EQ(mac_lines(), std::vector<std::string>{"A: <VOLUME>"});
    answer_with(nullptr);
    // Opening the diskette, which now holds no volume, reports that the volume isn't responding,
    // and the list stays at depth 1.
    catching([&] { double_click_line(mac(), 0); });
    ASSERT_EQ(status_texts().size(), 1u);
    EXPECT_EQ(status_texts()[0].rfind("The selected volume is not responding.", 0), 0u);
    EXPECT_EQ(mac_dir_depth, 1);
    finish();
    // hfsutils finds no volume there either.
    auto r = peers::run("hmount d.img", here.unix_path);
    EXPECT_NE(r.status, 0) << r.output;
}

TEST_F(Formats, NoToTheQuestionLeavesTheDisketteAsItWas)
{
    make_scene();
    std::string image_before = peers::read_file(here.win("d.img"));
    ASSERT_NE(open({"d.img"}, false), nullptr);
    ASSERT_TRUE(pick_mac("A: <VOLUME>"));
    // No to the question gives that one box only, and the image is unchanged.
    answer_format(false, false);
    press(IDC_FORMAT_DISK);
    EXPECT_EQ(status_texts().size(), 1u);
    finish();
    EXPECT_TRUE(peers::read_file(here.win("d.img")) == image_before);
}

TEST_F(Formats, AReadOnlyDisketteImageIsToldBeforeTheQuestion)
{
    make_scene();
    std::string image_before = peers::read_file(here.win("d.img"));
    read_only_images = true;
    ASSERT_NE(open({"d.img"}, false), nullptr);
    ASSERT_TRUE(pick_mac("A: <VOLUME>"));
    answer_format(true, true);
    press(IDC_FORMAT_DISK);
    // The refusal is the only Status box; no question comes before it.
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Format failed: the volume is read-only!"});
    finish();
    EXPECT_TRUE(peers::read_file(here.win("d.img")) == image_before);
}

// A format the drive ends with a BIOS status at its first track: the
// user is told in words, nothing is offered, and the diskette keeps its
// volume.
struct format_failure_case {
    // label names the instance; text is the second Status box, which follows the question.
    const char* label;
    uint8_t status; // int 13h AH=05h's AH
    const char* text;
};

class FormatFailures : public Formats, public ::testing::WithParamInterface<format_failure_case> {};

TEST_P(FormatFailures, AreToldInWordsAndTheDisketteKeepsItsVolume)
{
    const format_failure_case& c = GetParam();
    make_scene();
    std::string image_before = peers::read_file(here.win("d.img"));
    ASSERT_NE(open({"d.img"}, false), nullptr);
    ASSERT_TRUE(pick_mac("A: <VOLUME>"));
    // Set before the press, so the format meets the case's status.
    pc::inject_fault(0, c.status);
    answer_format(true, true);
    press(IDC_FORMAT_DISK);
    EXPECT_EQ(status_texts(),
              (std::vector<std::string>{"All data on the diskette in drive A: will be erased. Format it?", c.text}));
    EXPECT_EQ(text_of(IDC_STATUS), "");
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(mac_lines(), std::vector<std::string>{"A: <VOLUME>"});
    // Nothing was written, so the diskette opens on its old volume, Letter included.
    double_click_line(mac(), 0);
    EXPECT_TRUE(has(mac_lines(), "Letter"));
    finish();
    EXPECT_TRUE(peers::read_file(here.win("d.img")) == image_before);
}

// Statuses of one kind share a message; Unknown's 31h is shown to the user as the hexadecimal
// number.
INSTANTIATE_TEST_SUITE_P(
    BiosStatuses, FormatFailures,
    ::testing::Values(format_failure_case{"NoDiskette", 0x80, "Format failed: no diskette in the drive!"},
                      format_failure_case{"Changed", 0x06, "Format failed: the diskette was changed!"},
                      format_failure_case{"UnsupportedMedia", 0x0C, "Format failed: the drive can't format this diskette!"},
                      format_failure_case{"BadCommand", 0x01, "Format failed: the drive can't format!"},
                      format_failure_case{"Crc", 0x10, "Format failed: the diskette is damaged!"},
                      format_failure_case{"SectorNotFound", 0x04, "Format failed: the diskette is damaged!"},
                      format_failure_case{"Controller", 0x20, "Format failed: the drive is not working!"},
                      format_failure_case{"Seek", 0x40, "Format failed: the drive is not working!"},
                      format_failure_case{"Unknown", 0x31, "Format failed! (BIOS status 31h)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Formats, AFormatThatFailsPartwayIsToldAndTheDisketteSaysSoWhenOpened)
{
    make_scene();
    ASSERT_NE(open({"d.img"}, false), nullptr);
    ASSERT_TRUE(pick_mac("A: <VOLUME>"));
    // A bad sector on cylinder 40 (36 sectors a cylinder): the first 40
    // cylinders are formatted, the volume's first blocks with them.
    pc::inject_sector_fault(0, 40 * 36, 0x10);
    answer_format(true, true);
    press(IDC_FORMAT_DISK);
    EXPECT_EQ(status_texts(), (std::vector<std::string>{"All data on the diskette in drive A: will be erased. Format it?",
                                                        "Format failed: the diskette is damaged!"}));
    EXPECT_EQ(mac_lines(), std::vector<std::string>{"A: <VOLUME>"});
    answer_with(nullptr);
    catching([&] { double_click_line(mac(), 0); });
    ASSERT_EQ(status_texts().size(), 1u);
    EXPECT_EQ(status_texts()[0].rfind("The selected volume is not responding.", 0), 0u);
    EXPECT_EQ(mac_dir_depth, 1);
}

// ---- the Information box ----

TEST_F(Manage, InformationClosesWithOkAndWithEscape)
{
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    std::wstring version;
    answer_with([&](HWND box, const seen&) {
        // The version is read from its static control before OK.
        version = field(box, IDC_INFO_VERSION);
        post_button(box, IDOK);
    });
    // The Def routine returns the button that closed the dialog, here IDOK.
    EXPECT_EQ(run(BLD_Clicked126DlgFuncDef), IDOK);
    EXPECT_EQ(version, L"Tarvex V3.1");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Information");
    // Escape, through the dialog's own keyboard handling.
    answer_with([](HWND box, const seen&) {
        HWND ok = GetDlgItem(box, IDOK);
        // The keys are posted to the OK button; the modal loop's dialog handling turns Escape into
        // IDCANCEL, which the Def routine returns.
        PostMessageW(ok, WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageW(ok, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    });
    EXPECT_EQ(run(BLD_Clicked126DlgFuncDef), IDCANCEL);
    // And the button runs it.
    answer_with(nullptr);
    // The button opens exactly one box, the Information dialog.
    press(IDC_INFORMATION);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Information");
}

// A surface to draw an owner-drawn control into, its pixels readable.
class picture {
public:
    // A negative height makes the DIB top-down, so its first row is the picture's top.
    picture(int width, int height) : width_(width), height_(height)
    {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        // 24 bits per pixel, so colours read back exactly.
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        RECT all = {0, 0, width, height};
        // Magenta fills the surface first, so any pixel the drawing did not touch reads as
        // magenta.
        HBRUSH fill = CreateSolidBrush(RGB(0xFF, 0x00, 0xFF));
        FillRect(dc_, &all, fill);
        DeleteObject(fill);
    }
    ~picture()
    {
        // The original bitmap is selected back before the DIB is deleted, since GDI won't delete a
        // bitmap still selected.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    // Row by row from the top, so two pictures of the same size compare pixel for pixel.
    std::vector<COLORREF> pixels() const
    {
        std::vector<COLORREF> out;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                out.push_back(GetPixel(dc_, x, y));
        return out;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

TEST_F(Manage, InformationDrawsTheIconAtItsCornerAndTheLogoStretched)
{
    // The dialog and its resources come from the test executable's own module.
    hInst = GetModuleHandleW(nullptr);
    // Made modeless with no owner, so the test can call its procedure directly.
    HWND box = CreateDialogParamW(hInst, L"TARVEX_INFO", nullptr, BLD_CLICKED126DLGPROC, 0);
    ASSERT_NE(box, nullptr);
    // Builds the DRAWITEMSTRUCT Windows would send for control id, drawing into dc over the
    // control's client rectangle, and returns what the procedure returns; true means it was
    // handled.
    auto draw = [&](int id, UINT action, HDC dc) {
        RECT r;
        GetClientRect(GetDlgItem(box, id), &r);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = UINT(id);
        item.itemAction = action;
        item.hwndItem = GetDlgItem(box, id);
        item.hDC = dc;
        item.rcItem = r;
        // The procedure's own answer (a dialog's SendMessage result is
        // its DWLP_MSGRESULT).
        return BLD_CLICKED126DLGPROC(box, WM_DRAWITEM, WPARAM(id), reinterpret_cast<LPARAM>(&item));
    };
    auto size_of = [&](int id) {
        RECT r;
        GetClientRect(GetDlgItem(box, id), &r);
        return std::pair{int(r.right), int(r.bottom)};
    };

    // The icon, drawn at the control's top-left corner.
    auto [icon_w, icon_h] = size_of(IDC_INFO_ICON);
    picture icon(icon_w, icon_h), icon_expected(icon_w, icon_h);
    EXPECT_TRUE(draw(IDC_INFO_ICON, ODA_DRAWENTIRE, icon.dc()));
    // The expected icon is drawn the same way, at 0,0 on its own magenta surface.
    DrawIcon(icon_expected.dc(), 0, 0, LoadIconW(hInst, L"TARVEX"));
    EXPECT_TRUE(icon.pixels() == icon_expected.pixels());

    // The logo, stretched over the whole control.
    auto [logo_w, logo_h] = size_of(IDC_INFO_LOGO);
    picture logo(logo_w, logo_h), logo_expected(logo_w, logo_h);
    EXPECT_TRUE(draw(IDC_INFO_LOGO, ODA_DRAWENTIRE, logo.dc()));
    HBITMAP zevro = LoadBitmapW(hInst, L"ZEVRO");
    BITMAP info{};
    GetObjectW(zevro, sizeof info, &info);
    // The bitmap's own size is checked before it is stretched into the expected picture.
    EXPECT_EQ(info.bmWidth, 536);
    EXPECT_EQ(info.bmHeight, 144);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(source, zevro);
    // The expected logo uses COLORONCOLOR stretching; an exact match needs the procedure to
    // stretch with that mode too.
    SetStretchBltMode(logo_expected.dc(), COLORONCOLOR);
    StretchBlt(logo_expected.dc(), 0, 0, logo_w, logo_h, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(zevro);
    EXPECT_TRUE(logo.pixels() == logo_expected.pixels());
    auto all = logo.pixels();
    // Any magenta left means part of the control was not painted.
    EXPECT_EQ(std::count(all.begin(), all.end(), RGB(0xFF, 0x00, 0xFF)), 0) << "the logo does not cover its control";

    // A focus change draws nothing, and still counts as drawn.
    picture untouched(logo_w, logo_h), fresh(logo_w, logo_h);
    // ODA_FOCUS must return true and leave the magenta surface identical to a fresh one.
    EXPECT_TRUE(draw(IDC_INFO_LOGO, ODA_FOCUS, untouched.dc()));
    EXPECT_TRUE(untouched.pixels() == fresh.pixels());
    DestroyWindow(box);
}

// ---- the templates, to the dialog unit ----

struct control_place {
    int id;
    const char* class_name;
    const wchar_t* text;
    // right and bottom hold width and height, which is why each is mapped on its own below.
    RECT units; // left, top, width, height in dialog units
    DWORD style_bits;
};

struct template_case {
    const char* name;
    const wchar_t* caption;
    RECT units; // size in dialog units (left and top unused)
    std::vector<control_place> controls;
};

// No program is started: each template is made from the module's resources with a procedure that
// only answers WM_INITDIALOG.
class Templates : public ::testing::TestWithParam<template_case> {};

TEST_P(Templates, EveryControlWhereTheTemplateSays)
{
    const template_case& t = GetParam();
    hInst = GetModuleHandleW(nullptr);
    std::wstring name(t.name, t.name + std::strlen(t.name));
    HWND box = CreateDialogParamW(hInst, name.c_str(), nullptr,
                                  [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
    ASSERT_NE(box, nullptr);
    wchar_t caption[64] = L"";
    GetWindowTextW(box, caption, 64);
    EXPECT_STREQ(caption, t.caption);
    // Only the size is mapped: the client width and height must equal the template's size in
    // pixels.
    RECT size = {0, 0, t.units.right, t.units.bottom};
    MapDialogRect(box, &size);
    RECT client;
    GetClientRect(box, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    LONG style = GetWindowLongW(box, GWL_STYLE);
    // Each template must have a caption, a system menu and a modal frame.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | DS_MODALFRAME), WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    // In template order, each where its dialog units put it.
    HWND child = GetWindow(box, GW_CHILD);
    for (const control_place& c : t.controls) {
        ASSERT_NE(child, nullptr) << c.id;
        EXPECT_EQ(GetDlgCtrlID(child), c.id);
        wchar_t class_name[32] = L"";
        GetClassNameW(child, class_name, 32);
        // Class names are compared without regard to case, so Button and BUTTON match.
        EXPECT_EQ(lstrcmpiW(class_name, pc::widen(c.class_name).c_str()), 0) << c.id;
        wchar_t text[64] = L"";
        GetWindowTextW(child, text, 64);
        EXPECT_STREQ(text, c.text) << c.id;
        // Position and size are each turned into pixels on their own, as
        // the dialog manager does.
        RECT want = c.units;
        // MapDialogRect turns width and height, held in right and bottom, into pixels the same way
        // as left and top.
        MapDialogRect(box, &want);
        RECT got;
        GetWindowRect(child, &got);
        // Screen coordinates become the dialog's client coordinates, the frame the template's
        // units are measured in.
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, want.left) << c.id;
        EXPECT_EQ(got.top, want.top) << c.id;
        EXPECT_EQ(got.right - got.left, want.right) << c.id;
        EXPECT_EQ(got.bottom - got.top, want.bottom) << c.id;
        // Only the listed style bits are required and others may be set; a style_bits of zero
        // checks nothing.
        EXPECT_EQ(DWORD(GetWindowLongW(child, GWL_STYLE)) & c.style_bits, c.style_bits) << c.id;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // No controls beyond the listed ones.
    EXPECT_EQ(child, nullptr);
    DestroyWindow(box);
}

// Controls are listed in template order; the owner-drawn icon and logo carry the text WMPGRAPHIC.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, Templates,
    ::testing::Values(
        template_case{"RENAME_DLG",
                      L"Rename",
                      {0, 0, 191, 69},
                      {{IDOK, "Button", L"OK", {47, 53, 36, 12}, BS_DEFPUSHBUTTON},
                       {IDCANCEL, "Button", L"Cancel", {109, 53, 36, 12}, 0},
                       {IDC_RENAME_NEW, "Edit", L"", {42, 22, 146, 12}, 0},
                       {IDC_RENAME_OLD_LABEL, "Static", L"Old Name:", {1, 7, 40, 8}, SS_RIGHT},
                       {IDC_RENAME_NEW_LABEL, "Static", L"New Name:", {1, 24, 40, 8}, SS_RIGHT},
                       {IDC_RENAME_OLD, "Edit", L"", {42, 5, 146, 12}, ES_READONLY}}},
        template_case{"NEWFOLDR",
                      L"New Folder",
                      {0, 0, 160, 51},
                      {{IDOK, "Button", L"OK", {30, 33, 36, 12}, BS_DEFPUSHBUTTON},
                       {IDCANCEL, "Button", L"Cancel", {84, 33, 36, 12}, 0},
                       {IDC_NEWFOLDER_LABEL, "Static", L"Name:", {2, 15, 26, 8}, SS_RIGHT},
                       {IDC_NEWFOLDER_NAME, "Edit", L"", {30, 13, 125, 12}, 0}}},
        template_case{"TARVEX_INFO",
                      L"Information",
                      {0, 0, 142, 140},
                      {{IDOK, "Button", L"OK", {56, 125, 36, 12}, BS_DEFPUSHBUTTON},
                       {IDC_INFO_VERSION, "Static", L"Tarvex V3.1", {1, 14, 140, 8}, SS_CENTER},
                       {IDC_INFO_ICON, "Button", L"WMPGRAPHIC", {6, 10, 16, 16}, BS_OWNERDRAW},
                       {IDC_INFO_LOGO, "Button", L"WMPGRAPHIC", {20, 49, 107, 38}, BS_OWNERDRAW}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
