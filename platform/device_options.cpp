// The device options of the programs' command lines.
#include "platform/machine.h"

#include "platform/dos.h"

namespace pc {

// Words that are not device options, including "--drive" and "--force-damaged", give nullopt and
// are handled by the caller.
std::optional<device_kind> device_kind_option(std::string_view word)
{
    if (word == "--floppy")
        return device_kind::floppy;
    if (word == "--disk")
        return device_kind::hard_disk;
    if (word == "--cdrom")
        return device_kind::cdrom;
    if (word == "--scsi")
        return device_kind::scsi;
    return std::nullopt;
}

// A named device without a kind is handed to attach_auto with the same options.
bool attach_named(const named_device& device, std::string& error, const attach_options& options)
{
    return device.kind ? attach(*device.kind, device.path, error, options)
                       : attach_auto(device.path, error, options);
}

bool attach_named(const named_device& device, std::string& error, bool read_only)
{
    return attach_named(device, error, attach_options{read_only, false});
}

namespace {

// "X=DIR": DOS drive letter X over host directory DIR.
bool map_drive_option(const std::string& mapping, std::string& error)
{
    // The mapping needs at least "X=" and one character of directory. A mapping that map_dos_drive
    // refuses gets the same message.
    if (mapping.size() < 3 || mapping[1] != '=' || !map_dos_drive(mapping[0], mapping.substr(2))) {
        error = "bad drive mapping " + mapping + " (expected X=DIR)";
        return false;
    }
    return true;
}

} // namespace

bool parse_device_arguments(const std::vector<std::string>& args, std::vector<std::string>& rest,
                            std::string& error)
{
    return parse_device_arguments(args, rest, error, attach_options{});
}

bool parse_device_arguments(const std::vector<std::string>& args, std::vector<std::string>& rest,
                            std::string& error, const attach_options& base)
{
    // --force-damaged counts for every device, also those named before it.
    attach_options options = base;
    // This first pass sets accept_damaged before any device is attached, so the flag also reaches
    // devices named earlier on the line.
    for (const std::string& arg : args)
        if (arg == "--force-damaged")
            options.accept_damaged = true;
    bool named = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (auto kind = device_kind_option(arg)) {
            if (!has_value) {
                error = arg + " needs a path";
                return false;
            }
            named = true;
            // `++i` takes the path, so the next round does not see it again as a bare image name.
            if (!attach(*kind, args[++i], error, options))
                return false;
        } else if (arg == "--drive") {
            if (!has_value) {
                error = "--drive needs X=DIR";
                return false;
            }
            if (!map_drive_option(args[++i], error))
                return false;
        } else if (arg == "--force-damaged") {
            // Taken above.
        } else if (!arg.empty() && arg[0] != '-') {
            named = true;
            if (!attach_auto(arg, error, options))
                return false;
        } else {
            rest.push_back(arg);
        }
    }
    // Host drives are attached only when the line named no device at all.
    if (!named)
        attach_host_drives();
    // Any error returns before this point, so boot runs only once every device is attached and
    // every drive is mapped.
    boot();
    return true;
}

// argv[0] is skipped, so only the arguments after the program's name are parsed.
bool parse_device_arguments(int argc, char** argv, std::vector<std::string>& rest, std::string& error)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return parse_device_arguments(args, rest, error);
}

} // namespace pc
