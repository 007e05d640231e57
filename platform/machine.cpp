// Assembling the stand-in PC: attaching images to units, classifying bare
// paths, power-on, boot and reset.
#include "platform/machine.h"

#include <array>
#include <cstring>

#include "platform/apple_partition_map.h"
#include "platform/bios.h"
#include "platform/byte_order.h"
#include "platform/containers.h"
#include "platform/dos.h"
#include "platform/dos_critical.h"
#include "platform/dpmi.h"
#include "platform/faults.h"
#include "platform/host_devices.h"
#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "platform/machine_state.h"
#include "platform/power.h"
#include "platform/presented_disk.h"
#include "platform/video_text.h"

namespace pc {
namespace {

constexpr uint64_t iso_descriptor_offset = 32769; // "CD001" in the first volume descriptor (sector 16 of 2048)

bool read_prefix(block_device& d, uint64_t offset, std::span<uint8_t> out)
{
    if (offset > d.size_bytes() || out.size() > d.size_bytes() - offset)
        return false;
    return d.read(offset, out);
}

bool has_ddm(block_device& d)
{
    std::array<uint8_t, 2> sig{};
    return read_prefix(d, apple_disk::ddm::sbSig, sig) && get_be16(sig.data(), 0) == apple_disk::signature_ddm;
}

bool is_iso9660(block_device& d)
{
    std::array<uint8_t, 5> id{};
    return read_prefix(d, iso_descriptor_offset, id) && std::memcmp(id.data(), "CD001", 5) == 0;
}

bool is_bare_hfs(block_device& d)
{
    constexpr uint64_t mdb_offset = apple_disk::mdb_sector * 512;
    std::array<uint8_t, 2> sig{};
    return !has_ddm(d) && read_prefix(d, mdb_offset, sig) && get_be16(sig.data(), 0) == apple_disk::signature_hfs;
}

} // namespace

machine_state& machine()
{
    static machine_state m;
    return m;
}

chs_geometry hard_disk_geometry(uint64_t size_bytes)
{
    chs_geometry g;
    g.sectors = 63;
    uint64_t total = (size_bytes + 511) / 512;
    for (unsigned heads : {16u, 32u, 64u, 128u, 255u}) {
        uint64_t per_cylinder = uint64_t(heads) * g.sectors;
        uint64_t cylinders = (total + per_cylinder - 1) / per_cylinder;
        g.heads = heads;
        if (cylinders <= 1024) {
            g.cylinders = unsigned(cylinders == 0 ? 1 : cylinders);
            return g;
        }
    }
    // Larger than CHS can address: the BIOS reports the most it can, the
    // rest of the disk is out of reach of int 13h.
    g.cylinders = 1024;
    return g;
}

void install_base_services()
{
    install_dos_memory_functions();
    install_dos_file_functions();
    install_dos_system_functions();
    install_dos_directory_functions();
    install_service(dos_interrupt, dos_service);
    install_service(bios_disk_interrupt, bios_disk_service);
    // Windows' DPMI host; a DOS program never raises int 31h.
    install_service(dpmi_interrupt, dpmi_service);
    install_video_service();
    install_keyboard_service();
}

void power_on_once()
{
    // A plain flag rather than a guarded static: installing the services
    // comes back here through install_service().
    static bool powered = false;
    if (powered)
        return;
    powered = true;
    install_base_services();
}

bool classify_image(const std::string& path, device_kind& kind, std::string& error)
{
    auto file = open_image(path, true, error);
    if (!file)
        return false;
    auto d = open_containers(std::move(file), container_options{false, false}, error);
    if (!d)
        return false;
    // A DiskCopy image says it is a diskette: its file is larger than the
    // diskette by the header (and the tags).
    if (d->container().diskcopy)
        kind = d->size_bytes() <= diskette_bytes ? device_kind::floppy : device_kind::hard_disk;
    // An ISO 9660 image is a CD-ROM whatever its size; a small one would
    // otherwise pass for a diskette.
    else if (is_iso9660(*d))
        kind = device_kind::cdrom;
    else if (d->size_bytes() <= diskette_bytes && !has_ddm(*d))
        kind = device_kind::floppy;
    else
        kind = device_kind::hard_disk;
    return true;
}

bool attach_device(device_kind kind, std::unique_ptr<block_device> d, std::string& error)
{
    auto& m = machine();
    // A bare HFS volume on a device that is searched for partition maps
    // would never be found; put a map in front of it. Diskettes carry their
    // volume from sector 0.
    if (kind != device_kind::floppy && is_bare_hfs(*d))
        d = present_with_partition_map(std::move(d));
    switch (kind) {
    case device_kind::floppy:
        for (auto& slot : m.diskettes) {
            if (!slot.device) {
                slot.device = std::move(d);
                slot.geometry = {diskette_cylinders, diskette_heads, diskette_sectors};
                return true;
            }
        }
        error = "no free diskette drive (A: and B: are taken)";
        return false;
    case device_kind::hard_disk: {
        if (m.hard_disks.size() >= max_hard_disks) {
            error = "no free hard disk unit";
            return false;
        }
        bios_drive drive;
        drive.geometry = hard_disk_geometry(d->size_bytes());
        drive.device = std::move(d);
        m.hard_disks.push_back(std::move(drive));
        return true;
    }
    case device_kind::cdrom:
        for (unsigned letter = first_cdrom_letter; letter < m.cdroms.size(); ++letter) {
            if (!m.cdroms[letter]) {
                m.cdroms[letter] = std::move(d);
                return true;
            }
        }
        error = "no free CD-ROM drive letter";
        return false;
    case device_kind::scsi:
        for (auto& slot : m.scsi_targets) {
            if (!slot.device) {
                slot = scsi_target{};
                slot.device = std::move(d);
                return true;
            }
        }
        error = "no free SCSI target (0 to 7 are taken)";
        return false;
    }
    error = "unknown device kind";
    return false;
}

bool attach(device_kind kind, const std::string& path, std::string& error, const attach_options& options)
{
    power_on_once();
    // CD-ROMs are read-only media.
    auto file = open_device(path, kind, options.read_only || kind == device_kind::cdrom, error);
    if (!file)
        return false;
    auto d = open_containers(std::move(file), container_options{true, options.accept_damaged}, error);
    if (!d)
        return false;
    return attach_device(kind, std::move(d), error);
}

bool attach(device_kind kind, const std::string& path, std::string& error, bool read_only)
{
    return attach(kind, path, error, attach_options{read_only, false});
}

bool attach_auto(const std::string& path, std::string& error, const attach_options& options)
{
    device_kind kind;
    if (!classify_image(path, kind, error))
        return false;
    return attach(kind, path, error, options);
}

bool attach_auto(const std::string& path, std::string& error, bool read_only)
{
    return attach_auto(path, error, attach_options{read_only, false});
}

namespace {

// Unit numbers of the CD-ROM and SCSI units (see attached_unit).
constexpr unsigned cdrom_unit_base = 0x100;
constexpr unsigned scsi_unit_base = 0x200;
constexpr unsigned scsi_target_shift = 3;

attached_unit describe_unit(unsigned unit, device_kind kind, const block_device& d)
{
    return attached_unit{unit, kind, d.size_bytes(), d.container()};
}

// Calls `visit(unit, kind, device)` for every attached device.
template <typename Visit> void for_each_device(Visit visit)
{
    auto& m = machine();
    for (unsigned i = 0; i < m.diskettes.size(); ++i)
        if (m.diskettes[i].device)
            visit(i, device_kind::floppy, *m.diskettes[i].device);
    for (unsigned i = 0; i < m.hard_disks.size(); ++i)
        if (m.hard_disks[i].device)
            visit(0x80 + i, device_kind::hard_disk, *m.hard_disks[i].device);
    for (unsigned letter = 0; letter < m.cdroms.size(); ++letter)
        if (m.cdroms[letter])
            visit(cdrom_unit_base + letter, device_kind::cdrom, *m.cdroms[letter]);
    for (unsigned target = 0; target < m.scsi_targets.size(); ++target)
        if (m.scsi_targets[target].device)
            visit(scsi_unit_base + (target << scsi_target_shift), device_kind::scsi, *m.scsi_targets[target].device);
}

} // namespace

std::vector<attached_unit> attached_units()
{
    std::vector<attached_unit> units;
    for_each_device([&](unsigned unit, device_kind kind, block_device& d) {
        units.push_back(describe_unit(unit, kind, d));
    });
    return units;
}

std::optional<attached_unit> attached_unit_at(unsigned unit)
{
    std::optional<attached_unit> found;
    for_each_device([&](unsigned u, device_kind kind, block_device& d) {
        if (u == unit)
            found = describe_unit(u, kind, d);
    });
    return found;
}

bool flush_devices()
{
    bool ok = true;
    for_each_device([&](unsigned, device_kind, block_device& d) { ok = d.flush() && ok; });
    return ok;
}

void flush_devices_at_signal()
{
    for_each_device([](unsigned, device_kind, block_device& d) { d.flush_at_signal(); });
}

int attach_host_drives()
{
    int attached = 0;
    for (const auto& [path, kind] : host_drive_candidates()) {
        std::string error;
        if (attach(kind, path, error, false))
            ++attached;
    }
    return attached;
}

void detach_devices()
{
    auto& m = machine();
    for (auto& d : m.diskettes)
        d = bios_drive{};
    m.hard_disks.clear();
    for (auto& c : m.cdroms)
        c.reset();
    for (auto& t : m.scsi_targets)
        t = scsi_target{};
    m.last_bios_status = 0;
}

void warm_reset()
{
    power_on_once();
    // Take the ASPI manager down before the services go: its entry point
    // is a far routine that reset_services() forgets.
    install_aspi_manager(false);
    install_mscdex(false);
    detach_devices();
    reset_services();
    reset_dos_files();
    reset_dos_drives();
    install_base_services();
    clear_faults();
    set_request_logging(false);
    clear_request_log();
    set_vector(diskette_vector, default_diskette_table);
}

void reset_machine()
{
    warm_reset();
    reset_memory();
}

void boot()
{
    power_on_once();
    install_base_services();
    bool cdrom = false, scsi = false;
    for (const auto& c : machine().cdroms)
        cdrom = cdrom || c;
    for (const auto& t : machine().scsi_targets)
        scsi = scsi || t.device;
    install_mscdex(cdrom);
    install_aspi_manager(scsi);
    set_vector(diskette_vector, default_diskette_table);
}

} // namespace pc
