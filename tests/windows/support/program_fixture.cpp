/*
 * Starts the program's main window in the test's own process and puts everything back afterwards.
 * SetUp resets the machine and remembers the current directory. start attaches the images, boots,
 * and creates the window, keeping the client dialog in dialog for the control helpers. TearDown
 * and finish destroy the window, drain the queue including any WM_QUIT, and reset the machine
 * again.
 */
#include "support/program_fixture.h"

#include "platform/machine.h"
#include "support/win32_driver.h"
#include "windows/resource.h"
#include "windows/tarvex31.h"
#include "windows/usercode.h"

using namespace win32_driver;

void program_fixture::SetUp()
{
    pc::warm_reset();
    // The program may change the current directory; TearDown restores this one.
    GetCurrentDirectoryW(MAX_PATH, start_directory);
}

void program_fixture::TearDown()
{
    if (main && IsWindow(main))
        DestroyWindow(main);
    // Pumps until the queue is empty or a WM_QUIT is taken, so the destroyed window's messages are
    // handled before the reset.
    while (pump()) {
        if (!PeekMessageA(&stray, nullptr, 0, 0, PM_NOREMOVE))
            break;
    }
    // Any WM_QUIT left behind by a test that ended the program.
    while (PeekMessageA(&stray, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    SetCurrentDirectoryW(start_directory);
    pc::warm_reset();
}

HWND program_fixture::start(const std::vector<std::string>& images)
{
    for (const std::string& image : images) {
        std::string error;
        std::string path = image.find('\\') == std::string::npos ? fixture(image) : image;
        EXPECT_TRUE(pc::attach_auto(path, error, read_only_images)) << error;
    }
    pc::boot();
    main = BLDStartInstance(GetModuleHandleA(nullptr), nullptr, SW_SHOW);
    // Leave a quit message (no volume) for the test to find.
    int code = 0;
    // pump takes a WM_QUIT that a program ending at start-up posted; it is posted again with the
    // same code so the test can find it.
    if (!pump(&code))
        PostQuitMessage(code);
    dialog = clientHWnd;
    return main;
}

void program_fixture::finish()
{
    if (main && IsWindow(main))
        DestroyWindow(main);
    int code = 0;
    while (pump(&code)) {
        if (!PeekMessageA(&stray, nullptr, 0, 0, PM_NOREMOVE))
            break;
    }
    while (PeekMessageA(&stray, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // Clearing both handles keeps TearDown from destroying the window a second time.
    main = dialog = nullptr;
    pc::warm_reset();
}

HWND program_fixture::mac() const { return GetDlgItem(dialog, IDC_MAC_FILELIST); }
HWND program_fixture::dos() const { return GetDlgItem(dialog, IDC_DOS_FILELIST); }
int program_fixture::selection(HWND list) const { return int(SendMessageA(list, LB_GETCURSEL, 0, 0)); }

std::string program_fixture::text_of(int id) const
{
    char text[1024] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}
