// The text program's start: the stand-in PC is assembled from the command
// line before any of the program's static objects exist, because both of
// them talk to it while they are constructed: `screen` sets the text mode
// (int 10h) and `volume` looks for the ASPI manager (int 21h). So:
//
//   1. `startup` (init_priority 101, ahead of every ordinary static object)
//      reads the command line from /proc/self/cmdline, attaches the devices
//      it names (or the host's own drives when it names none), boots the
//      machine and installs the BIOS video and keyboard services;
//   2. `screen`, then `volume`, are constructed in that order (one
//      translation unit: definition order);
//   3. main() takes the terminal, runs the program and gives the terminal
//      back; after it returns `volume` and then `screen` are destroyed.
//
// A bad command line is reported on standard error before the terminal is
// touched.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "classes/display.h"
#include "classes/macfile.h"
#include "dos/mac_read.h"
#include "dos/terminal.h"
#include "platform/dos_critical.h"
#include "platform/keyboard_queue.h"
#include "platform/machine.h"
#include "platform/video_text.h"

namespace {

const char usage_text[] =
    "Usage: tarvex [DEVICE...]\n"
    "Moves files between this computer and Macintosh HFS disks, in a full-screen\n"
    "text program of two panes (Macintosh files left, host files right).\n"
    "\n"
    "Devices (image files or host devices; any number):\n"
    "  --floppy PATH   a diskette drive (A:, then B:)\n"
    "  --disk PATH     a BIOS hard disk\n"
    "  --cdrom PATH    a CD-ROM drive (read only)\n"
    "  --scsi PATH     a SCSI disk behind the ASPI manager\n"
    "  PATH            classified by its size and contents\n"
    "  --drive X=DIR   DOS drive letter X: shows host directory DIR\n"
    "With no device named, the host's own diskette and CD-ROM drives are used.\n"
    "\n"
    "Keys: arrows, Page Up/Down select; Enter opens or copies; T changes the\n"
    "translation; D delete, R rename, N new folder, F format; Escape quits.\n";

struct startup_state {
    bool help = false;
    bool ok = false;
    std::string error;

    startup_state()
    {
        std::vector<std::string> args;
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::string current;
        for (char c : all) {
            if (c == 0) {
                args.push_back(current);
                current.clear();
            } else {
                current.push_back(c);
            }
        }
        if (!current.empty())
            args.push_back(current);
        for (std::size_t i = 1; i < args.size(); ++i)
            if (args[i] == "--help" || args[i] == "-h")
                help = true;
        if (help)
            return;

        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> rest;
        if (!pc::parse_device_arguments(int(args.size()), argv.data(), rest, error))
            return;
        if (!rest.empty()) {
            error = "unknown option " + rest.front();
            return;
        }
        pc::install_video_service();
        pc::install_keyboard_service();
        ok = true;
    }
};

__attribute__((init_priority(101))) startup_state startup;

} // namespace

// The program's screen and engine object, in this order.
display screen;
mac_file volume;

int main()
{
    if (startup.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (!startup.ok) {
        std::fprintf(stderr, "tarvex: %s\nTry 'tarvex --help'.\n", startup.error.c_str());
        return 2;
    }
    std::string error;
    if (!terminal::start(error)) {
        std::fprintf(stderr, "tarvex: %s\n", error.c_str());
        return 2;
    }
    int code = mac_read_main();
    terminal::stop();
    return code;
}
