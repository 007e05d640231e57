// tarvex-cli: a scriptable tool on the Tarvex engine for disk images.
//
// Start-up. The engine's one object, the global `volume` below, is a static
// object constructed before main; its constructor only takes its buffers in
// the stand-in PC's conventional memory (the machine powers on at that first
// use) and probes no device. main parses the command line, lets newfs
// prepare its image, attaches only the images named (never the host's
// drives), boots the services and runs the command; the engine looks for
// the ASPI manager at the command's first set_unit or get_devices, when
// everything is attached. Before the status is given the images are
// written out, which brings DiskCopy checksums up to date.
#include <csignal>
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
    // unwrap copies a file and uses no disk unit.
    if (inv.command->name == std::string("unwrap"))
        return exit_ok;
    // newfs may create the image and decides how to attach it.
    if (inv.command->name == std::string("newfs")) {
        if (int prepared = prepare_newfs(inv, error); prepared != exit_ok)
            return prepared;
    }
    const pc::attach_options options{!inv.command->writes, inv.has_flag("--force-damaged")};
    for (const pc::named_device& image : inv.images) {
        if (!pc::attach_named(image, error, options)) {
            // Most of the platform's reasons name the image already.
            if (error.find(image.path) == std::string::npos)
                error = image.path + ": " + error;
            return exit_failure;
        }
    }
    pc::boot();
    return exit_ok;
}

// Interrupted (Ctrl-C, a hang-up, kill): DiskCopy images written to get the
// checksums of their bytes, unless the signal came in the middle of one of
// their requests, then the program ends as the signal says.
extern "C" void on_ending_signal(int signal_number)
{
    pc::flush_devices_at_signal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void finish_images_on_signals()
{
    for (int signal_number : {SIGINT, SIGTERM})
        std::signal(signal_number, on_ending_signal);
#if defined(SIGHUP)
    std::signal(SIGHUP, on_ending_signal);
#endif
}

// The images written out (DiskCopy checksums brought up to date) before
// the command's status is given: a failure there fails the command.
int finish_images(int status)
{
    if (!pc::flush_devices()) {
        report("an image could not be written out (its DiskCopy checksums may be out of date)");
        return exit_failure;
    }
    return status;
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
    // An option value that can't be right is wrong usage too, found before
    // any image is opened.
    if (int index = 0; !volume_index(inv, index)) {
        std::fprintf(stderr, "Try 'tarvex-cli %s --help'.\n", inv.command->name);
        return exit_usage;
    }
    finish_images_on_signals();
    if (int attached = attach_images(inv, error); attached != exit_ok) {
        report(error);
        return attached;
    }
    if (int checked = check_attached_images(inv); checked != exit_ok)
        return checked;
    return finish_output(finish_images(inv.command->run(inv)));
}
