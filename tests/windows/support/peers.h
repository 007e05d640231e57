// The peer tools (hfsutils, macutils, netpbm) run from a Windows test under
// Wine, and the files they share with it. Wine starts a Linux program from
// CreateProcess but hands back no handle to wait on, so a command runs as a
// shell script that writes its exit status last, and the test waits for
// that file.
#pragma once

#include <string>

namespace peers {

struct result {
    int status = -1; // the shell's exit status; -1 when it never finished
    std::string output;
    std::string errors;
};

// Runs `script` with /bin/sh in `unix_dir`, HOME set to a private folder
// there (hfsutils keeps its state in $HOME/.hcwd). Waits up to two minutes.
result run(const std::string& script, const std::string& unix_dir);

// A folder of its own for the test now running, made empty: its Windows
// path (Z:\...) and its Linux path. Under TARVEX_WORK from the environment.
struct folder {
    std::string windows;
    std::string unix_path;
    std::string win(const std::string& name) const { return windows + "\\" + name; }
    std::string host(const std::string& name) const { return unix_path + "/" + name; }
};
folder test_folder();

// The Linux path of a Windows path on Wine's Z: drive (the root).
std::string unix_path_of(const std::string& windows_path);

// Single quotes for the shell.
std::string quote(const std::string& s);

// Whole files, by Windows path.
std::string read_file(const std::string& windows_path);
bool write_file(const std::string& windows_path, const std::string& bytes);

} // namespace peers
