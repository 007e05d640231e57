// The stand-in PC's conventional memory: 1 MiB addressed as segment:offset.
//
// Everything a PC service reads or writes through a far pointer (ES:BX, DS:DX,
// an SRB's data pointer, the interrupt vector table) lives here. Layout:
//   0000:0000 - 0000:03FF  interrupt vector table (256 far pointers)
//   0040:0000 - 0040:00FF  BIOS data area (unused but reserved)
//   0060:0000 - 0FFF:000F  program data: fixed objects the program keeps for
//                          its whole run (static_data), like a DGROUP
//   1000:0000 - 9FFF:000F  DOS memory arena (int 21h AH=48h/49h)
//   F000:0000 - F000:FFFF  BIOS ROM area (default diskette parameter table)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pc {

constexpr uint32_t memory_size = 0x100000;

struct far_ptr {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend bool operator==(const far_ptr&, const far_ptr&) = default;
};

constexpr uint32_t linear_address(uint16_t segment, uint16_t offset)
{
    return (uint32_t(segment) << 4) + offset;
}
constexpr uint32_t linear_address(far_ptr p) { return linear_address(p.segment, p.offset); }

// Segment boundaries of the regions above.
constexpr uint16_t static_data_first_segment = 0x0060;
constexpr uint16_t static_data_end_segment = 0x1000;
constexpr uint16_t dos_arena_first_segment = 0x1000;
constexpr uint16_t dos_arena_end_segment = 0xA000;
constexpr uint16_t bios_rom_segment = 0xF000;

// Base of the whole 1 MiB.
uint8_t* memory_base();

// Host pointer to `length` bytes at segment:offset, or nullptr when the range
// leaves the 1 MiB (a service then fails instead of touching host memory).
uint8_t* real_pointer(uint16_t segment, uint16_t offset, uint32_t length);
inline uint8_t* real_pointer(far_ptr p, uint32_t length) { return real_pointer(p.segment, p.offset, length); }

// The far pointer that addresses host pointer `p`, normalised so the offset is
// below 16 (room for a 64 KiB transfer in the segment); nullopt when `p` is not
// inside conventional memory.
std::optional<far_ptr> far_pointer(const void* p);

// True when [p, p + length) lies inside conventional memory.
bool in_conventional_memory(const void* p, std::size_t length);

// Little-endian word and far-pointer access by linear address (the IVT and
// SRB fields are little-endian, as on the PC).
uint16_t peek_word(uint32_t linear);
void poke_word(uint32_t linear, uint16_t value);
far_ptr peek_far(uint32_t linear);
void poke_far(uint32_t linear, far_ptr value);

// Interrupt vector n.
far_ptr get_vector(uint8_t n);
void set_vector(uint8_t n, far_ptr value);

// Fixed storage in the program data region, zero-filled, for objects a
// program keeps at a far address for its whole run (the diskette parameter
// tables, the ASPI entry point, the MacBinary header). Never freed; nullptr
// when the region is exhausted.
uint8_t* static_data(std::size_t size);

// Puts memory back to its power-on state: zeroed, default vectors, empty
// program data, empty DOS arena. Tests call it between cases.
void reset_memory();

} // namespace pc
