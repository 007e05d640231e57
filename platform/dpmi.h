// The stand-in PC's DOS Protected Mode Interface, as Windows provides it to
// a protected-mode program: selectors over conventional memory, the
// conventional-memory allocator (GlobalDosAlloc, GlobalDosFree) and int 31h
// functions 0200h/0201h (real-mode interrupt vectors), 0300h (simulate a
// real-mode interrupt) and 0301h (call a real-mode procedure with a far
// return frame).
//
// A selector names a block of the 1 MiB by its base and limit; a
// protected-mode program reaches memory only through selector:offset, and
// every access here is checked against the limit. The program's own data
// (the region static_data() hands out, its DGROUP) has a selector of its
// own, program_data_selector().
#pragma once

#include <cstdint>
#include <optional>

#include "platform/memory.h"
#include "platform/registers.h"

namespace pc {

constexpr uint8_t dpmi_interrupt = 0x31;

// The real-mode call structure of the DPMI specification (50 bytes): the
// eight 32-bit registers in PUSHAD order, then flags and the segment
// registers, IP, CS, SP and SS as 16-bit words.
namespace dpmi_regs {
constexpr unsigned edi = 0;
constexpr unsigned esi = 4;
constexpr unsigned ebp = 8;
constexpr unsigned reserved = 12;
constexpr unsigned ebx = 16;
constexpr unsigned edx = 20;
constexpr unsigned ecx = 24;
constexpr unsigned eax = 28;
constexpr unsigned flags = 32;
constexpr unsigned es = 34;
constexpr unsigned ds = 36;
constexpr unsigned fs = 38;
constexpr unsigned gs = 40;
constexpr unsigned ip = 42;
constexpr unsigned cs = 44;
constexpr unsigned sp = 46;
constexpr unsigned ss = 48;
constexpr unsigned size = 50;
} // namespace dpmi_regs

// int 31h functions (AX).
namespace dpmi_function {
constexpr uint16_t get_real_vector = 0x0200;
constexpr uint16_t set_real_vector = 0x0201;
constexpr uint16_t simulate_interrupt = 0x0300;
constexpr uint16_t call_far_return = 0x0301;
} // namespace dpmi_function

// DPMI 0.9 error codes (AX with the carry flag set).
namespace dpmi_error {
constexpr uint16_t unsupported_function = 0x8001;
constexpr uint16_t invalid_value = 0x8021;
constexpr uint16_t invalid_selector = 0x8022;
} // namespace dpmi_error

// The int 31h service (installed with the base services).
void dpmi_service(registers& r, segment_registers& s);

// GlobalDosAlloc: a block of `bytes` (1 to 65536) in conventional memory.
// The high word of the result is its real-mode segment, the low word a
// selector for it; 0 when there is no memory (or a size no selector can
// cover).
uint32_t global_dos_alloc(uint32_t bytes);
// GlobalDosFree: 0 when the block was released, else the selector back.
uint16_t global_dos_free(uint16_t selector);

// Host pointer to `length` bytes at selector:offset, or nullptr when the
// selector is not allocated or the range passes its limit.
uint8_t* selector_pointer(uint16_t selector, uint32_t offset, uint32_t length);
// Base (host pointer) and size in bytes of a selector's block.
struct selector_block {
    uint8_t* base = nullptr;
    uint32_t size = 0;
};
std::optional<selector_block> selector_info(uint16_t selector);

// The selector of the program's data region, and the offset in it of a
// host pointer there (nullopt outside the region).
uint16_t program_data_selector();
std::optional<uint16_t> program_data_offset(const void* p);

// The protected-mode stack a caller pushes words on before int 31h 0301h
// (which copies CX words from its top to the real-mode stack); the caller
// removes them afterwards, as the C calling convention does.
void push_protected_word(uint16_t word);
void pop_protected_words(unsigned count);
unsigned protected_stack_depth();

// Forgets every selector made by global_dos_alloc and empties the stack
// (power-on state; reset_memory calls it).
void reset_dpmi();
// Selectors allocated now (for tests).
unsigned dpmi_selector_count();

} // namespace pc
