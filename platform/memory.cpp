#include "platform/memory.h"

#include <cstring>
#include <memory>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/dpmi.h"
#include "platform/memory_poison.h"

namespace pc {
namespace {

// The 1.44 MB diskette parameter table the ROM holds (IBM layout; DF 02 25
// 02 12 1B FF 6C F6 0F 08).
constexpr uint8_t rom_diskette_table[diskette_table::size] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                                              0xFF, 0x6C, 0xF6, 0x0F, 0x08};

// What a PC has in memory when it starts: every vector at the ROM's dummy
// handler, int 1Eh at the ROM's diskette table.
void write_power_on_contents(uint8_t* bytes)
{
    for (unsigned n = 0; n < 256; ++n) {
        uint8_t* v = bytes + n * 4;
        far_ptr target = n == diskette_vector ? default_diskette_table : dummy_interrupt_handler;
        v[0] = uint8_t(target.offset);
        v[1] = uint8_t(target.offset >> 8);
        v[2] = uint8_t(target.segment);
        v[3] = uint8_t(target.segment >> 8);
    }
    std::memcpy(bytes + linear_address(default_diskette_table), rom_diskette_table, sizeof rom_diskette_table);
}

// The program data region not yet handed out, and the whole DOS arena,
// are poisoned until they are (memory_poison.h).
void poison_unused_regions(uint8_t* bytes, uint32_t static_data_next)
{
    uint32_t static_end = linear_address(static_data_end_segment, 0);
    poison_memory(bytes + static_data_next, static_end - static_data_next);
    uint32_t arena_first = linear_address(dos_arena_first_segment, 0);
    poison_memory(bytes + arena_first, linear_address(dos_arena_end_segment, 0) - arena_first);
}

struct conventional_memory {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[memory_size]()};
    uint32_t static_data_next = linear_address(static_data_first_segment, 0);
    conventional_memory()
    {
        write_power_on_contents(bytes.get());
        poison_unused_regions(bytes.get(), static_data_next);
    }
    // The host allocation goes back to the heap whole: no poison may stay.
    ~conventional_memory() { unpoison_memory(bytes.get(), memory_size); }
};

conventional_memory& memory()
{
    static conventional_memory m;
    return m;
}

} // namespace

uint8_t* memory_base() { return memory().bytes.get(); }

uint8_t* real_pointer(uint16_t segment, uint16_t offset, uint32_t length)
{
    uint32_t start = linear_address(segment, offset);
    if (start > memory_size || length > memory_size - start)
        return nullptr;
    return memory_base() + start;
}

bool in_conventional_memory(const void* p, std::size_t length)
{
    auto address = reinterpret_cast<std::uintptr_t>(p);
    auto base = reinterpret_cast<std::uintptr_t>(memory_base());
    return address >= base && address - base <= memory_size && length <= memory_size - (address - base);
}

std::optional<far_ptr> far_pointer(const void* p)
{
    if (!in_conventional_memory(p, 0) || p == memory_base() + memory_size)
        return std::nullopt;
    auto linear = uint32_t(reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(memory_base()));
    return far_ptr{uint16_t(linear & 0xF), uint16_t(linear >> 4)};
}

uint16_t peek_word(uint32_t linear)
{
    if (linear + 2 > memory_size)
        return 0;
    const uint8_t* p = memory_base() + linear;
    return uint16_t(p[0] | (p[1] << 8));
}

void poke_word(uint32_t linear, uint16_t value)
{
    if (linear + 2 > memory_size)
        return;
    uint8_t* p = memory_base() + linear;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

far_ptr peek_far(uint32_t linear) { return far_ptr{peek_word(linear), peek_word(linear + 2)}; }

void poke_far(uint32_t linear, far_ptr value)
{
    poke_word(linear, value.offset);
    poke_word(linear + 2, value.segment);
}

far_ptr get_vector(uint8_t n) { return peek_far(uint32_t(n) * 4); }
void set_vector(uint8_t n, far_ptr value) { poke_far(uint32_t(n) * 4, value); }

uint8_t* static_data(std::size_t size)
{
    auto& m = memory();
    // Paragraph-aligned, like separate data objects of a real-mode program;
    // under the sanitizer a poisoned guard paragraph follows each object.
    std::size_t rounded = (size + 15) & ~std::size_t(15);
    std::size_t footprint = rounded + guard_paragraphs * 16u;
    uint32_t end = linear_address(static_data_end_segment, 0);
    if (footprint > end - m.static_data_next)
        return nullptr;
    uint8_t* p = memory_base() + m.static_data_next;
    m.static_data_next += uint32_t(footprint);
    unpoison_memory(p, rounded);
    std::memset(p, 0, rounded);
    poison_block_tail(p, size, rounded);
    return p;
}

void reset_memory()
{
    auto& m = memory();
    unpoison_memory(m.bytes.get(), memory_size);
    std::memset(m.bytes.get(), 0, memory_size);
    write_power_on_contents(m.bytes.get());
    m.static_data_next = linear_address(static_data_first_segment, 0);
    poison_unused_regions(m.bytes.get(), m.static_data_next);
    reset_dos_arena();
    reset_dpmi();
}

} // namespace pc
