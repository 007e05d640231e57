// The stand-in PC's ASPI manager: the character device "SCSIMGR$" whose
// IOCTL read gives the manager's far entry point, and the entry point that
// executes SCSI Request Blocks (DOS ASPI layout) for the targets of host
// adapter 0 (direct-access devices with 512-byte blocks).
#pragma once

#include <cstdint>

namespace pc {

// SCSI Request Block, the published DOS ASPI layout (little-endian where
// wider than a byte). Both the manager and its callers read it from here.
constexpr unsigned srb_size = 256;
namespace srb {
constexpr unsigned command = 0;
constexpr unsigned status = 1;
constexpr unsigned host_adapter = 2;
constexpr unsigned flags = 3;
constexpr unsigned header_size = 8;
// Host adapter inquiry.
constexpr unsigned adapter_count = 8;
constexpr unsigned adapter_scsi_id = 9;
constexpr unsigned manager_id = 10;   // 16 bytes
constexpr unsigned adapter_name = 26; // 16 bytes
constexpr unsigned inquiry_size = 58;
// Target requests.
constexpr unsigned target = 8;
constexpr unsigned lun = 9;
constexpr unsigned device_type = 10; // get device type
constexpr unsigned drive_flags = 10; // get disk information
constexpr unsigned int13_drive = 11;
constexpr unsigned target_request_size = 16;
// Execute SCSI I/O.
constexpr unsigned data_length = 10;  // 4 bytes
constexpr unsigned sense_length = 14;
constexpr unsigned data_pointer = 15; // far pointer, offset then segment
constexpr unsigned link_pointer = 19;
constexpr unsigned cdb_length = 23;
constexpr unsigned adapter_status = 24;
constexpr unsigned target_status = 25;
constexpr unsigned cdb = 64;
// Abort: the far pointer of the request to abort.
constexpr unsigned abort_pointer = 8;
} // namespace srb

// SRB command codes (offset 0).
namespace srb_command {
constexpr uint8_t inquiry = 0x00;
constexpr uint8_t get_device_type = 0x01;
constexpr uint8_t execute = 0x02;
constexpr uint8_t abort = 0x03;
constexpr uint8_t reset_device = 0x04;
constexpr uint8_t get_disk_info = 0x06;
} // namespace srb_command

// Execute request flags (offset 3): the data direction.
constexpr uint8_t srb_flag_data_in = 0x08;
constexpr uint8_t srb_flag_data_out = 0x10;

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
