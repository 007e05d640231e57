// The stand-in PC's DOS (int 21h): a table of per-function handlers
// (memory, files and devices, vectors, drives and directories). Other parts
// of the platform add functions with set_dos_function().
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/interrupts.h"

namespace pc {

constexpr uint8_t dos_interrupt = 0x21;

// int 21h functions (AH on entry), as the handlers are installed and as
// programs call them (MS-DOS Programmer's Reference).
namespace dos_function {
constexpr uint8_t select_drive = 0x0E;
constexpr uint8_t get_drive = 0x19;
constexpr uint8_t set_dta = 0x1A;
constexpr uint8_t set_vector = 0x25;
constexpr uint8_t get_dta = 0x2F;
constexpr uint8_t get_vector = 0x35;
constexpr uint8_t make_directory = 0x39;
constexpr uint8_t remove_directory = 0x3A;
constexpr uint8_t change_directory = 0x3B;
constexpr uint8_t create_file = 0x3C;
constexpr uint8_t open_file = 0x3D;
constexpr uint8_t close_file = 0x3E;
constexpr uint8_t read_file = 0x3F;
constexpr uint8_t write_file = 0x40;
constexpr uint8_t delete_file = 0x41;
constexpr uint8_t seek_file = 0x42;
constexpr uint8_t ioctl = 0x44;
constexpr uint8_t get_current_directory = 0x47;
constexpr uint8_t allocate = 0x48;
constexpr uint8_t free_block = 0x49;
constexpr uint8_t resize_block = 0x4A;
constexpr uint8_t find_first = 0x4E;
constexpr uint8_t find_next = 0x4F;
constexpr uint8_t rename_entry = 0x56;
constexpr uint8_t create_temporary_file = 0x5A;
constexpr uint8_t create_new_file = 0x5B;
} // namespace dos_function

// Sub-functions in AL: open (3Dh) for reading, IOCTL (44h) read control
// data from a character device.
constexpr uint8_t dos_open_read_only = 0x00;
constexpr uint8_t dos_ioctl_read_control = 0x02;

// DOS error codes (AX with the carry flag set).
namespace dos_error {
constexpr uint16_t invalid_function = 0x01;
constexpr uint16_t file_not_found = 0x02;
constexpr uint16_t path_not_found = 0x03;
constexpr uint16_t too_many_open_files = 0x04;
constexpr uint16_t access_denied = 0x05;
constexpr uint16_t invalid_handle = 0x06;
constexpr uint16_t memory_blocks_destroyed = 0x07;
constexpr uint16_t insufficient_memory = 0x08;
constexpr uint16_t invalid_memory_block = 0x09;
constexpr uint16_t invalid_access_code = 0x0C;
constexpr uint16_t invalid_data = 0x0D;
constexpr uint16_t invalid_drive = 0x0F;
constexpr uint16_t current_directory = 0x10;
constexpr uint16_t no_more_files = 0x12;
constexpr uint16_t seek_error = 0x19;
constexpr uint16_t file_exists = 0x50;
} // namespace dos_error

// Installs (or with an empty function removes) the handler of int 21h
// function AH = `function`. A function without a handler answers with the
// carry flag set and AX = 1 (invalid function).
void set_dos_function(uint8_t function, service handler);

// The int 21h service itself (what install_base_services puts on int 21h).
void dos_service(registers& r, segment_registers& s);

// Helpers for handlers.
inline void dos_fail(registers& r, uint16_t error)
{
    r.x.ax = error;
    r.x.cflag = 1;
}
inline void dos_ok(registers& r) { r.x.cflag = 0; }
// The longest path the services take, without its terminating zero. Not
// the 128 bytes of MS-DOS, nor the 260 of MAX_PATH that long-name DOS
// services allow: our drives are host directories, whose paths run longer,
// and a Windows path of MAX_PATH UTF-16 units is up to 780 bytes of UTF-8.
constexpr std::size_t max_dos_path_length = 1023;
// A disk transfer area that holds any name find first / find next give:
// the 1Eh bytes before the name, 255 name bytes and the zero.
constexpr std::size_t long_dta_size = 0x1E + 256;
// Reads an ASCIIZ string of at most `max` characters at segment:offset;
// false when it leaves memory or has no terminator within `max`.
bool read_asciiz(uint16_t segment, uint16_t offset, std::string& out, std::size_t max = max_dos_path_length);

// ---- Memory arena (functions 48h, 49h, 4Ah) ----
// Empties the arena (power-on state).
void reset_dos_arena();
// Blocks allocated now (for tests).
unsigned dos_arena_block_count();

// ---- Drives and paths ----
// Drive letters name host directories: C: is the host root unless mapped
// otherwise, and the current directory starts as the host's working
// directory in C:\... form.
// Maps drive `letter` (A-Z) to host directory `host_dir` (UTF-8).
bool map_dos_drive(char letter, const std::string& host_dir);
// Forgets all mappings, puts back C: = host root and the default directory.
void reset_dos_drives();
// Turns a DOS path (absolute or relative to the current drive and
// directory) into a host path. Components are matched to existing host
// entries without regard to case. false with a DOS error code when the
// drive is not mapped or the path is malformed.
bool dos_to_host_path(const std::string& dos_path, std::filesystem::path& host_path, uint16_t& error);
// The current drive (0 = A:) and the current directory of a drive (without
// drive letter and leading backslash, as function 47h gives it).
unsigned dos_current_drive();
std::string dos_current_directory(unsigned drive);

// ---- Files and character devices (3Ch to 44h) ----
// A character device that open (3Dh) finds by name, e.g. "SCSIMGR$". The
// IOCTL read (4402h) copies up to CX bytes of `control_data`.
struct dos_char_device {
    std::string name;
    std::function<std::string()> control_data;
};
void add_dos_char_device(dos_char_device device);
void remove_dos_char_device(const std::string& name);
// Closes every open handle (except the standard ones) and removes devices.
void reset_dos_files();
// Files keep what is written to them in their host streams' buffers; this
// writes every open file's pending bytes to the host.
void flush_dos_files();
unsigned dos_open_handle_count();

// Installs the DOS function table.
void install_dos_memory_functions();
void install_dos_file_functions();
void install_dos_system_functions();

} // namespace pc
