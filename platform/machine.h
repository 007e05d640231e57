// Assembling the stand-in PC: which devices sit behind which units, and the
// services that serve them. Programs call these in main, before their first
// use of the engine's global object (the engine itself only raises
// interrupts, and looks for the ASPI manager at its first set_unit or
// get_devices).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image_container.h"

namespace pc {

enum class device_kind { floppy, hard_disk, cdrom, scsi };

// What a bare image path is, judged by the disk it holds (see
// containers.h: the data fork of a MacBinary II file, the sectors of a
// DiskCopy 4.2 image): a DiskCopy image of at most 1,474,560 bytes of
// sectors -> diskette, whatever the file's size; ISO 9660 (CD001 at byte
// 32769) -> CD-ROM; at most 1,474,560 bytes and no Driver Descriptor Map in
// sector 0 -> diskette; anything else -> hard disk. false with `error` when
// unreadable.
bool classify_image(const std::string& path, device_kind& kind, std::string& error);

struct attach_options {
    bool read_only = false;
    // Write to a DiskCopy 4.2 image even though its checksums were wrong
    // when attached (otherwise it is attached read-only).
    bool accept_damaged = false;
};

// Attaches a device of the given kind to the next free unit of that kind:
// diskettes A:, B:; hard disks 80h, 81h, ...; CD-ROMs from D:; SCSI targets
// 0 to 7 of host adapter 0. The unit gets the disk the file holds (a
// MacBinary-wrapped image read-only, a DiskCopy image through its back
// end). A hard disk, CD-ROM or SCSI image that holds a bare HFS volume (no
// Driver Descriptor Map, "BD" at byte 1024) is presented with a synthesized
// map in front of it. false with `error` on failure.
bool attach(device_kind kind, const std::string& path, std::string& error, const attach_options& options);
bool attach(device_kind kind, const std::string& path, std::string& error, bool read_only = false);
bool attach_auto(const std::string& path, std::string& error, const attach_options& options);
bool attach_auto(const std::string& path, std::string& error, bool read_only = false);

// What is attached, by the unit numbers programs use for the services:
// the BIOS drive number (00h, 01h diskettes; 80h and up hard disks), 100h +
// the CD-ROM drive letter (A: = 100h), 200h + host adapter + 8 x target for
// SCSI.
struct attached_unit {
    unsigned unit = 0;
    device_kind kind = device_kind::floppy;
    uint64_t size_bytes = 0;
    image_container container;
};
std::vector<attached_unit> attached_units();
std::optional<attached_unit> attached_unit_at(unsigned unit);

// Flushes every attached device, bringing DiskCopy 4.2 checksums up to
// date; false when one of them failed. Detaching (reset, the end of the
// program) does the same.
bool flush_devices();
// The same from a signal handler that ends the program: each back end does
// what is safe there (a DiskCopy image is finished unless the signal came
// in the middle of one of its requests).
void flush_devices_at_signal();

// The host's own drives that exist and can be opened (Linux: /dev/fd0,
// /dev/fd1 as diskettes, /dev/sr0 as CD-ROM). Returns how many were attached.
int attach_host_drives();

// Detaches every device: each back end writes out what it keeps, closes its
// file or device and gives back its lock (host_lock.h). The services stay;
// they find no units until devices are attached again.
void detach_devices();

// Detaches everything and returns the machine to power-on state (memory,
// services, request log, injected faults). Wiping memory also drops what
// live objects keep there (the engine's buffers and diskette tables), so
// use it only where no engine object exists; warm_reset() otherwise.
void reset_machine();

// The same without touching conventional memory: the DOS arena and the
// program's fixed data stay, so objects that hold buffers there (the
// engine's global object) stay valid. Removes DOS drive mappings and open
// DOS files, puts int 1Eh back at the ROM table. Tests use it between cases.
void warm_reset();

// Installs the services over what is attached: BIOS disk (int 13h), DOS
// (int 21h), MSCDEX (int 2Fh) when a CD-ROM is attached, the ASPI manager
// "SCSIMGR$" when a SCSI target is attached, and the int 1Eh diskette
// parameter table. Call after attaching and before the engine runs.
void boot();

// ---- The programs' device options (device_options.cpp) ----
// Every program reads its devices with these, so that a device is named the
// same way on every command line: --floppy PATH, --disk PATH, --cdrom PATH,
// --scsi PATH, --drive X=DIR (DOS drive letter over a host directory),
// --force-damaged (write to damaged DiskCopy images; it counts for every
// device, wherever it stands), and bare image paths, classified as
// classify_image() says.

// The kind a device option names ("--floppy", "--disk", "--cdrom",
// "--scsi"); nullopt for any other word.
std::optional<device_kind> device_kind_option(std::string_view word);

// A device named on a command line: a path and, when an option named it,
// its kind (otherwise the path is classified).
struct named_device {
    std::string path;
    std::optional<device_kind> kind;
};

// Attaches one named device (attach() or attach_auto()); false with `error`.
bool attach_named(const named_device& device, std::string& error, const attach_options& options);
bool attach_named(const named_device& device, std::string& error, bool read_only = false);

// Reads the device options from `args` (the arguments after the program's
// name, UTF-8), attaching each device as it is named; when no device was
// named at all, attaches the host drives; then boots. Arguments it does not
// know are left in `rest`, in order. false with `error` on a bad option or a
// device that can't be opened; what was attached before it stays attached.
bool parse_device_arguments(const std::vector<std::string>& args, std::vector<std::string>& rest,
                            std::string& error);
// The same over main's argc and argv (argv[0] is the program's name).
bool parse_device_arguments(int argc, char** argv, std::vector<std::string>& rest, std::string& error);
// The same with the attach options every device starts from (a program
// that mounts read-only attaches every device read-only).
bool parse_device_arguments(const std::vector<std::string>& args, std::vector<std::string>& rest,
                            std::string& error, const attach_options& base);

} // namespace pc
