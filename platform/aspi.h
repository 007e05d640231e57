// The stand-in PC's ASPI manager: the character device "SCSIMGR$" whose
// IOCTL read gives the manager's far entry point, and the entry point that
// executes SCSI Request Blocks (DOS ASPI layout) for the targets of host
// adapter 0 (direct-access devices with 512-byte blocks).
#pragma once

#include <cstdint>

namespace pc {

// SRB status byte (offset 1).
namespace srb_status {
constexpr uint8_t pending = 0x00;
constexpr uint8_t completed = 0x01;
constexpr uint8_t aborted = 0x02;
constexpr uint8_t error = 0x04;
constexpr uint8_t invalid_request = 0x80;
constexpr uint8_t invalid_host_adapter = 0x81;
constexpr uint8_t no_device = 0x82;
} // namespace srb_status

// Test knobs for an attached target: the device type that "get device type"
// answers (00h direct-access, 05h CD-ROM, 07h optical) and the drive flags of
// "get disk information" (bits 0-1: 01b or 10b when the BIOS serves the disk
// through int 13h). false when nothing is attached there.
bool set_scsi_device_type(unsigned target, uint8_t type);
bool set_scsi_drive_flags(unsigned target, uint8_t flags);

} // namespace pc
