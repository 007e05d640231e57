/*
 * Runs the peer tools from a test under Wine and moves files between them and the test. Each
 * command is wrapped in a shell script written into the test's folder and started with Wine's
 * /bin/sh through CreateProcessW. The test then polls for the status file that the script renames
 * into place last. quote and unix_path_of turn strings and Z: paths into what that script needs,
 * and read_file and write_file move whole files by Windows path through wide paths. test_folder
 * gives each test an emptied folder named after its suite and test, and run later uses that folder
 * as its working directory.
 */
#include "support/peers.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/windows/wide_path.h"

namespace peers {
namespace {

namespace fs = std::filesystem;

// The status file is checked every 20 ms for at most 120000 ms, so run gives up after 6000 polls.
constexpr DWORD poll_ms = 20;
constexpr DWORD timeout_ms = 120000;

// Paths arrive as UTF-8 and are widened before they reach the stream, so names outside the ANSI
// code page still open the right file.
fs::path wide_path(const std::string& utf8) { return fs::path(pc::widen(utf8)); }

} // namespace

// Wraps the whole string in single quotes and turns each single quote inside into '\'' (close,
// escaped quote, reopen); e.g. it's becomes 'it'\''s', and an empty string becomes ''.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Only a leading Z: or z: is dropped, Z: being the Linux root; any other drive letter stays and
// just gets forward slashes. E.g. Z:\tmp\a gives /tmp/a.
std::string unix_path_of(const std::string& windows_path)
{
    std::string p = windows_path;
    if (p.size() >= 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':')
        p = p.substr(2);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

// A file that can't be opened reads as an empty string, which run takes to mean the status is not
// written yet.
std::string read_file(const std::string& windows_path)
{
    std::ifstream in(wide_path(windows_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& windows_path, const std::string& bytes)
{
    // Any existing file is truncated first; the result is false when opening or writing failed.
    std::ofstream out(wide_path(windows_path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

folder test_folder()
{
    const char* work = std::getenv("TARVEX_WORK");
    std::string base = work ? work : "Z:\\tmp\\tarvex-windows-work";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the folder is named outside; slashes in parameterised names such as
    // Suite/Case become underscores, so each test stays one folder level.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
    for (char& c : name)
        if (c == '/')
            c = '_';
    folder f{base + "\\" + name, ""};
    f.unix_path = unix_path_of(f.windows);
    std::error_code ec;
    // Errors are ignored: a folder that wasn't there is fine to remove, and the home subfolder is
    // made in the same step so HOME exists before any script runs.
    fs::remove_all(wide_path(f.windows), ec);
    fs::create_directories(wide_path(f.windows + "\\home"), ec);
    return f;
}

result run(const std::string& script, const std::string& unix_dir)
{
    // The process ID and a counter that grows with every call make each script's files unique,
    // e.g. .peer1234-3.sh, .out, .err, .tmp and .status under unix_dir.
    static unsigned counter = 0;
    std::string stem = unix_dir + "/.peer" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    std::string status_file = stem + ".status";
    // The script's output goes to .out and .err; its exit code is written to .tmp and then moved
    // to .status, so the poll below never reads a half-written status.
    std::string wrapper = "cd " + quote(unix_dir) + " || exit 1\nexport HOME=" + quote(unix_dir + "/home") +
                          "\nmkdir -p \"$HOME\"\n( " + script + "\n) >" + quote(stem + ".out") + " 2>" +
                          quote(stem + ".err") + "\necho $? >" + quote(stem + ".tmp") + " && mv " +
                          quote(stem + ".tmp") + " " + quote(status_file) + "\n";
    // The same stem as a Z: path with backslashes, for the Windows file calls.
    std::string windows_stem = "Z:" + stem;
    for (char& c : windows_stem)
        if (c == '/')
            c = '\\';
    result r;
    if (!write_file(windows_stem + ".sh", wrapper))
        return r;
    std::wstring command = L"Z:\\bin\\sh " + pc::widen(stem + ".sh");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return r;
    // Both handles are closed at once; that the script finished is known only from the status
    // file.
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    // Polls until the status file has content; if it never does, status stays -1 and output and
    // errors stay empty.
    for (DWORD waited = 0; waited < timeout_ms; waited += poll_ms) {
        std::string status = read_file(windows_stem + ".status");
        if (!status.empty()) {
            r.status = std::atoi(status.c_str());
            r.output = read_file(windows_stem + ".out");
            r.errors = read_file(windows_stem + ".err");
            return r;
        }
        Sleep(poll_ms);
    }
    return r;
}

} // namespace peers
