// Constants of the stand-in PC's BIOS: status codes of the disk service
// (int 13h, AH on return), the ROM addresses programs may see, and the
// default diskette parameter table.
#pragma once

#include <cstdint>

#include "platform/memory.h"
#include "platform/registers.h"

namespace pc {

// Status codes the BIOS disk service leaves in AH (IBM PC/AT Technical
// Reference, "Diskette and fixed disk BIOS").
namespace bios_status {
constexpr uint8_t ok = 0x00;
constexpr uint8_t bad_command = 0x01;
constexpr uint8_t address_mark_not_found = 0x02;
constexpr uint8_t write_protected = 0x03;
constexpr uint8_t sector_not_found = 0x04;
constexpr uint8_t diskette_changed = 0x06;
constexpr uint8_t dma_overrun = 0x08;
constexpr uint8_t dma_boundary = 0x09;
constexpr uint8_t media_type_not_found = 0x0C;
constexpr uint8_t crc_error = 0x10;
constexpr uint8_t controller_failure = 0x20;
constexpr uint8_t seek_failure = 0x40;
constexpr uint8_t not_ready = 0x80; // time-out: no diskette, drive not ready
} // namespace bios_status

constexpr uint8_t bios_disk_interrupt = 0x13;

// int 13h functions (AH on entry).
namespace bios_function {
constexpr uint8_t reset = 0x00;
constexpr uint8_t get_status = 0x01;
constexpr uint8_t read = 0x02;
constexpr uint8_t write = 0x03;
constexpr uint8_t verify = 0x04;
constexpr uint8_t format_track = 0x05;
constexpr uint8_t get_parameters = 0x08;
constexpr uint8_t get_disk_type = 0x15;
constexpr uint8_t change_status = 0x16;
constexpr uint8_t set_disk_type = 0x17;
constexpr uint8_t set_media_type = 0x18;
} // namespace bios_function

// Layout of a diskette parameter table (the table int 1Eh points at).
namespace diskette_table {
constexpr unsigned size = 11;
constexpr unsigned specify_1 = 0;
constexpr unsigned specify_2 = 1;
constexpr unsigned motor_off = 2;
constexpr unsigned size_code = 3;
constexpr unsigned sectors_per_track = 4;
constexpr unsigned gap_length = 5;
constexpr unsigned data_length = 6;
constexpr unsigned format_gap = 7;
constexpr unsigned fill_byte = 8;
constexpr unsigned head_settle = 9;
constexpr unsigned motor_start = 10;
} // namespace diskette_table

// The PC/AT BIOS keeps its default diskette parameter table at F000:EFC7;
// here it holds the 1.44 MB values.
constexpr far_ptr default_diskette_table{0xEFC7, bios_rom_segment};
// Where unused vectors point: the IBM BIOS's dummy interrupt handler (IRET).
constexpr far_ptr dummy_interrupt_handler{0xFF53, bios_rom_segment};

constexpr uint8_t diskette_vector = 0x1E;

// A 1.44 MB 3.5-inch drive, the only diskette drive this PC has.
constexpr uint8_t diskette_drive_type = 4;
constexpr unsigned diskette_cylinders = 80;
constexpr unsigned diskette_heads = 2;
constexpr unsigned diskette_sectors = 18;
constexpr uint64_t diskette_bytes = uint64_t(diskette_cylinders) * diskette_heads * diskette_sectors * 512;

// The BIOS disk service itself (what int 13h runs), for tests that put a
// service of their own in front of it.
void bios_disk_service(registers& r, segment_registers& s);

} // namespace pc
