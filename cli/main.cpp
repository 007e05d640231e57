// tarvex-cli: a scriptable tool on the Tarvex engine for disk images.
//
// Start-up. The engine's one object, the global `volume` below, is a static
// object constructed before main; its constructor only takes its buffers in
// the stand-in PC's conventional memory (the machine powers on at that first
// use) and probes no device. main parses the command line, lets newfs
// prepare its image, attaches only the images named (never the host's
// drives), boots the services and runs the command; the engine looks for
// the ASPI manager at the command's first set_unit or get_devices, when
// everything is attached.
#include <cstdio>
#include <string>
#include <vector>

#include "classes/macfile.h"
#include "cli/common.h"
#include "cli/invocation.h"
#include "platform/machine.h"

mac_file volume;

namespace cli {
namespace {

// The help the command line asked for.
int show_help(const invocation& inv)
{
    if (inv.command)
        print_command_help(*inv.command);
    else
        print_tool_help();
    return exit_ok;
}

// Prepares (newfs) and attaches the images named, then boots the machine.
// exit_ok, or the exit status with `error` set.
int attach_images(invocation& inv, std::string& error)
{
    // newfs may create the image and decides how to attach it.
    if (inv.command->name == std::string("newfs")) {
        if (int prepared = prepare_newfs(inv, error); prepared != exit_ok)
            return prepared;
    }
    const bool read_only = !inv.command->writes;
    for (const pc::named_device& image : inv.images) {
        if (!pc::attach_named(image, error, read_only)) {
            error = image.path + ": " + error;
            return exit_failure;
        }
    }
    pc::boot();
    return exit_ok;
}

// The command's status, or a failure when standard output could not take
// what it printed.
int finish_output(int status)
{
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        report("error writing standard output");
        return exit_failure;
    }
    return status;
}

} // namespace
} // namespace cli

int main(int argc, char** argv)
{
    using namespace cli;
    const std::vector<std::string> args(argv, argv + argc);
    invocation inv;
    std::string error;
    if (!parse_invocation(args, inv, error)) {
        report(error);
        std::fprintf(stderr, "Try 'tarvex-cli --help'.\n");
        return exit_usage;
    }
    if (inv.help)
        return show_help(inv);
    if (int attached = attach_images(inv, error); attached != exit_ok) {
        report(error);
        return attached;
    }
    return finish_output(inv.command->run(inv));
}
