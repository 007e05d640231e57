// What is attached to the stand-in PC, shared by its services (BIOS disk,
// MSCDEX, ASPI) and the attach/boot functions. Internal to platform/.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/block_device.h"
#include "platform/registers.h"

namespace pc {

struct chs_geometry {
    unsigned cylinders = 0;
    unsigned heads = 0;
    unsigned sectors = 0;
};

struct bios_drive {
    std::unique_ptr<block_device> device;
    chs_geometry geometry;
};

constexpr unsigned max_diskette_drives = 2;
constexpr unsigned max_hard_disks = 128; // 80h to FFh
constexpr unsigned first_cdrom_letter = 3; // D:
constexpr unsigned max_scsi_targets = 8;

struct scsi_target {
    std::unique_ptr<block_device> device;
    uint8_t device_type = 0x00; // direct-access
    uint8_t drive_flags = 0x00; // not under int 13h control
};

struct machine_state {
    std::array<bios_drive, max_diskette_drives> diskettes;
    std::vector<bios_drive> hard_disks;
    std::array<std::unique_ptr<block_device>, 26> cdroms; // by drive letter, 0 = A:
    std::array<scsi_target, max_scsi_targets> scsi_targets; // host adapter 0
    uint8_t last_bios_status = 0;
};

machine_state& machine();

// Geometry the BIOS reports for a hard disk of `size_bytes`: 63 sectors per
// track and the fewest heads (16, 32, 64, 128, 255) that keep the cylinders
// within 1024; the cylinders cover the whole image where that is possible.
chs_geometry hard_disk_geometry(uint64_t size_bytes);

// Services (installed by power-on and boot).
void bios_disk_service(registers& r, segment_registers& s);
void mscdex_service(registers& r, segment_registers& s);
// Installs or removes the MSCDEX and ASPI manager services according to
// what is attached.
void install_mscdex(bool present);
void install_aspi_manager(bool present);

// Installs the services every PC has from power-on: DOS (int 21h) and the
// BIOS disk (int 13h), video (int 10h) and keyboard (int 16h) services. So
// a program's screen can set its text mode from a static object's
// constructor, before main: the first interrupt powers the machine on.
void install_base_services();

} // namespace pc
