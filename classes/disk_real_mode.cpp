// disk: how requests reach the PC's services in a real-mode program (the
// text program and tarvex-cli): interrupts and the ASPI entry point are
// called directly, buffers are DOS memory blocks (int 21h AH=48h/49h), and
// a buffer's address is its own segment:offset.
#include "classes/disk.h"

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/memory_poison.h"

void disk::real_mode_interrupt(uint8_t n) { pc::int86x(n, regs, regs, sregs); }

bool disk::real_mode_call(pc::far_ptr entry, pc::far_ptr argument) { return pc::far_call(entry, argument); }

std::optional<pc::far_ptr> disk::real_address(const unsigned char* p) const { return pc::far_pointer(p); }

pc::far_ptr disk::get_real_vector(uint8_t n)
{
    regs.h.ah = pc::dos_function::get_vector;
    regs.h.al = n;
    pc::int86x(pc::dos_interrupt, regs, regs, sregs);
    return pc::far_ptr{regs.x.bx, sregs.es};
}

void disk::set_real_vector(uint8_t n, pc::far_ptr value)
{
    regs.h.ah = pc::dos_function::set_vector;
    regs.h.al = n;
    sregs.ds = value.segment;
    regs.x.dx = value.offset;
    pc::int86x(pc::dos_interrupt, regs, regs, sregs);
}

// The tables already live in conventional memory (the program's data).
unsigned char* disk::diskette_table_for_bios(unsigned type)
{
    return drive_parms + (type - 1) * pc::diskette_table::size;
}

void disk::release_diskette_table(unsigned char*) {}

unsigned char* disk::get_buffer(unsigned long size)
{
    // DOS counts memory in 16-byte paragraphs; its blocks start at offset 0
    // of their segment, which leaves the whole 64 KiB of the segment for a
    // transfer.
    if (size > 0xFFFF0ul)
        return nullptr;
    regs.h.ah = pc::dos_function::allocate;
    regs.x.bx = uint16_t((size + 15) / 16);
    pc::int86x(pc::dos_interrupt, regs, regs, sregs);
    if (regs.x.cflag)
        return nullptr;
    unsigned char* buffer = pc::real_pointer(regs.x.ax, 0, uint32_t(size));
    // DOS hands out whole paragraphs; the bytes past `size` are no part of
    // the buffer, and the sanitizer build says so.
    if (buffer)
        pc::poison_block_tail(buffer, size, (size + 15) / 16 * 16);
    return buffer;
}

void disk::free_buffer(unsigned char* buffer)
{
    if (!buffer)
        return;
    auto p = pc::far_pointer(buffer);
    if (!p || p->offset != 0)
        return;
    regs.h.ah = pc::dos_function::free_block;
    sregs.es = p->segment;
    pc::int86x(pc::dos_interrupt, regs, regs, sregs);
}
