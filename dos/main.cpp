// The text program's start.
//
//   1. Before main: `screen`, then `volume`, are constructed (one translation
//      unit: definition order). The stand-in PC powers on at their first
//      interrupt, with the BIOS video and keyboard services, so `screen`
//      sets its text mode; `volume` only takes its buffers in conventional
//      memory and probes no device.
//   2. main() reads the command line: the device options (attaching the
//      devices named, or the host's own drives when it names none, and
//      booting the services), then takes the terminal and runs the program,
//      whose first volume scan looks for the ASPI manager. A bad command line
//      is reported on standard error before the terminal is touched.
//   3. After main returns, `volume` and then `screen` are destroyed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classes/display.h"
#include "classes/macfile.h"
#include "dos/defaults_file.h"
#include "dos/mac_read.h"
#include "dos/terminal.h"
#include "platform/machine.h"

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
    "  --force-damaged write to DiskCopy images whose checksums are wrong\n"
    "With no device named, the host's own diskette and CD-ROM drives are used.\n"
    "A DiskCopy 4.2 image is written in place and gets new checksums when the\n"
    "program ends; one whose checksums are already wrong is only read, unless\n"
    "--force-damaged is given. A disk image wrapped in MacBinary II is only\n"
    "read (tarvex-cli unwrap takes it out of its wrapper).\n"
    "\n"
    "Keys: arrows, Page Up/Down select; Enter opens or copies; T changes the\n"
    "translation; D delete, R rename, N new folder (in either pane), F format;\n"
    "Escape quits.\n"
    "\n"
    "The translation chosen is kept in $XDG_CONFIG_HOME/tarvex/TARVEX.INF\n"
    "(~/.config/tarvex/TARVEX.INF when XDG_CONFIG_HOME is not set).\n";

// --help or -h anywhere on the command line.
bool help_asked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

} // namespace

// The program's screen and engine object, in this order.
display screen;
mac_file volume;

int main(int argc, char** argv)
{
    if (help_asked(argc, argv)) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    std::vector<std::string> rest;
    std::string error;
    bool devices_ok = pc::parse_device_arguments(argc, argv, rest, error);
    if (devices_ok && !rest.empty()) {
        devices_ok = false;
        error = "unknown option " + rest.front();
    }
    if (!devices_ok) {
        std::fprintf(stderr, "tarvex: %s\nTry 'tarvex --help'.\n", error.c_str());
        return 2;
    }
    if (!terminal::start(error)) {
        std::fprintf(stderr, "tarvex: %s\n", error.c_str());
        return 2;
    }
    // The defaults file goes where the user's settings are (defaults_file.h).
    int code = mac_read_main(defaults_file_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    terminal::stop();
    return code;
}
