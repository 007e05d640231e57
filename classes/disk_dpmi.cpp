// disk in the Windows program: the program runs in protected mode, so every
// real-mode service (BIOS int 13h, MSCDEX int 2Fh, the int 1Eh vector, the
// ASPI manager's entry point) is reached through DPMI (int 31h), and every
// buffer such a service touches is a conventional-memory block from
// GlobalDosAlloc, kept in the 25-entry table `dos_buffers`. The requests
// themselves are built by the same code as in the real-mode programs.
#include "classes/disk.h"

#include "platform/bios.h"
#include "platform/dpmi.h"
#include "platform/interrupts.h"

namespace {

void put_le32(unsigned char* p, unsigned offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[offset + i] = uint8_t(v >> (8 * i));
}
void put_le16(unsigned char* p, unsigned offset, uint16_t v)
{
    p[offset] = uint8_t(v);
    p[offset + 1] = uint8_t(v >> 8);
}
uint16_t get_le16(const unsigned char* p, unsigned offset) { return uint16_t(p[offset] | (p[offset + 1] << 8)); }

} // namespace

// Set up on first use, like the other static members (disk.cpp).
unsigned char* disk::DPMI_regs;

namespace {

// Issues int 31h function `function` with ES:DI at the call structure.
pc::registers dpmi_request(uint16_t function, unsigned char* structure, uint8_t bl, uint16_t cx)
{
    pc::registers r{};
    pc::segment_registers s{};
    r.x.ax = function;
    r.h.bl = bl;
    r.h.bh = 0;
    r.x.cx = cx;
    if (structure) {
        s.es = pc::program_data_selector();
        r.x.di = pc::program_data_offset(structure).value_or(0);
    }
    pc::int86x(pc::dpmi_interrupt, r, r, s);
    return r;
}

} // namespace

void disk::dpmi_call(unsigned interrupt)
{
    if (!DPMI_regs && !(DPMI_regs = pc::static_data(pc::dpmi_regs::size))) {
        regs.x.cflag = 1;
        return;
    }
    unsigned char* st = DPMI_regs;
    zero(st, pc::dpmi_regs::size);
    put_le32(st, pc::dpmi_regs::eax, regs.x.ax);
    put_le32(st, pc::dpmi_regs::ebx, regs.x.bx);
    put_le32(st, pc::dpmi_regs::ecx, regs.x.cx);
    put_le32(st, pc::dpmi_regs::edx, regs.x.dx);
    put_le32(st, pc::dpmi_regs::esi, regs.x.si);
    put_le32(st, pc::dpmi_regs::edi, regs.x.di);
    put_le16(st, pc::dpmi_regs::es, sregs.es);
    // SS:SP 0:0: the host supplies the real-mode stack.
    dpmi_request(pc::dpmi_function::simulate_interrupt, st, uint8_t(interrupt), 0);
    uint16_t flags = get_le16(st, pc::dpmi_regs::flags);
    regs.x.cflag = (flags & pc::carry_flag) ? 1 : 0;
    regs.x.flags = flags;
    regs.x.ax = get_le16(st, pc::dpmi_regs::eax);
    regs.x.bx = get_le16(st, pc::dpmi_regs::ebx);
    regs.x.cx = get_le16(st, pc::dpmi_regs::ecx);
    regs.x.dx = get_le16(st, pc::dpmi_regs::edx);
    sregs.es = get_le16(st, pc::dpmi_regs::es);
}

void disk::real_mode_interrupt(uint8_t n) { dpmi_call(n); }

bool disk::real_mode_call(pc::far_ptr entry, pc::far_ptr argument)
{
    if (!DPMI_regs && !(DPMI_regs = pc::static_data(pc::dpmi_regs::size)))
        return false;
    unsigned char* st = DPMI_regs;
    zero(st, pc::dpmi_regs::size);
    put_le16(st, pc::dpmi_regs::ip, entry.offset);
    put_le16(st, pc::dpmi_regs::cs, entry.segment);
    // The far pointer argument: segment pushed first, so the offset is on
    // top, as a C caller leaves it; two words go to the real-mode stack.
    pc::push_protected_word(argument.segment);
    pc::push_protected_word(argument.offset);
    pc::registers r = dpmi_request(pc::dpmi_function::call_far_return, st, 0, 2);
    pc::pop_protected_words(2);
    return r.x.cflag == 0;
}

std::optional<pc::far_ptr> disk::real_address(const unsigned char* p) const
{
    if (!p)
        return std::nullopt;
    for (const dos_buffer& entry : dos_buffers) {
        if (entry.real_segment == 0)
            continue;
        auto block = pc::selector_info(entry.pm_selector);
        if (block && p >= block->base && p < block->base + block->size)
            return pc::far_ptr{uint16_t(p - block->base), entry.real_segment};
    }
    return std::nullopt;
}

pc::far_ptr disk::get_real_vector(uint8_t n)
{
    pc::registers r = dpmi_request(pc::dpmi_function::get_real_vector, nullptr, n, 0);
    return pc::far_ptr{r.x.dx, r.x.cx};
}

void disk::set_real_vector(uint8_t n, pc::far_ptr value)
{
    pc::registers r{};
    pc::segment_registers s{};
    r.x.ax = pc::dpmi_function::set_real_vector;
    r.h.bl = n;
    r.x.cx = value.segment;
    r.x.dx = value.offset;
    pc::int86x(pc::dpmi_interrupt, r, r, s);
}

// The program's own data can't be handed to the BIOS: the table for this
// drive type is copied into a conventional-memory block for the format.
unsigned char* disk::diskette_table_for_bios(unsigned type)
{
    unsigned char* copy = get_buffer(pc::diskette_table::size);
    if (copy)
        bmove(copy, drive_parms + (type - 1) * pc::diskette_table::size, int(pc::diskette_table::size));
    return copy;
}

void disk::release_diskette_table(unsigned char* table) { free_buffer(table); }

unsigned char* disk::get_buffer(unsigned long size)
{
    // GlobalDosAlloc's block is reached through one selector, which covers
    // at most 64 KiB: a larger request is refused rather than cut to its
    // low 16 bits (which would hand out a block smaller than asked for).
    if (size == 0 || size > 0x10000ul)
        return nullptr;
    uint32_t block = pc::global_dos_alloc(uint32_t(size));
    if (block == 0)
        return nullptr;
    uint16_t segment = uint16_t(block >> 16);
    uint16_t selector = uint16_t(block);
    for (dos_buffer& entry : dos_buffers) {
        if (entry.real_segment == 0) {
            entry.real_segment = segment;
            entry.pm_selector = selector;
            return pc::selector_pointer(selector, 0, uint32_t(size));
        }
    }
    // Every entry is taken: give the block back rather than lose it.
    pc::global_dos_free(selector);
    return nullptr;
}

void disk::free_buffer(unsigned char* buffer)
{
    if (!buffer)
        return;
    for (dos_buffer& entry : dos_buffers) {
        if (entry.real_segment == 0)
            continue;
        auto block = pc::selector_info(entry.pm_selector);
        if (block && block->base == buffer) {
            uint16_t selector = entry.pm_selector;
            entry.real_segment = 0;
            entry.pm_selector = 0;
            pc::global_dos_free(selector);
            return;
        }
    }
}
