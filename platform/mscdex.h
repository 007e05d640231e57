// MSCDEX constants (Microsoft CD-ROM Extensions 2.x, int 2Fh AH=15h).
#pragma once

#include <cstdint>

namespace pc {

// BX after AX=150Bh when MSCDEX is installed.
constexpr uint16_t mscdex_signature = 0xADAD;

// Error codes in AL with the carry flag set, in the numbering of DOS
// extended errors as MSCDEX returns them (15 invalid drive, 21 not ready).
namespace mscdex_error {
constexpr uint8_t invalid_function = 0x01;
constexpr uint8_t invalid_drive = 0x0F;
constexpr uint8_t not_ready = 0x15;
constexpr uint8_t sector_not_found = 0x1B;
constexpr uint8_t read_fault = 0x1E;
constexpr uint8_t general_failure = 0x1F;
} // namespace mscdex_error

} // namespace pc
