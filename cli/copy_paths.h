// Paths for get and put: host files reached through the stand-in DOS,
// wildcards on both sides, Macintosh folder listings and host file times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cli {

// The DOS path "H:\NAME" of a host file, with its directory mapped to the
// drive letter H:. false when the directory can't be mapped or the path is
// too long for DOS calls.
bool host_dos_path(const std::filesystem::path& host_path, std::string& dos_path);

// Whether `name` matches `pattern` ('*' any run, '?' one character), with
// characters compared by `same`.
template <typename Same>
bool wildcard_match(std::string_view pattern, std::string_view name, Same same);
bool has_wildcards(std::string_view s);

// A host path argument: itself when it exists or has no wildcard in its last
// component, else the entries of its directory that match (sorted; empty
// when none does).
std::vector<std::string> expand_host_argument(const std::string& argument);

// A host file's modification time as an HFS date (0 when unknown), and
// setting it from one.
uint32_t host_file_hfs_date(const std::filesystem::path& path);
void set_host_file_date(const std::filesystem::path& path, uint32_t hfs_date);

// An item of a Macintosh folder, as a listing hands it out.
struct mac_item {
    std::string name;                    // MacRoman
    bool folder = false;
    std::vector<unsigned char> record;   // the catalog data record
    unsigned long long size() const;     // both forks of a file
};

// A path as the user gave it, read from the root folder, where every
// command starts. A leading ':' means "from the current folder", and the
// walks below change the current folder as they go: paths they keep are
// therefore stored from the root, so that ":" and ":Folder" still name the
// same items after the first chdir. Leading colons at the root climb
// nowhere, so dropping them keeps the meaning.
std::string mac_from_root(const std::string& path);

// "FOLDER:NAME" (from the root) for a folder path ("" is the root) and a name.
std::string mac_join(const std::string& folder, const std::string& name);

// Makes the folder at `path` (MacRoman) current and lists it in catalog
// order; false when it is no folder or can't be read.
bool list_mac_folder(const std::string& path, std::vector<mac_item>& items);

// A Macintosh path argument (MacRoman) resolved to items: a path to an
// existing item is that item; a path whose last component has wildcards
// names the items of its folder that match, in catalog order, letters
// compared as the catalog compares them. `folder_path` receives the path of
// the folder that holds them. false when the folder part names no folder.
bool expand_mac_argument(const std::string& path, std::string& folder_path, std::vector<mac_item>& items);

// Both forks of every file under a Macintosh folder, counted (for the
// progress line).
void count_mac_tree(const std::string& path, unsigned long long& files, unsigned long long& bytes);

} // namespace cli

#include "cli/copy_paths_match.h"
