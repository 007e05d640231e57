// tarvex-mount: an HFS volume of a disk image as a folder, on libfuse 3.
//
// Start-up as in the other programs: the engine's one object, the global
// `volume` below, exists before main; main reads the command line, attaches
// the one image named (never the host's drives) through the device options
// every program reads, boots the services, mounts the volume and only then
// mounts the folder, so that everything that can go wrong is said on the
// terminal before the program leaves it. The image stays attached (and
// locked against other writers) until the folder is unmounted; then it is
// written out, which brings DiskCopy checksums up to date.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "classes/macfile.h"
#include "mount/fuse_ops.h"
#include "mount/mount_options.h"
#include "mount/volume_fs.h"
#include "platform/machine.h"

mac_file volume;

namespace mount {
namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int fail(const std::string& message)
{
    std::fprintf(stderr, "tarvex-mount: %s\n", message.c_str());
    return exit_failure;
}

// Selects volume `index` of the attached image and mounts it; the root
// folder is the current one.
bool mount_volume(const mount_command& command, std::string& error)
{
    volume.get_devices();
    const int count = volume.num_volumes();
    if (count == 0) {
        error = command.image + ": no HFS volume found";
        return false;
    }
    if (command.volume_index >= count) {
        error = command.image + ": there is no volume " + std::to_string(command.volume_index) + " (volumes 0 to " +
                std::to_string(count - 1) + " were found)";
        return false;
    }
    if (volume.set_volume(command.volume_index) == 0 || volume.read_vol_info() == 0) {
        error = command.image + ": volume " + std::to_string(command.volume_index) +
                " can't be mounted (no HFS volume there, or unreadable)";
        return false;
    }
    unsigned char root[1] = {0};
    volume.mac_chdir(root);
    return true;
}

// Why the volume can only be read, or "" when it can be written.
std::string read_only_reason(const mount_command& command)
{
    if (command.read_only)
        return "-o ro";
    if (volume.selected_drive_type() == drive_types::cdrom)
        return "a CD-ROM";
    // The engine's own judgement: besides a CD-ROM, a volume locked by
    // drAtrb's hardware or software lock bit.
    if (volume.volume_read_only())
        return "the volume is locked";
    if (auto unit = pc::attached_unit_at(volume.selected_unit())) {
        switch (unit->container.read_only) {
        case pc::read_only_reason::none:
            break;
        case pc::read_only_reason::macbinary_wrapped:
            return "the image is wrapped in MacBinary; 'tarvex-cli unwrap' makes a writable copy";
        case pc::read_only_reason::damaged:
            return "the DiskCopy image's checksums are wrong; --force-damaged writes to it";
        default:
            return "the image can't be written";
        }
    }
    return "";
}

} // namespace
} // namespace mount

int main(int argc, char** argv)
{
    using namespace mount;
    const std::vector<std::string> args(argv + 1, argv + argc);
    mount_command command;
    std::string error;
    if (!parse_mount_command(args, command, error)) {
        std::fprintf(stderr, "tarvex-mount: %s\nTry 'tarvex-mount --help'.\n", error.c_str());
        return exit_usage;
    }
    if (command.help) {
        std::fputs(mount_usage(), stdout);
        return exit_ok;
    }
    if (command.version) {
        std::puts("tarvex-mount (Tarvex) on libfuse 3");
        return exit_ok;
    }
    struct stat place {};
    if (::stat(command.mount_point.c_str(), &place) != 0 || !S_ISDIR(place.st_mode))
        return fail(command.mount_point + ": no such folder to mount on");

    std::vector<std::string> rest;
    if (!pc::parse_device_arguments(command.device_args, rest, error, pc::attach_options{command.read_only, false}))
        return fail(command.image + ": " + error);
    if (!mount_volume(command, error))
        return fail(error);

    const std::string why_read_only = read_only_reason(command);
    std::vector<std::string> fuse_options{"-o", "fsname=tarvex,subtype=hfs,default_permissions"};
    if (!why_read_only.empty()) {
        if (!command.read_only)
            std::fprintf(stderr, "tarvex-mount: %s: mounted read-only (%s)\n", command.image.c_str(),
                         why_read_only.c_str());
        fuse_options.insert(fuse_options.end(), {"-o", "ro"});
    }
    fuse_options.insert(fuse_options.end(), command.fuse_options.begin(), command.fuse_options.end());

    volume_fs fs(!why_read_only.empty());
    int status = serve_mount(fs, command.mount_point, fuse_options, command.foreground);
    if (!pc::flush_devices()) {
        std::fprintf(stderr, "tarvex-mount: %s could not be written out (its DiskCopy checksums may be out of date)\n",
                     command.image.c_str());
        status = exit_failure;
    }
    return status;
}
