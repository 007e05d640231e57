// A test fixture that starts the Windows program's main window in the
// test's own process on images given by name, and gives the controls of its
// client dialog; the window is destroyed and the machine reset after each
// test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

class program_fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches `images` (each a path, or a fixture name when it has no
    // backslash) and starts the program's main window; 0 when the program
    // ended at start-up (a quit message is then left in the queue).
    HWND start(const std::vector<std::string>& images);
    // Images attached from now on are attached read-only.
    bool read_only_images = false;
    // Ends the program as Quit does and detaches the images, so that other
    // programs may look at them.
    void finish();

    HWND mac() const;
    HWND dos() const;
    int selection(HWND list) const;
    std::string text_of(int id) const;

    HWND main = nullptr;
    HWND dialog = nullptr;
    wchar_t start_directory[MAX_PATH] = L"";
    MSG stray{};
};
