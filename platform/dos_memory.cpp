// DOS memory services over the arena 1000:0000 - 9FFF:000F: int 21h
// AH=48h allocate, 49h free, 4Ah resize. Blocks are counted in 16-byte
// paragraphs and start at offset 0 of their segment.
#include <map>

#include "platform/dos.h"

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

// First fit: the lowest gap of at least `paragraphs`. Also finds the
// largest gap, which DOS reports in BX when the request fails.
bool find_gap(uint16_t paragraphs, uint16_t& segment, uint16_t& largest)
{
    uint32_t next_free = dos_arena_first_segment;
    largest = 0;
    auto consider = [&](uint32_t gap_start, uint32_t gap_end) {
        uint32_t gap = gap_end - gap_start;
        if (gap > largest)
            largest = uint16_t(gap > 0xFFFF ? 0xFFFF : gap);
        return gap >= paragraphs;
    };
    for (const auto& [start, size] : dos_arena().blocks) {
        if (consider(next_free, start)) {
            segment = uint16_t(next_free);
            return true;
        }
        next_free = uint32_t(start) + size;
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
    uint32_t room = limit - it->first;
    uint16_t wanted = r.x.bx ? r.x.bx : 1;
    if (wanted > room) {
        r.x.bx = uint16_t(room > 0xFFFF ? 0xFFFF : room);
        dos_fail(r, dos_error::insufficient_memory);
        return;
    }
    it->second = wanted;
    dos_ok(r);
}

} // namespace

void reset_dos_arena() { dos_arena().blocks.clear(); }
unsigned dos_arena_block_count() { return unsigned(dos_arena().blocks.size()); }

void install_dos_memory_functions()
{
    set_dos_function(dos_function::allocate, allocate);
    set_dos_function(dos_function::free_block, free_block);
    set_dos_function(dos_function::resize_block, resize);
}

} // namespace pc
