// Register blocks handed to the stand-in PC's software interrupts, in the
// form real-mode C compilers used (union REGS / struct SREGS): 16-bit
// registers with byte halves and the carry flag.
#pragma once

#include <cstdint>

namespace pc {

struct word_registers {
    uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};

// x86 is little-endian: AL is the low byte of AX.
struct byte_registers {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};

union registers {
    word_registers x;
    byte_registers h;
};

struct segment_registers {
    uint16_t es, cs, ss, ds;
};

// Carry flag bit in `flags`, mirrored in `cflag` (nonzero when set).
constexpr uint16_t carry_flag = 0x0001;

} // namespace pc
