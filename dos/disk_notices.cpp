// What the program tells the user about disks that are only read because
// of what holds them: a disk image wrapped in MacBinary II (read from its
// data fork, never written in place) and a DiskCopy 4.2 image whose
// checksums were wrong when it was attached. The BIOS only says "write
// protected" (03h); the platform tells why, and the words are made here.
#include <string>

#include "classes/display.h"
#include "dos/mac_read.h"
#include "platform/machine.h"

namespace {

constexpr unsigned char message_colour = 7;
// What of a file name fits a message line beside the other words.
constexpr std::size_t shown_name_length = 24;

// The image file's own name (no folders), in characters the screen shows
// as they are, cut to fit.
std::string shown_name(const std::string& path)
{
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    if (name.size() > shown_name_length)
        name = name.substr(0, shown_name_length - 3) + "...";
    return name.empty() ? "IMAGE" : name;
}

// The name to unwrap into: the wrapped file's name without ".bin", or with
// ".img" after it.
std::string unwrapped_name(const std::string& name)
{
    const std::string suffix = ".bin";
    if (name.size() > suffix.size()) {
        std::string tail = name.substr(name.size() - suffix.size());
        for (char& c : tail)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == suffix)
            return name.substr(0, name.size() - suffix.size());
    }
    return name + ".img";
}

} // namespace

bool refuse_change_to(unsigned unit, const char* action)
{
    auto attached = pc::attached_unit_at(unit);
    if (!attached)
        return false;
    const pc::image_container& c = attached->container;
    // An image or device the host won't let us write, one attached
    // read-only, and a CD-ROM: the change is refused before it is tried, in
    // the words of the command.
    bool read_only = c.read_only == pc::read_only_reason::host || c.read_only == pc::read_only_reason::requested ||
                     attached->kind == pc::device_kind::cdrom;
    if (action && read_only) {
        status((std::string(action) + " failed: the volume is read-only!").c_str());
        return true;
    }
    std::string message;
    if (c.read_only == pc::read_only_reason::macbinary_wrapped) {
        std::string name = shown_name(c.path);
        message = "This disk is a disk image wrapped in a MacBinary II\n"
                  "file, which Tarvex only reads. To change the disk,\n"
                  "unwrap the image first:\n\n"
                  "  tarvex-cli unwrap " + name + " " + unwrapped_name(name) + "\n\n"
                  "then start Tarvex on the unwrapped image.";
    } else if (c.read_only == pc::read_only_reason::damaged) {
        message = "This DiskCopy image is damaged: its checksums do not\n"
                  "match its contents, so Tarvex only reads it. To change\n"
                  "it all the same (new checksums are written), start\n"
                  "Tarvex with --force-damaged.";
    } else {
        return false;
    }
    screen.set_color(message_colour);
    screen.alert_box(message.c_str());
    return true;
}

std::string read_only_note(unsigned unit)
{
    auto attached = pc::attached_unit_at(unit);
    if (!attached)
        return "";
    if (attached->container.read_only == pc::read_only_reason::macbinary_wrapped)
        return "Read only: a disk image wrapped in MacBinary II.";
    if (attached->container.read_only == pc::read_only_reason::damaged)
        return "Read only: a damaged DiskCopy image (wrong checksums).";
    return "";
}

std::string damaged_images_note()
{
    for (const pc::attached_unit& u : pc::attached_units())
        if (u.container.read_only == pc::read_only_reason::damaged)
            return shown_name(u.container.path) + " is a damaged DiskCopy image: it is only read.";
    return "";
}
