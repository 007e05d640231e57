// The stand-in DPMI host: a local descriptor table over conventional
// memory, GlobalDosAlloc/GlobalDosFree over the DOS arena, and the int 31h
// functions a Windows program uses to reach real-mode services.
#include "platform/dpmi.h"

#include <map>
#include <vector>

#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/memory_poison.h"

namespace pc {
namespace {

// Selectors are LDT selectors of privilege level 3, as Windows hands them
// out: index * 8, table indicator 4, RPL 3.
constexpr uint16_t selector_of(uint16_t index) { return uint16_t(index * 8 + 7); }
constexpr uint16_t data_selector_index = 1;
constexpr uint16_t first_block_index = 2;
constexpr uint16_t last_index = 8191;
// A selector of a 16-bit program covers at most 64 KiB.
constexpr uint32_t max_block_bytes = 0x10000;

struct descriptor {
    uint32_t base = 0; // linear address
    uint32_t size = 0; // limit + 1
    uint16_t segment = 0;
};

struct dpmi_state {
    std::map<uint16_t, descriptor> blocks; // by selector
    std::vector<uint16_t> stack;
};

dpmi_state& state()
{
    static dpmi_state s;
    return s;
}

descriptor data_descriptor()
{
    uint32_t base = linear_address(static_data_first_segment, 0);
    return {base, linear_address(static_data_end_segment, 0) - base, static_data_first_segment};
}

std::optional<descriptor> find(uint16_t selector)
{
    if (selector == selector_of(data_selector_index))
        return data_descriptor();
    auto& blocks = state().blocks;
    auto it = blocks.find(selector);
    if (it == blocks.end())
        return std::nullopt;
    return it->second;
}

uint32_t get_le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void fail(registers& r, uint16_t error)
{
    r.x.ax = error;
    r.x.cflag = 1;
}

// The call structure at ES:DI, checked against the selector's limit.
uint8_t* call_structure(registers& r, segment_registers& s)
{
    return selector_pointer(s.es, r.x.di, dpmi_regs::size);
}

// Registers of a real-mode call from the structure: the low words of the
// 32-bit registers (the services are 16-bit), flags, ES and DS.
void load_registers(const uint8_t* st, registers& real, segment_registers& real_s)
{
    real = registers{};
    real.x.ax = uint16_t(get_le32(st + dpmi_regs::eax));
    real.x.bx = uint16_t(get_le32(st + dpmi_regs::ebx));
    real.x.cx = uint16_t(get_le32(st + dpmi_regs::ecx));
    real.x.dx = uint16_t(get_le32(st + dpmi_regs::edx));
    real.x.si = uint16_t(get_le32(st + dpmi_regs::esi));
    real.x.di = uint16_t(get_le32(st + dpmi_regs::edi));
    real.x.flags = get_le16(st + dpmi_regs::flags);
    real.x.cflag = (real.x.flags & carry_flag) ? 1 : 0;
    real_s = segment_registers{};
    real_s.es = get_le16(st + dpmi_regs::es);
    real_s.ds = get_le16(st + dpmi_regs::ds);
}

// Results back into the structure, as the host does when it returns to
// protected mode. The high words of the 32-bit registers are kept.
void store_registers(uint8_t* st, const registers& real, const segment_registers& real_s)
{
    auto low_word = [&](unsigned field, uint16_t v) {
        put_le32(st + field, (get_le32(st + field) & 0xFFFF0000u) | v);
    };
    low_word(dpmi_regs::eax, real.x.ax);
    low_word(dpmi_regs::ebx, real.x.bx);
    low_word(dpmi_regs::ecx, real.x.cx);
    low_word(dpmi_regs::edx, real.x.dx);
    low_word(dpmi_regs::esi, real.x.si);
    low_word(dpmi_regs::edi, real.x.di);
    uint16_t flags = uint16_t(real.x.flags & ~carry_flag);
    if (real.x.cflag)
        flags |= carry_flag;
    put_le16(st + dpmi_regs::flags, flags);
    put_le16(st + dpmi_regs::es, real_s.es);
    put_le16(st + dpmi_regs::ds, real_s.ds);
}

void get_real_vector(registers& r, segment_registers&)
{
    far_ptr v = get_vector(r.h.bl);
    r.x.cx = v.segment;
    r.x.dx = v.offset;
}

void set_real_vector(registers& r, segment_registers&)
{
    set_vector(r.h.bl, far_ptr{r.x.dx, r.x.cx});
}

void simulate_interrupt(registers& r, segment_registers& s)
{
    uint8_t* st = call_structure(r, s);
    if (!st)
        return fail(r, dpmi_error::invalid_selector);
    // Interrupt services take no stack arguments.
    if (r.x.cx != 0)
        return fail(r, dpmi_error::invalid_value);
    registers real;
    segment_registers real_s;
    load_registers(st, real, real_s);
    int86x(r.h.bl, real, real, real_s);
    store_registers(st, real, real_s);
}

void call_far_return(registers& r, segment_registers& s)
{
    uint8_t* st = call_structure(r, s);
    if (!st)
        return fail(r, dpmi_error::invalid_selector);
    // The real-mode routines here take one far pointer: two words, the
    // offset on top of the stack and the segment under it.
    auto& stack = state().stack;
    if (r.x.cx != 2 || stack.size() < 2)
        return fail(r, dpmi_error::invalid_value);
    far_ptr argument{stack[stack.size() - 1], stack[stack.size() - 2]};
    far_ptr entry{get_le16(st + dpmi_regs::ip), get_le16(st + dpmi_regs::cs)};
    // A real PC would jump into nothing; the host refuses instead.
    if (!far_call(entry, argument))
        return fail(r, dpmi_error::invalid_value);
}

} // namespace

void dpmi_service(registers& r, segment_registers& s)
{
    switch (r.x.ax) {
    case dpmi_function::get_real_vector:
        return get_real_vector(r, s);
    case dpmi_function::set_real_vector:
        return set_real_vector(r, s);
    case dpmi_function::simulate_interrupt:
        return simulate_interrupt(r, s);
    case dpmi_function::call_far_return:
        return call_far_return(r, s);
    default:
        return fail(r, dpmi_error::unsupported_function);
    }
}

uint32_t global_dos_alloc(uint32_t bytes)
{
    if (bytes == 0 || bytes > max_block_bytes)
        return 0;
    auto& blocks = state().blocks;
    uint16_t index = first_block_index;
    while (index <= last_index && blocks.count(selector_of(index)))
        ++index;
    if (index > last_index)
        return 0;
    registers r{};
    segment_registers s{};
    r.h.ah = dos_function::allocate;
    r.x.bx = uint16_t((bytes + 15) / 16);
    int86x(dos_interrupt, r, s);
    if (r.x.cflag)
        return 0;
    uint16_t segment = r.x.ax;
    uint16_t selector = selector_of(index);
    // The block's paragraphs past `bytes` are not the caller's (poisoned in
    // the sanitizer build, memory_poison.h).
    poison_block_tail(memory_base() + linear_address(segment, 0), bytes, (bytes + 15) / 16 * 16);
    blocks[selector] = descriptor{linear_address(segment, 0), bytes, segment};
    return (uint32_t(segment) << 16) | selector;
}

uint16_t global_dos_free(uint16_t selector)
{
    auto& blocks = state().blocks;
    auto it = blocks.find(selector);
    if (it == blocks.end())
        return selector;
    registers r{};
    segment_registers s{};
    r.h.ah = dos_function::free_block;
    s.es = it->second.segment;
    int86x(dos_interrupt, r, s);
    if (r.x.cflag)
        return selector;
    blocks.erase(it);
    return 0;
}

uint8_t* selector_pointer(uint16_t selector, uint32_t offset, uint32_t length)
{
    auto d = find(selector);
    if (!d || offset > d->size || length > d->size - offset)
        return nullptr;
    return memory_base() + d->base + offset;
}

std::optional<selector_block> selector_info(uint16_t selector)
{
    auto d = find(selector);
    if (!d)
        return std::nullopt;
    return selector_block{memory_base() + d->base, d->size};
}

uint16_t program_data_selector() { return selector_of(data_selector_index); }

std::optional<uint16_t> program_data_offset(const void* p)
{
    descriptor d = data_descriptor();
    const uint8_t* base = memory_base() + d.base;
    auto* q = static_cast<const uint8_t*>(p);
    if (q < base || q >= base + d.size || q - base > 0xFFFF)
        return std::nullopt;
    return uint16_t(q - base);
}

void push_protected_word(uint16_t word) { state().stack.push_back(word); }

void pop_protected_words(unsigned count)
{
    auto& stack = state().stack;
    stack.resize(count > stack.size() ? 0 : stack.size() - count);
}

unsigned protected_stack_depth() { return unsigned(state().stack.size()); }

void reset_dpmi()
{
    state().blocks.clear();
    state().stack.clear();
}

unsigned dpmi_selector_count() { return unsigned(state().blocks.size()); }

} // namespace pc
