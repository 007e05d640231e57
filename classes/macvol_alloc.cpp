// The volume bitmap and catalog node IDs. Nothing here writes to disk: the
// bitmap and the Master Directory Block reach the disk with write_vol_info.
#include "classes/macvol.h"

#include <algorithm>
#include <cstring>

#include "classes/bit_map.h"

namespace {

using bit_map::in_use;

// The eight bitmap bytes at `p` are all set.
bool word_all_used(const unsigned char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word == ~uint64_t(0);
}

} // namespace

// Finds a run of free blocks, scanning from block 0 (drAllocPtr is not used).
// The first run at least `count` long wins; failing that, the longest run of
// the volume (the earliest of equal ones). Returns its length cut to
// `count`; the bitmap is not changed.
unsigned mac_volume::allocate(unsigned count, unsigned& start)
{
    start = 0;
    if (!mounted)
        return 0;
    const uint32_t block_count = get_be16(mdb, hfs::mdb::drNmAlBlks);
    uint32_t best_start = 0;
    uint32_t best_length = 0;
    uint32_t block = 0;
    while (block < block_count && best_length < count) {
        // Skip used blocks: 64 at a time while whole words of the bitmap are
        // set (a volume filling up from its start has long used runs), then
        // whole bytes, the rest bit by bit.
        while (block < block_count) {
            if (block % 64 == 0 && block + 64 <= block_count && word_all_used(bitmap + block / 8))
                block += 64;
            else if (block % 8 == 0 && bitmap[block / 8] == 0xFF)
                block += 8;
            else if (in_use(bitmap, block))
                ++block;
            else
                break;
        }
        if (block >= block_count)
            break;
        // Measure the free run, but no further than `count` blocks: a run
        // that long is taken at once, whatever follows it.
        const uint32_t run_start = block;
        const uint32_t limit = uint32_t(std::min<uint64_t>(block_count, uint64_t(run_start) + count));
        while (block < limit) {
            if (block % 8 == 0 && block + 8 <= limit && bitmap[block / 8] == 0)
                block += 8;
            else if (!in_use(bitmap, block))
                ++block;
            else
                break;
        }
        const uint32_t run_length = block - run_start;
        if (run_length > best_length) {
            best_length = run_length;
            best_start = run_start;
        }
    }
    start = best_start;
    return best_length > count ? count : best_length;
}

int mac_volume::mark_used(unsigned start, unsigned count)
{
    if (!mounted || uint64_t(start) + count > get_be16(mdb, hfs::mdb::drNmAlBlks))
        return volume_results::failed;
    for (uint32_t block = start; block < uint64_t(start) + count; ++block)
        bit_map::mark(bitmap, block);
    // drFreeBks follows the count asked for, whatever the bits were.
    put_be16(mdb, hfs::mdb::drFreeBks, uint16_t(get_be16(mdb, hfs::mdb::drFreeBks) - count));
    return volume_results::ok;
}

int mac_volume::mark_unused(unsigned start, unsigned count)
{
    if (!mounted || uint64_t(start) + count > get_be16(mdb, hfs::mdb::drNmAlBlks))
        return volume_results::failed;
    for (uint32_t block = start; block < uint64_t(start) + count; ++block)
        bit_map::clear(bitmap, block);
    put_be16(mdb, hfs::mdb::drFreeBks, uint16_t(get_be16(mdb, hfs::mdb::drFreeBks) + count));
    return volume_results::ok;
}

// Mounting raised drNxtCNID to at least 17, so the reserved IDs are never
// handed out.
unsigned long mac_volume::get_next_id()
{
    if (!mounted)
        return 0;
    const uint32_t id = get_be32(mdb, hfs::mdb::drNxtCNID);
    put_be32(mdb, hfs::mdb::drNxtCNID, id + 1);
    return id;
}
