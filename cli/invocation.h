// tarvex-cli's command line: `tarvex-cli COMMAND [OPTIONS] IMAGE [ARGS...]`.
//
// The parser works on plain strings and never prints: main turns its errors
// into words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace cli {

struct invocation;

// One command: its name, the options it takes, how many arguments follow the
// image, and whether it changes the image.
struct command_info {
    const char* name;
    const char* usage;        // after "tarvex-cli "
    const char* summary;      // one line for the tool's help
    const char* details;      // the command's own help
    const char* flags;        // space-separated flag options ("-l --rsrc")
    const char* value_options; // space-separated options taking a value ("-t --type")
    int min_args;             // arguments after IMAGE
    int max_args;
    bool many_images;         // every positional argument is an image
    bool writes;              // attaches the image for writing
    int (*run)(const invocation&);
};

// The commands, in help order; a null name ends the table.
const command_info* command_table();
const command_info* find_command(const std::string& name);

// An image named: its path, and its kind when forced with --floppy, --disk,
// --cdrom or --scsi (otherwise it is classified when attached).
using image_arg = pc::named_device;

struct invocation {
    const command_info* command = nullptr;
    bool help = false;                 // --help: the tool's, or the command's
    std::vector<image_arg> images;
    std::vector<std::string> args;     // after IMAGE
    std::vector<std::string> flags;    // flag options given
    std::vector<std::pair<std::string, std::string>> values; // options with values

    bool has_flag(const std::string& name) const;
    // The last value given for `name`.
    std::optional<std::string> value(const std::string& name) const;
};

// Parses argv[1..]. false with `error` on wrong usage (exit status 2).
bool parse_invocation(const std::vector<std::string>& argv, invocation& out, std::string& error);

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

} // namespace cli
