// tarvex31.exe: the program's engine object and its entry point. WinMain
// reads the command line (UTF-16, handed on in UTF-8) with the device
// options every program takes, attaching the devices and starting the
// services, before the client dialog asks the engine for its volumes. The
// engine object is built before WinMain, but only looks at the devices
// when it is first asked.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "classes/macfile.h"
#include "platform/machine.h"
#include "platform/windows/wide_path.h"
#include "windows/tarvex31.h"

// The one engine object, built before WinMain runs.
mac_file volume;

namespace {

const char usage_text[] =
    "Usage: tarvex31 [DEVICE...]\n\n"
    "--floppy PATH\ta diskette drive (A:, then B:)\n"
    "--disk PATH\ta BIOS hard disk\n"
    "--cdrom PATH\ta CD-ROM drive (read only)\n"
    "--scsi PATH\ta SCSI disk behind the ASPI manager\n"
    "PATH\t\tclassified by its size and contents\n"
    "--force-damaged\twrite to DiskCopy images whose checksums are wrong\n\n"
    "With no device named, this computer's diskette, CD-ROM and physical drives are used.";

enum class start { run, help, failed };

start attach_devices(std::string& error)
{
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wide) {
        error = "The command line could not be read.";
        return start::failed;
    }
    // The arguments after the program's name, in UTF-8.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(pc::narrow(wide[i]));
    LocalFree(wide);
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h" || arg == "/?")
            return start::help;
    std::vector<std::string> rest;
    if (!pc::parse_device_arguments(args, rest, error))
        return start::failed;
    if (!rest.empty()) {
        error = "unknown option " + rest.front();
        return start::failed;
    }
    return start::run;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show)
{
    std::string error;
    switch (attach_devices(error)) {
    case start::help:
        MessageBoxA(nullptr, usage_text, "Tarvex", MB_OK | MB_ICONINFORMATION);
        return 0;
    case start::failed:
        MessageBoxA(nullptr, error.c_str(), "Tarvex", MB_OK | MB_ICONHAND);
        return 2;
    case start::run:
        break;
    }
    if (!BLDStartInstance(instance, previous, show))
        return 0;
    int code = BLDMessageLoop();
    BLDExitApplication();
    return code;
}
