// What tarvex-cli says about the containers images come in (raw, DiskCopy
// 4.2, MacBinary II), the refusal of changes to images that are only read
// for that reason, and the unwrap command.
#include <cstdio>

#include "cli/common.h"
#include "platform/containers.h"
#include "platform/machine.h"

namespace cli {
namespace {

// Always prints eight uppercase hex digits after "0x". For example, 48879 becomes "0x0000BEEF".
// The 16-byte buffer holds those ten characters and the terminator.
std::string hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// Any format byte outside 0 to 3 gives "unknown" rather than an error, so info still prints a
// header with an odd value.
const char* disk_format_name(uint8_t disk_format)
{
    switch (disk_format) {
    case 0: return "400K";
    case 1: return "800K";
    case 2: return "720K";
    case 3: return "1440K";
    default: return "unknown";
    }
}

// What is wrong with a damaged image's checksums, in numbers.
std::string checksum_details(const pc::diskcopy_facts& f)
{
    std::string text;
    // Each checksum is compared on its own, and only those that differ are described. When both
    // differ, the two parts are joined by "; ". When both match, the result is empty; the callers
    // here use it only for a damaged image.
    if (f.stored_data_checksum != f.data_checksum)
        text = "data checksum " + hex32(f.stored_data_checksum) + ", the data gives " + hex32(f.data_checksum);
    if (f.stored_tag_checksum != f.tag_checksum)
        text += (text.empty() ? "" : "; ") + std::string("tag checksum ") + hex32(f.stored_tag_checksum) +
                ", the tags give " + hex32(f.tag_checksum);
    return text;
}

// The name to suggest for the unwrapped image: the wrapped file's name
// without ".bin", or with ".img" after it.
std::string unwrapped_path(const std::string& path)
{
    const std::string suffix = ".bin";
    // The path must be longer than ".bin" and the character before the suffix must not be '/'. So
    // "disk.BIN" gives "disk", while ".bin" gives ".bin.img" and "dir/.bin" gives "dir/.bin.img".
    if (path.size() > suffix.size()) {
        std::string tail = path.substr(path.size() - suffix.size());
        // The suffix is compared without regard to case: only ASCII A to Z are lowered, in a copy
        // of the tail.
        for (char& c : tail)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == suffix && path[path.size() - suffix.size() - 1] != '/')
            return path.substr(0, path.size() - suffix.size());
    }
    return path + ".img";
}

} // namespace

// The container text used in info and in the CONTAINER column of volumes. For example, a DiskCopy
// image wrapped in MacBinary with wrong checksums gives "MacBinary II: DiskCopy 4.2 (damaged)".
std::string container_name(const pc::image_container& c)
{
    std::string name = c.diskcopy ? "DiskCopy 4.2" : "raw";
    if (c.macbinary)
        name = "MacBinary II: " + name;
    if (c.damaged)
        name += " (damaged)";
    return name;
}

void print_container(const pc::image_container& c)
{
    std::printf("container: %s\n", container_name(c).c_str());
    if (c.macbinary) {
        std::printf("macbinary.name: %s\n", utf8_from_mac(c.wrapper.file_name).c_str());
        std::printf("macbinary.type: %s\n", utf8_from_mac(c.wrapper.type).c_str());
        std::printf("macbinary.creator: %s\n", utf8_from_mac(c.wrapper.creator).c_str());
        std::printf("macbinary.dataLength: %lu\n", (unsigned long)c.wrapper.data_length_bytes);
    }
    if (c.diskcopy) {
        const pc::diskcopy_facts& f = c.image;
        std::printf("diskcopy.diskName: %s\n", utf8_from_mac(f.disk_name).c_str());
        std::printf("diskcopy.dataSize: %lu\n", (unsigned long)f.data_size_bytes);
        std::printf("diskcopy.tagSize: %lu\n", (unsigned long)f.tag_size_bytes);
        // These are the checksums as stored in the header, not as computed from the data;
        // checksum_details shows both when they differ.
        std::printf("diskcopy.dataChecksum: %s\n", hex32(f.stored_data_checksum).c_str());
        std::printf("diskcopy.tagChecksum: %s\n", hex32(f.stored_tag_checksum).c_str());
        std::printf("diskcopy.diskFormat: %u (%s)\n", unsigned(f.disk_format), disk_format_name(f.disk_format));
        std::printf("diskcopy.formatByte: 0x%02X\n", unsigned(f.format_byte));
        // When the checksums were not checked, no checksums line is printed at all. The temporary
        // string built for "wrong (...)" lives until the printf returns, so its c_str() is still
        // valid during the call.
        if (f.checksums_checked)
            std::printf("diskcopy.checksums: %s\n",
                        c.damaged ? ("wrong (" + checksum_details(f) + ")").c_str() : "right");
    }
}

std::string macbinary_refusal(const std::string& path)
{
    return path + ": a disk image wrapped in MacBinary II is only read, nothing was written; unwrap it first "
                  "(tarvex-cli unwrap " + path + " " + unwrapped_path(path) + ") and use the unwrapped image";
}

// Runs after the images are attached and before the command. For a writing command, it stops at
// the first unit that is MacBinary-wrapped, host read-only, a CD-ROM, or damaged without
// acceptance. A reading command only gets a warning for each damaged image and goes on.
int check_attached_images(const invocation& inv)
{
    for (const pc::attached_unit& unit : pc::attached_units()) {
        const pc::image_container& c = unit.container;
        if (c.read_only == pc::read_only_reason::macbinary_wrapped && inv.command->writes)
            return fail(macbinary_refusal(c.path));
        // A command that writes, on a disk that can't be written: said
        // before anything is tried, in place of what the volume's first
        // refused write would make of it.
        if (inv.command->writes && c.read_only == pc::read_only_reason::host)
            return fail(c.path + ": the volume is read-only (the image can't be written); nothing was written");
        if (inv.command->writes && unit.kind == pc::device_kind::cdrom)
            return fail(c.path + ": the volume is read-only (a CD-ROM); nothing was written");
        // An undamaged image, or one whose damage was accepted when it was attached, needs no
        // further word.
        if (!c.damaged || c.damage_accepted)
            continue;
        std::string what = c.path + ": the DiskCopy 4.2 image is damaged: its checksums don't match its contents (" +
                           checksum_details(c.image) + ")";
        if (inv.command->writes)
            return fail(what + "; nothing was written (--force-damaged writes to it and stores new checksums)");
        // Only reached by a command that reads; the loop goes on to the remaining units.
        report("warning: " + what + "; it is only read");
    }
    return exit_ok;
}

int run_unwrap(const invocation& inv)
{
    std::string error;
    // The image path is IMAGE and the first argument is OUT, since unwrap's row takes exactly one
    // argument. The platform call supplies the error text itself.
    if (!pc::unwrap_macbinary_image(inv.images.front().path, inv.args.front(), error))
        return fail(error);
    return exit_ok;
}

} // namespace cli
