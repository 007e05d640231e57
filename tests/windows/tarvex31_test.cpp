// The Windows program's windows, created in this process and driven as
// Windows drives them: start-up with and without volumes, both lists and
// their transitions, the profile entry, Quit and Close, the keyboard, a
// second program start, and the bevelled buttons pixel by pixel. The
// volumes are made by hfsutils (make_fixtures.sh).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "classes/macfile.h"
#include "platform/machine.h"
#include "platform/windows/wide_path.h"
#include "support/program_fixture.h"
#include "support/win32_driver.h"
#include "transfer/fork_transfer.h"
#include "windows/resource.h"
#include "windows/service.h"
#include "windows/tarvex31.h"
#include "windows/usercode.h"

// The program's engine object.
mac_file volume;

namespace {

using namespace win32_driver;
namespace fs = std::filesystem;

const std::vector<std::string> translation_names = {"MacBinary II", "HQX",      "Text",     "MacPaint-PCX",
                                                    "Postscript",   "EPS",      "MOD",      "MS Excel",
                                                    "TIFF",         "Data"};

class Tarvex31 : public program_fixture {};

// ---- start-up ----

TEST_F(Tarvex31, StartsWithTheVolumesAndTheProcessDirectoryInAWindowFittedToTheDialog)
{
    // box_catcher collects each message box shown while it is alive; boxes() is read at the end,
    // so an empty list means start-up showed nothing.
    box_catcher boxes;
    // start returns the main window, or nullptr when start-up ends early; with two images the
    // Macintosh list gets one volume line for each, in the order given.
    ASSERT_NE(start({"demo.img", "hard.img"}), nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(list_lines_ansi(mac()), (std::vector<std::string>{"A: <VOLUME>", "Hard Volume <VOLUME>"}));
    // Depth 1 is the level where volumes are listed; opening a volume makes it 2 and each folder
    // adds one, as the list test below traces.
    EXPECT_EQ(mac_dir_depth, 1);

    char title[64] = "";
    GetWindowTextA(main, title, sizeof title);
    EXPECT_STREQ(title, "Tarvex");
    char class_name[64] = "";
    GetClassNameA(main, class_name, sizeof class_name);
    EXPECT_STREQ(class_name, "BLDTARVEX31");
    LONG style = GetWindowLongA(main, GWL_STYLE);
    // The mask keeps only the five frame bits, and the expected value leaves out WS_THICKFRAME and
    // WS_MAXIMIZEBOX, so the window can be neither resized nor maximized.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);

    // The client area is exactly the embedded dialog, which sits at 0,0.
    RECT client, inner, outer;
    // Client size equal to the dialog's size, and the client origin mapped to the screen equal to
    // the dialog's top-left corner, together mean the dialog fills the client area from 0,0.
    GetClientRect(main, &client);
    GetWindowRect(dialog, &inner);
    EXPECT_EQ(client.right, inner.right - inner.left);
    EXPECT_EQ(client.bottom, inner.bottom - inner.top);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    EXPECT_EQ(origin.x, inner.left);
    EXPECT_EQ(origin.y, inner.top);
    // And the outer size is that plus a fixed frame and caption, not 580 x 310.
    RECT expected = {0, 0, inner.right - inner.left, inner.bottom - inner.top};
    // Computes the outer rectangle Windows needs for that client size with the same style, no menu
    // and no extended style; the real window must match it to the pixel.
    AdjustWindowRectEx(&expected, DWORD(style), FALSE, 0);
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
    EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
    // The dialog is a child without caption or frame.
    LONG dialog_style = GetWindowLongA(dialog, GWL_STYLE);
    EXPECT_TRUE(dialog_style & WS_CHILD);
    EXPECT_FALSE(dialog_style & (WS_POPUP | WS_CAPTION));
    // The embedded dialog is known to the service layer as a client dialog, while the frame window
    // has no kind.
    EXPECT_EQ(BLDWindowKind(dialog), window_kinds::client_dialog);
    EXPECT_EQ(BLDWindowKind(main), window_kinds::none);

    // The translation box holds the ten names in table order.
    HWND box = GetDlgItem(dialog, IDC_TRANSLATION);
    // ASSERT rather than EXPECT, so the loop never asks for an index past a shorter list.
    ASSERT_EQ(SendMessageA(box, CB_GETCOUNT, 0, 0), 10);
    for (int i = 0; i < 10; ++i) {
        char name[32] = "";
        SendMessageA(box, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
        EXPECT_EQ(name, translation_names[std::size_t(i)]);
    }
    EXPECT_EQ(text_of(IDC_STATUS), "");
    EXPECT_EQ(text_of(IDC_MAC_HEADING), "Macintosh Files");

    // The directory list is the process's current directory, with drives.
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    // cur_dos_path must equal, character for character, what GetCurrentDirectoryW reports, case
    // included.
    EXPECT_EQ(cur_dos_path, here);
    auto lines = list_lines(dos());
    // Drive lines are written as the drive letter between "[-" and "-]"; at least drive C must be
    // listed.
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"[-c-]"), lines.end());
    // The copy buffer exists once start-up has succeeded; the ending tests check that it is
    // released again.
    EXPECT_NE(copy_buf, nullptr);
}

TEST_F(Tarvex31, NoVolumeShowsTheMessageThenEndsWithCodeZeroAndWritesTheProfile)
{
    // "12" is outside the ten entries of the translation box.
    set_profile_translation("12");
    box_catcher boxes;
    // With no HFS volume start shows the Status box and returns nullptr, but the message loop
    // still runs until the program quits.
    EXPECT_EQ(start({"empty.img"}), nullptr);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Status");
    EXPECT_EQ(boxes.boxes()[0].text, "No Mac HFS volumes found!");
    int code = -1;
    // pump returns false once WM_QUIT has arrived and stores the exit code in code.
    EXPECT_FALSE(pump(&code));
    EXPECT_EQ(code, 0);
    // 12 was read as the first translation, and that is what went back.
    EXPECT_EQ(profile_translation(), "0");
    // After the program has ended no client dialog remains registered with the service layer.
    EXPECT_EQ(BLDClientDlgCount(), 0u);
}

// ---- the Macintosh list ----

TEST_F(Tarvex31, VolumesFoldersAndTheParentEntryLeadInAndOut)
{
    // The expected lines hold bytes of the ANSI code page, so on any other code page they would
    // not match.
    if (GetACP() != 1252)
        GTEST_SKIP() << "names are checked in Windows-1252";
    box_catcher boxes;
    ASSERT_NE(start({"demo.img"}), nullptr);
    // The parent entry comes first, and folders carry the suffix " <Folder>".
    const std::vector<std::string> root = {"<..>", "Approx _ Apple _", "Caf\xe9", "Folder One <Folder>", "Read Me"};
    double_click_line(mac(), 0);
    EXPECT_EQ(mac_dir_depth, 2);
    EXPECT_EQ(list_lines_ansi(mac()), root);
    ASSERT_EQ(items.size(), root.size());
    // items runs parallel to the list lines: index 0 is the parent entry, and each file entry
    // keeps its Macintosh bytes while the list shows converted text.
    EXPECT_EQ(items[0].item_type, item_types::parent);
    EXPECT_EQ(items[2].item_type, item_types::file);
    EXPECT_STREQ(items[2].item_name, "Caf\x8e"); // kept in MacRoman

    // double_click_text returns false when no line has exactly that text, and the ASSERT then
    // stops the test.
    ASSERT_TRUE(double_click_text(mac(), "Folder One <Folder>"));
    EXPECT_EQ(mac_dir_depth, 3);
    // Below the root a file called Desktop is an ordinary file.
    EXPECT_EQ(list_lines_ansi(mac()), (std::vector<std::string>{"<..>", "Desktop", "Inside"}));

    // A file line changes nothing.
    double_click_line(mac(), 2);
    // Depth and line count are unchanged: opening a file line is ignored.
    EXPECT_EQ(mac_dir_depth, 3);
    EXPECT_EQ(list_lines_ansi(mac()).size(), 3u);

    // Each "<..>" goes up one level; from a volume's root it leads back to the list of volumes,
    // which here holds only demo.img.
    ASSERT_TRUE(double_click_text(mac(), "<..>"));
    EXPECT_EQ(mac_dir_depth, 2);
    EXPECT_EQ(list_lines_ansi(mac()), root);
    ASSERT_TRUE(double_click_text(mac(), "<..>"));
    EXPECT_EQ(mac_dir_depth, 1);
    EXPECT_EQ(list_lines_ansi(mac()), (std::vector<std::string>{"A: <VOLUME>"}));
    // The same volume again starts at its root.
    double_click_line(mac(), 0);
    // The volume reopens at its root and not in the folder last shown.
    EXPECT_EQ(list_lines_ansi(mac()), root);
    EXPECT_TRUE(boxes.boxes().empty());
    // The hourglass and the capture are gone again.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Tarvex31, DesktopInLowerCaseIsListedInTheRoot)
{
    // In the root the name "desktop" in lower case is listed like any other file.
    ASSERT_NE(start({"lower.img"}), nullptr);
    double_click_line(mac(), 0);
    EXPECT_EQ(list_lines_ansi(mac()), (std::vector<std::string>{"<..>", "desktop"}));
}

TEST_F(Tarvex31, AFolderOf250EntriesListsEveryOne)
{
    ASSERT_NE(start({"many.img"}), nullptr);
    double_click_line(mac(), 0);
    ASSERT_TRUE(double_click_text(mac(), "Crowd <Folder>"));
    auto lines = list_lines_ansi(mac());
    // 250 files plus the parent entry give 251 lines, and num_items counts the parent entry as
    // well.
    ASSERT_EQ(lines.size(), 251u);
    EXPECT_EQ(lines.front(), "<..>");
    EXPECT_EQ(lines[1], "File 001");
    EXPECT_EQ(lines.back(), "File 250");
    EXPECT_EQ(num_items, 251);
    // The last one is reachable like any other.
    click_line(mac(), 250);
    EXPECT_EQ(selection(mac()), 250);
    EXPECT_STREQ(items[250].item_name, "File 250");
}

TEST_F(Tarvex31, AVolumeThatDoesNotAnswerGivesTheMessageAndTheListStays)
{
    ASSERT_NE(start({"demo.img"}), nullptr);
    // The diskette leaves the drive.
    pc::warm_reset();
    // The catcher is made after start, so only the box from opening the volume is counted.
    box_catcher boxes;
    double_click_line(mac(), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Status");
    EXPECT_EQ(boxes.boxes()[0].text,
              "The selected volume is not responding. Check to be sure there is a disk in the drive and if it's a "
              "3.5\" disk that it is a 1.44MB HD Mac HFS disk!");
    // After the failure the list stays at the volume level with the same line, and the mouse
    // capture has been released.
    EXPECT_EQ(mac_dir_depth, 1);
    EXPECT_EQ(list_lines_ansi(mac()), (std::vector<std::string>{"A: <VOLUME>"}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// ---- the Windows list ----

class Tarvex31Directories : public Tarvex31 {
protected:
    // Builds a private tree under the temp folder, named with the process ID so two test processes
    // don't share it, clears what an earlier run with that ID left, and makes work the current
    // directory before start reads it.
    void SetUp() override
    {
        Tarvex31::SetUp();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        top = fs::path(temp) / ("tarvex31-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(top);
        fs::create_directories(top / "work" / "data");
        fs::create_directories(top / "work" / long_name);
        // An empty readme.txt gives the list a plain file line; if it can't be created, the
        // file-line step below fails.
        std::FILE* f = _wfopen((top / "work" / "readme.txt").c_str(), L"w");
        if (f)
            std::fclose(f);
        SetCurrentDirectoryW((top / "work").c_str());
    }
    void TearDown() override
    {
        Tarvex31::TearDown();
        std::error_code ec;
        // The error_code overload keeps a failed deletion from throwing out of TearDown.
        fs::remove_all(top, ec);
    }
    // Directory lines are the name in square brackets; file lines are the plain name.
    static std::wstring line_of(const std::wstring& name) { return L"[" + name + L"]"; }
    // Double-clicks the first line equal to line and returns true, or returns false if no line
    // matches.
    bool double_click_wide(const std::wstring& line)
    {
        auto lines = list_lines(dos());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line) {
                double_click_line(dos(), int(i));
                return true;
            }
        }
        return false;
    }
    std::wstring heading() const
    {
        wchar_t text[2048] = L"";
        // The 2048-character buffer holds the heading even for the long folder name, so a cut text
        // can't hide the check below.
        GetDlgItemTextW(dialog, IDC_DOS_HEADING, text, 2048);
        return text;
    }
    fs::path top;
    const std::wstring long_name = L"A folder whose name is much longer than twenty characters";
};

TEST_F(Tarvex31Directories, DirectoriesParentAndDrivesLeadAroundAndFilesDoNothing)
{
    ASSERT_NE(start({"demo.img"}), nullptr);
    const std::wstring work = (top / "work").wstring();
    EXPECT_EQ(cur_dos_path, work);
    auto lines = list_lines(dos());
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"[..]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"[data]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), line_of(long_name)), lines.end());

    // A file line does nothing.
    ASSERT_TRUE(double_click_wide(L"readme.txt"));
    EXPECT_EQ(cur_dos_path, work);

    ASSERT_TRUE(double_click_wide(L"[data]"));
    // Entering a directory appends a backslash and its name; the process's current directory
    // follows, compared without case.
    EXPECT_EQ(cur_dos_path, work + L"\\data");
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    EXPECT_EQ(lstrcmpiW(here, cur_dos_path.c_str()), 0);
    ASSERT_TRUE(double_click_wide(L"[..]"));
    EXPECT_EQ(cur_dos_path, work);

    // A long name is neither cut nor overrun, in the list or the path.
    ASSERT_TRUE(double_click_wide(line_of(long_name)));
    // The long name is appended whole, with no cut.
    EXPECT_EQ(cur_dos_path, work + L"\\" + long_name);
    // Windows may show the path in another case.
    std::wstring shown = heading(), name = long_name;
    // Both strings are lowered in place so the search ignores case.
    CharLowerW(shown.data());
    CharLowerW(name.data());
    EXPECT_NE(shown.find(name), std::wstring::npos) << pc::narrow(heading());
    ASSERT_TRUE(double_click_wide(L"[..]"));

    // A drive line: its root, in capitals; a root has no [..].
    ASSERT_TRUE(double_click_wide(L"[-c-]"));
    // A drive line leads to its root, written with a capital letter and a trailing backslash.
    EXPECT_EQ(cur_dos_path, L"C:\\");
    lines = list_lines(dos());
    // A root has no parent line, but the list still has lines, at least the drives.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), L"[..]"), lines.end());
    EXPECT_FALSE(lines.empty());
}

TEST_F(Tarvex31Directories, OneListHasTheSelectionAtATime)
{
    ASSERT_NE(start({"demo.img", "hard.img"}), nullptr);
    click_line(mac(), 1);
    EXPECT_EQ(selection(mac()), 1);
    click_line(dos(), 0);
    EXPECT_EQ(selection(dos()), 0);
    // Clicking a line in one list clears the selection in the other, in both directions.
    EXPECT_EQ(selection(mac()), -1);
    click_line(mac(), 0);
    EXPECT_EQ(selection(mac()), 0);
    EXPECT_EQ(selection(dos()), -1);
    // Opening an entry in one list clears the other too.
    click_line(dos(), 0);
    // A double-click in the Macintosh list also clears the Windows list's selection.
    double_click_line(mac(), 0);
    EXPECT_EQ(selection(dos()), -1);
}

// ---- the profile, Quit and Close ----

struct profile_case {
    // nullptr makes set_profile_translation leave no stored entry.
    const char* stored; // nullptr: no entry
    int selected;       // the translation box at start
};

class Tarvex31Profile : public Tarvex31, public ::testing::WithParamInterface<profile_case> {};

TEST_P(Tarvex31Profile, TheSavedTranslationIsSelectedAndTheChoiceWrittenBack)
{
    set_profile_translation(GetParam().stored);
    ASSERT_NE(start({"demo.img"}), nullptr);
    HWND box = GetDlgItem(dialog, IDC_TRANSLATION);
    // A stored value from 0 to 9 selects that index; anything else selects index 0.
    EXPECT_EQ(SendMessageA(box, CB_GETCURSEL, 0, 0), GetParam().selected);
    // The user picks Data; the box's notifications do nothing else.
    SendMessageA(box, CB_SETCURSEL, 9, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_TRANSLATION, CBN_SELCHANGE), LPARAM(box));
    // Quit writes the box's current index, 9, back to the profile.
    click_button(dialog, IDC_QUIT);
    EXPECT_EQ(profile_translation(), "9");
}

// "10" and "-1" are just outside 0 to 9, "x" is not a number, and nullptr has no entry; each gives
// 0, while "3" and "9" (the last index) are kept.
INSTANTIATE_TEST_SUITE_P(Values, Tarvex31Profile,
                         ::testing::Values(profile_case{"3", 3}, profile_case{nullptr, 0}, profile_case{"10", 0},
                                           profile_case{"-1", 0}, profile_case{"9", 9}, profile_case{"x", 0}));

// true ends with the Quit button, false with the system Close command.
class Tarvex31Ending : public Tarvex31, public ::testing::WithParamInterface<bool> {};

TEST_P(Tarvex31Ending, QuitAndCloseEndTheSameWay)
{
    set_profile_translation("4");
    ASSERT_NE(start({"demo.img"}), nullptr);
    // The profile held 4 and the box is set to 2 without a notification, so "2" written back shows
    // the ending reads the box itself.
    SendDlgItemMessageA(dialog, IDC_TRANSLATION, CB_SETCURSEL, 2, 0);
    if (GetParam())
        click_button(dialog, IDC_QUIT);
    else
        SendMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    int code = -1;
    EXPECT_FALSE(pump(&code));
    EXPECT_EQ(code, 0);
    // Both windows are destroyed, no client dialog stays registered and the copy buffer is freed.
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(BLDClientDlgCount(), 0u);
    EXPECT_EQ(copy_buf, nullptr);
    EXPECT_EQ(profile_translation(), "2");
}

INSTANTIATE_TEST_SUITE_P(QuitButtonOrClose, Tarvex31Ending, ::testing::Bool());

// ---- keyboard and buttons ----

TEST_F(Tarvex31, TabAndShiftTabWalkTheListsAndButtonsArrowsMoveInAList)
{
    box_catcher boxes;
    ASSERT_NE(start({"demo.img", "hard.img"}), nullptr);
    // The Tab order starts at the Macintosh list and ends at Quit.
    const std::vector<int> order = {IDC_MAC_FILELIST, IDC_DOS_FILELIST, IDC_COPY_T_MAC, IDC_COPY_TO_PC,
                                    IDC_DELETE,       IDC_RENAME,       IDC_NEWFOLDER,  IDC_FORMAT_DISK,
                                    IDC_INFORMATION,  IDC_QUIT};
    SetFocus(mac());
    // pump lets the focus change be handled before the first key.
    pump();
    for (std::size_t i = 1; i <= order.size(); ++i) {
        press_key(VK_TAB);
        // The i-th Tab lands on order[i % 10]; the tenth wraps from Quit back to the Macintosh
        // list.
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), order[i % order.size()]) << i;
    }
    // Starting from the Macintosh list, the first Shift+Tab goes to Quit (index 9) and the last
    // returns to index 0.
    for (std::size_t i = order.size(); i-- > 0;) {
        press_key(VK_TAB, true);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), order[i]) << i;
    }
    // Down in the Macintosh list moves its selection and clears the other.
    click_line(dos(), 0);
    SetFocus(mac());
    SendMessageA(mac(), LB_SETCURSEL, 0, 0);
    press_key(VK_DOWN);
    EXPECT_EQ(selection(mac()), 1);
    EXPECT_EQ(selection(dos()), -1);
    // F1 shows no help.
    press_key(VK_F1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(IsWindow(main));
}

