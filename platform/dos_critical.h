// The DOS critical-error path (int 24h) of the stand-in DOS, and the DOS
// directory functions the text program needs: find first / find next with
// the disk transfer area, make directory and rename.
//
// When a host device fails under a DOS call (an I/O error), DOS calls the
// handler that int 24h points at, as a far routine (the program installs
// it with int 21h AH=25h at an address from pc::register_far_routine). The
// routine's argument points at a critical-error frame in conventional
// memory:
//   offset 0, word: AX of the error: AL the drive (0 = A:), AH bit 0 set
//                   for a write, bits 1-2 the disk area (2 = files), bit 7
//                   clear (a disk, not a character device);
//   offset 2, word: DI of the error: the error code in its low byte
//                   (0Ah write fault, 0Bh read fault, 0Ch general failure);
// and the handler stores its action in the byte at offset 0 (AL): 0 ignore,
// 1 retry, 2 abort, 3 fail. With no handler installed (a vector that is no
// registered routine) the stand-in answers Fail, as if the user had typed F.
// After Fail (or Abort, which the stand-in can't carry out) the DOS call
// returns the carry flag set.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

namespace critical_action {
constexpr uint8_t ignore = 0;
constexpr uint8_t retry = 1;
constexpr uint8_t abort = 2;
constexpr uint8_t fail = 3;
} // namespace critical_action

namespace critical_error_code {
constexpr uint8_t write_fault = 0x0A;
constexpr uint8_t read_fault = 0x0B;
constexpr uint8_t general_failure = 0x0C;
} // namespace critical_error_code

constexpr unsigned critical_frame_ax = 0;
constexpr unsigned critical_frame_di = 2;
constexpr unsigned critical_frame_size = 4;

// Raises int 24h for a failure on `drive` and returns the handler's action.
uint8_t raise_critical_error(unsigned drive, bool write, uint8_t error_code);

// Test hook: host paths at or below `host_path` fail with an I/O error when
// DOS lists or creates them (empty removes it).
void set_dos_host_fault(const std::string& host_path);
bool dos_host_fault_at(const std::string& host_path);

// Installs find first (4Eh), find next (4Fh), set and get the disk transfer
// area (1Ah, 2Fh), make directory (39h) and rename (56h).
void install_dos_directory_functions();

} // namespace pc
