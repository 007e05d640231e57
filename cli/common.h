// What tarvex-cli's commands share: messages, name conversion, mounting the
// selected volume.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/invocation.h"

namespace cli {

// Help texts (help.cpp).
void print_tool_help();
void print_command_help(const command_info& command);

// "tarvex-cli: MESSAGE" on standard error.
void report(const std::string& message);
// report() and exit_failure.
int fail(const std::string& message);

// MacRoman <-> UTF-8 for names and paths. mac_from_utf8 fails on malformed
// UTF-8 or a character MacRoman lacks (a name is never guessed).
bool mac_from_utf8(std::string_view utf8, std::string& mac);
std::string utf8_from_mac(std::string_view mac);
std::string utf8_from_mac(const unsigned char* mac, size_t length);

// A Mac path argument in UTF-8 as the zero-terminated MacRoman bytes the
// engine takes; false after reporting when it can't be converted.
bool mac_path_argument(const std::string& utf8, std::vector<unsigned char>& out);

// The volume index of -n (default 0); false after reporting a bad value.
bool volume_index(const invocation& inv, int& index);

// Scans the attached images, selects the volume of -n, mounts it and enters
// its root folder; false after reporting why not.
bool mount_selected_volume(const invocation& inv);

// Whether a Mac path argument (MacRoman, zero-terminated) names the root
// folder: "" or ":".
bool names_root(const std::vector<unsigned char>& path);

// The record type (hfs::cdr folder_type, file_type) of the item a Mac path
// (zero-terminated MacRoman) names on the mounted volume; of a leaf name in
// the current folder for leaf_kind. 0 when there is none.
unsigned path_kind(const std::vector<unsigned char>& path);
unsigned leaf_kind(const std::vector<unsigned char>& name);

// A file layer result in words ("not found", "already exists", ...).
std::string describe_mac_result(int result);

// The display form of a Mac path argument, for messages.
std::string in_quotes(const std::string& s);

// Containers (image_containers.cpp). The container of an attached image in
// a few words ("raw", "DiskCopy 4.2", "MacBinary II: DiskCopy 4.2", with
// " (damaged)" after a damaged DiskCopy image); its header fields as
// `name: value` lines for info.
std::string container_name(const pc::image_container& container);
void print_container(const pc::image_container& container);
// After attaching: a writing command on an image that is only read because
// of its container (MacBinary-wrapped, damaged DiskCopy) fails, saying why
// and what to do; a reading command is warned about a damaged image.
// exit_ok or exit_failure (reported).
int check_attached_images(const invocation& inv);
// Why a change to the MacBinary-wrapped image `path` is refused, and the
// unwrap command line that helps.
std::string macbinary_refusal(const std::string& path);

// newfs runs part of its work before the images are attached (cmd_newfs.cpp):
// it checks its options, creates a missing image and chooses the kind it is
// attached as. exit_ok, or the exit status with `error` set.
int prepare_newfs(invocation& inv, std::string& error);

// The commands (one file per group).
int run_volumes(const invocation& inv);
int run_info(const invocation& inv);
int run_ls(const invocation& inv);
int run_cat(const invocation& inv);
int run_mkdir(const invocation& inv);
int run_rmdir(const invocation& inv);
int run_rm(const invocation& inv);
int run_mv(const invocation& inv);
int run_check(const invocation& inv);
int run_get(const invocation& inv);
int run_put(const invocation& inv);
int run_attrib(const invocation& inv);
int run_newfs(const invocation& inv);
int run_unwrap(const invocation& inv);

} // namespace cli
