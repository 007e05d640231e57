/*
 * Turns tarvex-mount's argument words into a mount_command and supplies the help text.
 * parse_mount_command reads the words once: device options and --force-damaged go into device_args
 * for pc::parse_device_arguments to read later, -o lists pass through take_fuse_options, and every
 * word not starting with '-' is kept as positional. After the loop, the image and the mount point
 * are settled from how many positional words and device options were seen. Nothing here prints;
 * main reports `error` and picks the exit status.
 */
#include "mount/mount_options.h"

#include <charconv>

#include "platform/machine.h"

namespace mount {
namespace {

// Takes the options of one -o argument; "ro" makes the mount read-only,
// "rw" is what it is anyway. The others go to libfuse as they are.
void take_fuse_options(const std::string& list, mount_command& out)
{
    // The options that go on to libfuse, joined again with commas.
    std::string kept;
    std::size_t at = 0;
    // The `<=` also takes the piece after the last comma, or the whole list when it has none.
    // Empty pieces from ",," or a trailing comma are dropped below. Example: "ro,allow_other,rw"
    // sets read_only and keeps only "allow_other".
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string option = list.substr(at, end - at);
        if (option == "ro")
            out.read_only = true;
        if (!option.empty() && option != "ro" && option != "rw")
            kept += (kept.empty() ? "" : ",") + option;
        at = end + 1;
    }
    // A list that held only ro, rw or nothing adds no "-o" pair at all.
    if (!kept.empty()) {
        out.fuse_options.push_back("-o");
        out.fuse_options.push_back(kept);
    }
}

} // namespace

const char* mount_usage()
{
    return "Usage: tarvex-mount [OPTIONS] IMAGE MOUNTPOINT\n"
           "Shows an HFS volume of a disk image (or disk) as a folder, read and write.\n"
           "Unmount with 'fusermount3 -u MOUNTPOINT' or 'umount MOUNTPOINT'.\n"
           "\n"
           "  -n N             mount volume N of the image (0, 1, ... as 'tarvex-cli volumes'\n"
           "                   lists them; default 0)\n"
           "  --floppy IMAGE, --disk IMAGE, --cdrom IMAGE, --scsi IMAGE\n"
           "                   name the image and the kind of device it is attached as\n"
           "                   (otherwise it is told from its contents)\n"
           "  --force-damaged  write to a DiskCopy image whose checksums are wrong\n"
           "  -o ro            mount read-only (a CD-ROM, a locked volume or an image that\n"
           "                   can't be written is mounted read-only by itself)\n"
           "  -o OPTION[,...]  other FUSE mount options (allow_other, ...)\n"
           "  -f               stay in the foreground\n"
           "  -d               show every request (stays in the foreground)\n"
           "  -s               accepted; requests are always served one at a time\n"
           "  -h, --help       this help;  -V, --version  the version\n"
           "\n"
           "Names are shown in UTF-8, a '/' in a Macintosh name as ':'. The data fork is\n"
           "the file's contents; the resource fork and the Finder information are the\n"
           "extended attributes user.com.apple.ResourceFork and user.com.apple.FinderInfo,\n"
           "type and creator also user.hfs.type and user.hfs.creator. A file without write\n"
           "permission is locked; chmod locks and unlocks it.\n";
}

bool parse_mount_command(const std::vector<std::string>& args, mount_command& out, std::string& error)
{
    std::vector<std::string> positional;
    int devices_named = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only options that take a value look at this: it is false on the last word.
        const bool has_value = i + 1 < args.size();
        if (arg == "-h" || arg == "--help") {
            out.help = true;
        } else if (arg == "-V" || arg == "--version") {
            out.version = true;
        } else if (arg == "-n") {
            if (!has_value) {
                error = "-n needs a volume number";
                return false;
            }
            const std::string& text = args[++i];
            // from_chars stops at the first character that isn't a digit, so "1x" leaves `end`
            // short of the text's end and is refused. "-1" parses but fails the sign check.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out.volume_index);
            if (ec != std::errc() || end != text.data() + text.size() || out.volume_index < 0) {
                error = "-n needs a volume number (0, 1, ...), not '" + text + "'";
                return false;
            }
        } else if (arg == "-o" || (arg.size() > 2 && arg.rfind("-o", 0) == 0)) {
            if (arg == "-o" && !has_value) {
                error = "-o needs options";
                return false;
            }
            // The joined form drops the two characters "-o".
            take_fuse_options(arg == "-o" ? args[++i] : arg.substr(2), out);
        } else if (arg == "-f") {
            out.foreground = true;
        } else if (arg == "-d") {
            // -d implies the foreground and also asks libfuse to show each request.
            out.foreground = true;
            out.fuse_options.push_back("-d");
        } else if (arg == "-s") {
            // The loop is single-threaded already.
        } else if (pc::device_kind_option(arg)) {
            // A device option with nothing after it would otherwise read past the last word.
            if (!has_value) {
                error = arg + " needs a path";
                return false;
            }
            // Counted so the check after the loop can refuse a second image. `image` ends up as
            // the path of the last one named.
            ++devices_named;
            out.image = args[i + 1];
            // The option and its path go in together and in order, as the device parser expects
            // them.
            out.device_args.push_back(arg);
            out.device_args.push_back(args[++i]);
        } else if (arg == "--force-damaged") {
            // Passed along with the device options for pc::parse_device_arguments to act on.
            out.device_args.push_back(arg);
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    // Help and version need no image or mount point, so "--help" alone succeeds.
    if (out.help || out.version)
        return true;
    // The last word is the mount point; a bare image comes before it.
    if (positional.size() == 2 && devices_named == 0) {
        // The bare form "IMAGE MOUNTPOINT": the path alone goes to the device options, so its kind
        // is told from its contents.
        out.image = positional[0];
        out.device_args.push_back(positional[0]);
        ++devices_named;
    } else if (positional.size() != 1 || devices_named != 1) {
        // Anything else fails. Example: "a.img" alone has one positional word and no device
        // option, so the message asks for both.
        error = devices_named > 1 || positional.size() > 2 ? "one image and one mount point, please"
                                                           : "an image and a mount point are needed";
        return false;
    }
    // The mount point is the last positional word in both accepted forms.
    out.mount_point = positional.back();
    return true;
}

} // namespace mount
