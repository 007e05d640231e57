// tarvex-mount's command line: `tarvex-mount [OPTIONS] IMAGE MOUNTPOINT`.
// The device options are the other programs' (pc::parse_device_arguments
// reads them); the rest are the volume's number and the usual FUSE options.
// The parser works on plain strings and never prints.
#pragma once

#include <string>
#include <vector>

namespace mount {

struct mount_command {
    bool help = false;
    bool version = false;
    std::vector<std::string> device_args; // the image and its device options
    std::string image;                    // the image's path, for messages
    int volume_index = 0;                 // -n
    std::string mount_point;
    std::vector<std::string> fuse_options; // "-o", "a,b", "-d" ... for libfuse
    bool foreground = false;              // -f (and -d)
    bool read_only = false;               // -o ro
};

// Parses argv[1..]. false with `error` on wrong usage (exit status 2).
bool parse_mount_command(const std::vector<std::string>& args, mount_command& out, std::string& error);

// The usage text for --help.
const char* mount_usage();

} // namespace mount