TEST_F(Tarvex31, TheOtherButtonsKeepTheProgramRunning)
{
    box_catcher boxes;
    ASSERT_NE(start({"demo.img"}), nullptr);
    // Pressed with nothing selected, none of these buttons ends the program; any boxes they show
    // are caught.
    for (int id : {IDC_COPY_T_MAC, IDC_COPY_TO_PC, IDC_DELETE, IDC_RENAME, IDC_NEWFOLDER, IDC_FORMAT_DISK,
                   IDC_INFORMATION}) {
        click_button(dialog, id);
        EXPECT_TRUE(IsWindow(main)) << id;
    }
    EXPECT_EQ(GetCapture(), nullptr);
}

// ---- messages of the service layer ----

TEST_F(Tarvex31, MessageDisplayLoadsTheStringAndAddsTheNameWhenItFits)
{
    // BLDDisplayMessage loads its strings through hInst, here the test executable's own module.
    hInst = GetModuleHandleA(nullptr);
    box_catcher boxes;
    // The loaded string and the extra text are joined with the two spaces seen below; the box's
    // result, IDOK, is returned.
    EXPECT_EQ(BLDDisplayMessage(nullptr, IDS_CANNOT_CREATE_DIALOG, "CLIENT", MB_ICONHAND), IDOK);
    // For an ID with no string the box shows a fixed text and 0 is returned.
    EXPECT_EQ(BLDDisplayMessage(nullptr, 3999, "X", MB_OK), 0);
    std::string long_extra(190, 'n');
    // The 190 characters don't fit with the loaded string, so only the string and one trailing
    // space are shown.
    BLDDisplayMessage(nullptr, IDS_CANNOT_LOAD_BITMAP, long_extra.c_str(), MB_ICONASTERISK);
    ASSERT_EQ(boxes.boxes().size(), 3u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Tarvex");
    EXPECT_EQ(boxes.boxes()[0].text, "Cannot create dialog box  CLIENT");
    EXPECT_EQ(boxes.boxes()[1].text, "Cannot load string.");
    EXPECT_EQ(boxes.boxes()[2].text, "Cannot load bitmap ");
}

// ---- the bevelled buttons, pixel by pixel ----

constexpr int button_size = 38;
// Magenta marks pixels nothing has drawn; expected pixels left at this value are the ones the
// drawing must not touch.
constexpr COLORREF untouched = RGB(0xFF, 0x00, 0xFF);
constexpr COLORREF black = RGB(0, 0, 0), white = RGB(0xFF, 0xFF, 0xFF);

// A drawing surface with its own pixels: 24-bit, or 1-bit (two colours).
class surface {
public:
    // The 24-bit surface is a DIB section with negative height, top-down, so y 0 is the top row as
    // in the expected grid; the two-colour surface is filled black because it can't hold magenta.
    explicit surface(bool two_colours)
    {
        dc_ = CreateCompatibleDC(nullptr);
        if (two_colours) {
            bitmap_ = CreateBitmap(button_size, button_size, 1, 1, nullptr);
        } else {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = button_size;
            info.bmiHeader.biHeight = -button_size;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            void* bits = nullptr;
            bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        }
        // The DC's original bitmap is kept so the destructor can select it back before deleting
        // bitmap_, which can't be deleted while it is selected.
        old_ = SelectObject(dc_, bitmap_);
        RECT all = {0, 0, button_size, button_size};
        HBRUSH fill = CreateSolidBrush(two_colours ? black : untouched);
        FillRect(dc_, &all, fill);
        DeleteObject(fill);
    }
    ~surface()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// Describes a full draw of a 38 by 38 owner-drawn button in state; action defaults to
// ODA_DRAWENTIRE.
DRAWITEMSTRUCT item_for(HDC dc, UINT state, UINT action = ODA_DRAWENTIRE)
{
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = IDC_QUIT;
    item.itemAction = action;
    item.itemState = state;
    item.hDC = dc;
    item.rcItem = {0, 0, button_size, button_size};
    return item;
}

// The frame as the bevel is specified: each line from its first point up
// to, not including, its second; later lines over earlier ones.
using grid = std::array<std::array<COLORREF, button_size>, button_size>;
// Colours pixels from the first point towards the second, one step per pixel, stopping before the
// second; equal points colour nothing. For example (1,0) to (37,0) colours x 1 to 36 of row 0.
void segment(grid& g, int x0, int y0, int x1, int y1, COLORREF c)
{
    // Each step is -1, 0 or 1, from the sign of the difference.
    int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy)
        g[std::size_t(y)][std::size_t(x)] = c;
}

// The outer black lines start one pixel in and stop before the far edge, so the four corners stay
// untouched. Raised: two white lines on the top and left, two shadow lines on the bottom and
// right, leaving 3 to 34 free, 32 pixels. Pressed: two black lines, then shadow, then a
// face-coloured line, leaving 4 to 35 free, so the image moves one pixel right and down.
grid expected_frame(bool pressed, COLORREF shadow, COLORREF face)
{
    grid g;
    for (auto& row : g)
        row.fill(untouched);
    const int L = 0, T = 0, R = button_size - 1, B = button_size - 1;
    segment(g, L + 1, T, R, T, black);
    segment(g, L + 1, B, R, B, black);
    segment(g, L, T + 1, L, B, black);
    segment(g, R, T + 1, R, B, black);
    if (!pressed) {
        segment(g, L + 1, T + 1, R - 1, T + 1, white);
        segment(g, L + 1, T + 2, L + 1, B - 1, white);
        segment(g, L + 2, T + 2, R - 2, T + 2, white);
        segment(g, L + 2, T + 3, L + 2, B - 2, white);
        segment(g, R - 1, B - 1, L, B - 1, shadow);
        segment(g, R - 1, B - 2, R - 1, T, shadow);
        segment(g, R - 2, B - 2, L + 1, B - 2, shadow);
        segment(g, R - 2, B - 3, R - 2, T + 1, shadow);
    } else {
        segment(g, L + 1, T + 1, R, T + 1, black);
        segment(g, L + 1, T + 2, L + 1, B, black);
        segment(g, R - 1, B - 1, L, B - 1, black);
        segment(g, R - 1, B - 2, R - 1, T, black);
        segment(g, L + 2, T + 2, R - 1, T + 2, shadow);
        segment(g, L + 2, T + 3, L + 2, B - 1, shadow);
        segment(g, L + 3, T + 3, R - 1, T + 3, face);
        segment(g, L + 3, T + 4, L + 3, B - 1, face);
    }
    return g;
}

// The QUIT face as the service layer draws it unscaled at x, y.
grid face_pixels(int x, int y)
{
    // The QUIT bitmap is drawn 32 by 32 at x,y on a fresh untouched surface, and all 38 by 38
    // pixels are read; the caller takes only the image square.
    surface s(false);
    EXPECT_TRUE(BLDBitmapToScreen(s.dc(), "QUIT", x, y, 32, 32, SRCCOPY, FALSE));
    grid g;
    for (int j = 0; j < button_size; ++j)
        for (int i = 0; i < button_size; ++i)
            g[std::size_t(j)][std::size_t(i)] = s.at(i, j);
    return g;
}

struct bevel_case {
    const char* name;
    UINT state;
};

class BevelledButton : public ::testing::TestWithParam<bevel_case> {
protected:
    // hInst must point at this module so the service layer finds the "QUIT" bitmap.
    void SetUp() override { hInst = GetModuleHandleA(nullptr); }
};

TEST_P(BevelledButton, FrameAndImageArePixelForPixelTheBevel)
{
    const UINT state = GetParam().state;
    const bool pressed = state & ODS_SELECTED;
    // With the 38-pixel button the image spans inset to inset+31: 3 to 34 when raised, 4 to 35
    // when pressed.
    const int inset = pressed ? 4 : 3;
    surface s(false);
    DRAWITEMSTRUCT item = item_for(s.dc(), state);
    ASSERT_TRUE(BLDDrawAutoState(&item, "QUIT", TRUE, TRUE));

    // Only the 32 by 32 image square is replaced below; every other pixel keeps its frame or
    // untouched value.
    grid expected = expected_frame(pressed, dark_grey, light_grey);
    grid face = face_pixels(inset, inset);
    for (int y = inset; y < inset + 32; ++y)
        for (int x = inset; x < inset + 32; ++x) {
            // A disabled image is greyed in a checkerboard: pixels whose offsets inside the image
            // add up to an even number become light grey. The image's first pixel is grey, the one
            // to its right keeps the image.
            bool greyed = (state & ODS_DISABLED) && (x - inset + y - inset) % 2 == 0;
            expected[std::size_t(y)][std::size_t(x)] = greyed ? light_grey : face[std::size_t(y)][std::size_t(x)];
        }
    // Each differing pixel is counted, but only the first five are reported, so a wholly wrong
    // drawing doesn't flood the output.
    int wrong = 0;
    for (int y = 0; y < button_size; ++y)
        for (int x = 0; x < button_size; ++x)
            if (s.at(x, y) != expected[std::size_t(y)][std::size_t(x)] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << s.at(x, y) << " expected "
                              << expected[std::size_t(y)][std::size_t(x)];
    EXPECT_EQ(wrong, 0);
}

// ODS_FOCUS alone must draw exactly what the raised case draws, since the expected grid doesn't
// depend on it.
INSTANTIATE_TEST_SUITE_P(States, BevelledButton,
                         ::testing::Values(bevel_case{"Up", 0}, bevel_case{"Pressed", ODS_SELECTED},
                                           bevel_case{"Disabled", ODS_DISABLED},
                                           bevel_case{"UpWithFocus", ODS_FOCUS}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BevelledButton, APlainButtonIsLightGreyInsideItsBevel)
{
    surface s(false);
    DRAWITEMSTRUCT item = item_for(s.dc(), 0);
    // With no bitmap name the raised frame is drawn and its 32 by 32 interior is filled light
    // grey.
    ASSERT_TRUE(BLDDrawAutoState(&item, nullptr, TRUE, FALSE));
    grid expected = expected_frame(false, dark_grey, light_grey);
    for (int y = 3; y < 35; ++y)
        for (int x = 3; x < 35; ++x)
            expected[std::size_t(y)][std::size_t(x)] = light_grey;
    for (int y = 0; y < button_size; ++y)
        for (int x = 0; x < button_size; ++x)
            ASSERT_EQ(s.at(x, y), expected[std::size_t(y)][std::size_t(x)]) << x << "," << y;
}

TEST_F(BevelledButton, OnTwoColoursTheGreyPensAreWhite)
{
    for (bool pressed : {false, true}) {
        // Each state gets a fresh black two-colour surface.
        surface s(true);
        ASSERT_TRUE(BLDIsTwoColourDevice(s.dc()));
        DRAWITEMSTRUCT item = item_for(s.dc(), pressed ? ODS_SELECTED : 0);
        ASSERT_TRUE(BLDDrawAutoState(&item, "QUIT", TRUE, TRUE));
        // On two colours both the shadow and the face lines are expected white.
        grid expected = expected_frame(pressed, white, white);
        // The frame only: the image is the bitmap reduced to two colours.
        for (int y = 0; y < button_size; ++y)
            for (int x = 0; x < button_size; ++x) {
                COLORREF want = expected[std::size_t(y)][std::size_t(x)];
                // Untouched pixels are skipped: the corners and the image square, whose reduction
                // to two colours isn't specified here.
                if (want == untouched)
                    continue;
                EXPECT_EQ(s.at(x, y), want) << pressed << " " << x << "," << y;
            }
    }
    surface colour(false);
    // The 24-bit surface is not a two-colour device.
    EXPECT_FALSE(BLDIsTwoColourDevice(colour.dc()));
}

TEST_F(BevelledButton, AFocusChangeAloneDrawsNothing)
{
    surface s(false);
    DRAWITEMSTRUCT item = item_for(s.dc(), ODS_FOCUS, ODA_FOCUS);
    // A focus-only action returns FALSE and leaves every pixel untouched.
    EXPECT_FALSE(BLDDrawAutoState(&item, "QUIT", TRUE, TRUE));
    for (int y = 0; y < button_size; ++y)
        for (int x = 0; x < button_size; ++x)
            ASSERT_EQ(s.at(x, y), untouched);
}

// ---- a second program start ----

// The visible main window of process `pid`, or the top window of class
// `window_class` it shows; nullptr while there is none.
HWND top_window_of(DWORD pid, const char* window_class)
{
    struct search {
        DWORD pid;
        const char* window_class;
        HWND found;
    } s{pid, window_class, nullptr};
    // The capture-free lambda converts to the enumeration callback, and the search state travels
    // through the LPARAM.
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            char name[32] = "";
            GetClassNameA(w, name, sizeof name);
            // The class name buffer holds 31 characters, enough for the two classes searched; only
            // visible windows of that process count.
            if (owner == s->pid && std::string(name) == s->window_class && IsWindowVisible(w)) {
                s->found = w;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Tries every 100 ms, at most 300 times, about 30 seconds, and returns nullptr if the window never
// appears.
HWND wait_for_window(DWORD pid, const char* window_class)
{
    HWND found = nullptr;
    for (int tries = 0; tries < 300 && !found; ++tries) {
        Sleep(100);
        found = top_window_of(pid, window_class);
    }
    return found;
}

PROCESS_INFORMATION start_program(const std::string& image)
{
    const char* program = std::getenv("TARVEX31_EXE");
    // Both the program path and the image are quoted, so paths with spaces stay one argument each.
    std::string line = std::string("\"") + (program ? program : "") + "\" \"" + image + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line, so it gets the string's own writable buffer.
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    return process;
}

// Waits for the process to end; its exit code.
DWORD ended(PROCESS_INFORMATION& process)
{
    // Waits at most 30 seconds; code starts at 1 so a failed GetExitCodeProcess can't read as
    // success.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    // Both handles are closed, so the PROCESS_INFORMATION must not be used again.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

TEST(Tarvex31Instances, ASecondStartOpensItsOwnWindowAndNoImageTwice)
{
    // TARVEX31_EXE names the program to start; without it the test stops here.
    ASSERT_NE(std::getenv("TARVEX31_EXE"), nullptr);
    // A second image, a copy of the first, in a folder of our own.
    char temp[MAX_PATH] = "";
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    // The copy's name carries the process ID; CopyFileA with FALSE replaces a file left by an
    // earlier run.
    std::string copy = std::string(temp) + "tarvex31-second-" + std::to_string(GetCurrentProcessId()) + ".img";
    ASSERT_TRUE(CopyFileA(fixture("demo.img").c_str(), copy.c_str(), FALSE));

    PROCESS_INFORMATION first = start_program(fixture("demo.img"));
    HWND first_window = wait_for_window(first.dwProcessId, "BLDTARVEX31");
    EXPECT_NE(first_window, nullptr);
    // Another image: a program and a main window of its own.
    PROCESS_INFORMATION second = start_program(copy);
    HWND second_window = wait_for_window(second.dwProcessId, "BLDTARVEX31");
    EXPECT_NE(second_window, nullptr);
    EXPECT_NE(first_window, second_window);
    // The image the first one holds: the third start says so and ends,
    // with no main window.
    PROCESS_INFORMATION third = start_program(fixture("demo.img"));
    // "#32770" is the window class of standard dialogs and message boxes: the third start shows a
    // box instead of a main window.
    HWND refusal = wait_for_window(third.dwProcessId, "#32770");
    ASSERT_NE(refusal, nullptr);
    char text[512] = "";
    GetDlgItemTextA(refusal, 0xFFFF, text, sizeof text);
    EXPECT_NE(std::string(text).find("demo.img is in use by another program"), std::string::npos) << text;
    EXPECT_EQ(top_window_of(third.dwProcessId, "BLDTARVEX31"), nullptr);
    // IDOK posted to the box dismisses it, after which the third process ends with code 2.
    PostMessageA(refusal, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(ended(third), 2u);

    // Each started process is waited for even if its window was never found; those that were get
    // WM_CLOSE and must end with code 0.
    for (auto [process, window] : {std::pair{&first, first_window}, std::pair{&second, second_window}}) {
        if (window)
            PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(ended(*process), 0u);
    }
    DeleteFileA(copy.c_str());
}

} // namespace
