// DOS memory services over the arena 1000:0000 - 9FFF:000F: int 21h
// AH=48h allocate, 49h free, 4Ah resize. Blocks are counted in 16-byte
// paragraphs and start at offset 0 of their segment.
//
// Under AddressSanitizer every paragraph that is not inside an allocated
// block is poisoned, and each block is followed by a guard paragraph that
// no other block may take (memory_poison.h): a program that runs past the
// end of its block, or uses one it has freed, is stopped there.
#include <map>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/memory_poison.h"

namespace pc {
namespace {

struct arena {
    std::map<uint16_t, uint16_t> blocks; // first segment -> paragraphs
};

arena& dos_arena()
{
    static arena a;
    return a;
}

uint8_t* paragraph_address(uint32_t segment) { return memory_base() + segment * 16u; }

void poison_paragraphs(uint32_t first, uint32_t count) { poison_memory(paragraph_address(first), count * 16u); }
void unpoison_paragraphs(uint32_t first, uint32_t count) { unpoison_memory(paragraph_address(first), count * 16u); }

// The paragraphs a block of `paragraphs` keeps from the next one.
uint32_t footprint(uint32_t paragraphs) { return paragraphs + guard_paragraphs; }

// First fit: the lowest gap of at least `paragraphs`. Also finds the
// largest gap, which DOS reports in BX when the request fails.
bool find_gap(uint16_t paragraphs, uint16_t& segment, uint16_t& largest)
{
    uint32_t next_free = dos_arena_first_segment;
    largest = 0;
    auto consider = [&](uint32_t gap_start, uint32_t gap_end) {
        // A block needs its guard paragraph after it as well.
        uint32_t gap = gap_end > gap_start + guard_paragraphs ? gap_end - gap_start - guard_paragraphs : 0;
        if (gap > largest)
            largest = uint16_t(gap > 0xFFFF ? 0xFFFF : gap);
        return gap >= paragraphs;
    };
    for (const auto& [start, size] : dos_arena().blocks) {
        if (consider(next_free, start)) {
            segment = uint16_t(next_free);
            return true;
        }
        next_free = uint32_t(start) + footprint(size);
    }
    if (consider(next_free, dos_arena_end_segment)) {
        segment = uint16_t(next_free);
        return true;
    }
    return false;
}

void allocate(registers& r, segment_registers&)
{
    // A request for 0 paragraphs still gets a block of its own (one
    // paragraph here), so every allocation has a distinct segment.
    uint16_t paragraphs = r.x.bx ? r.x.bx : 1;
    uint16_t segment = 0, largest = 0;
    if (!find_gap(paragraphs, segment, largest)) {
        r.x.bx = largest;
        dos_fail(r, dos_error::insufficient_memory);
        return;
    }
    dos_arena().blocks[segment] = paragraphs;
    unpoison_paragraphs(segment, paragraphs);
    r.x.ax = segment;
    dos_ok(r);
}

void free_block(registers& r, segment_registers& s)
{
    auto& blocks = dos_arena().blocks;
    auto it = blocks.find(s.es);
    if (it == blocks.end()) {
        dos_fail(r, dos_error::invalid_memory_block);
        return;
    }
    poison_paragraphs(it->first, it->second);
    blocks.erase(it);
    dos_ok(r);
}

void resize(registers& r, segment_registers& s)
{
    auto& blocks = dos_arena().blocks;
    auto it = blocks.find(s.es);
    if (it == blocks.end()) {
        dos_fail(r, dos_error::invalid_memory_block);
        return;
    }
    auto next = std::next(it);
    uint32_t limit = next == blocks.end() ? dos_arena_end_segment : next->first;
    uint32_t room = limit - it->first - guard_paragraphs;
    uint16_t wanted = r.x.bx ? r.x.bx : 1;
    if (wanted > room) {
        r.x.bx = uint16_t(room > 0xFFFF ? 0xFFFF : room);
        dos_fail(r, dos_error::insufficient_memory);
        return;
    }
    if (wanted < it->second)
        poison_paragraphs(it->first + wanted, it->second - wanted);
    else
        unpoison_paragraphs(it->first, wanted);
    it->second = wanted;
    dos_ok(r);
}

} // namespace

void reset_dos_arena()
{
    dos_arena().blocks.clear();
    poison_paragraphs(dos_arena_first_segment, dos_arena_end_segment - dos_arena_first_segment);
}
unsigned dos_arena_block_count() { return unsigned(dos_arena().blocks.size()); }

void install_dos_memory_functions()
{
    set_dos_function(dos_function::allocate, allocate);
    set_dos_function(dos_function::free_block, free_block);
    set_dos_function(dos_function::resize_block, resize);
}

} // namespace pc
