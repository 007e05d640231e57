// tarvex-cli: a scriptable tool on the Tarvex engine for disk images.
//
// Program structure. The engine's one object, the global `volume`, is a
// static object constructed before main, and its `disk` constructor looks for
// the ASPI manager once, then never again. So the stand-in PC must be fully
// assembled (images attached, services booted) before `volume` is
// constructed. The object `startup` below does that: it has the highest
// user initialization priority, so it is constructed before every other
// static object of the program, and `volume` is defined after it in this
// file. It reads the command line from /proc/self/cmdline (main's argc and
// argv do not exist yet), parses it, prepares the image for newfs, attaches
// only the images named (never the host's drives) and boots the services.
// Nothing is printed before main: main reports what went wrong. The
// platform keeps its state in function-local statics, constructed on first
// use, so calling it this early is sound.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "classes/macfile.h"
#include "cli/common.h"
#include "cli/invocation.h"
#include "platform/machine.h"

namespace cli {

namespace {

std::vector<std::string> read_command_line()
{
    std::vector<std::string> argv;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string word;
    for (char c : all) {
        if (c == '\0') {
            argv.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        argv.push_back(word);
    return argv;
}

} // namespace

startup_state::startup_state()
{
    argv = read_command_line();
    parsed = parse_invocation(argv, inv, parse_error);
    if (!parsed || inv.help)
        return;
    // newfs may create the image and decides how to attach it.
    if (inv.command->name == std::string("newfs")) {
        attach_status = prepare_newfs(inv, attach_error);
        if (attach_status != exit_ok)
            return;
        attach_status = exit_failure;
    }
    for (const image_arg& image : inv.images) {
        bool read_only = !inv.command->writes;
        bool ok = image.kind ? pc::attach(*image.kind, image.path, attach_error, read_only)
                             : pc::attach_auto(image.path, attach_error, read_only);
        if (!ok) {
            attach_error = image.path + ": " + attach_error;
            return;
        }
    }
    pc::boot();
    attached = true;
}

} // namespace cli

__attribute__((init_priority(101))) cli::startup_state startup;
const cli::startup_state& cli::startup_info() { return startup; }

// The engine object, constructed after the machine is assembled.
mac_file volume;

int main(int, char**)
{
    using namespace cli;
    if (!startup.parsed) {
        report(startup.parse_error);
        std::fprintf(stderr, "Try 'tarvex-cli --help'.\n");
        return exit_usage;
    }
    if (startup.inv.help) {
        if (startup.inv.command)
            print_command_help(*startup.inv.command);
        else
            print_tool_help();
        return exit_ok;
    }
    if (!startup.attached) {
        report(startup.attach_error);
        return startup.attach_status;
    }
    int status = startup.inv.command->run(startup.inv);
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        report("error writing standard output");
        return exit_failure;
    }
    return status;
}
