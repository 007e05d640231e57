// The volume bitmap and catalog node IDs. Nothing here writes to disk: the
// bitmap and the Master Directory Block reach the disk with write_vol_info.
#include "classes/macvol.h"

namespace {

// Allocation block n is bit 0x80 >> (n % 8) of byte n / 8; set = in use.
bool block_in_use(const unsigned char* bitmap, uint32_t block)
{
    return (bitmap[block / 8] & (0x80u >> (block % 8))) != 0;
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
        // Skip used blocks: whole bytes of them eight at a time, then bit by bit.
        while (block < block_count && block % 8 == 0 && bitmap[block / 8] == 0xFF)
            block += 8;
        while (block < block_count && block_in_use(bitmap, block))
            ++block;
        if (block >= block_count)
            break;
        const uint32_t run_start = block;
        while (block < block_count && !block_in_use(bitmap, block))
            ++block;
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
        return 0;
    for (uint32_t block = start; block < uint64_t(start) + count; ++block)
        bitmap[block / 8] |= uint8_t(0x80u >> (block % 8));
    // drFreeBks follows the count asked for, whatever the bits were.
    put_be16(mdb, hfs::mdb::drFreeBks, uint16_t(get_be16(mdb, hfs::mdb::drFreeBks) - count));
    return -1;
}

int mac_volume::mark_unused(unsigned start, unsigned count)
{
    if (!mounted || uint64_t(start) + count > get_be16(mdb, hfs::mdb::drNmAlBlks))
        return 0;
    for (uint32_t block = start; block < uint64_t(start) + count; ++block)
        bitmap[block / 8] &= uint8_t(~(0x80u >> (block % 8)));
    put_be16(mdb, hfs::mdb::drFreeBks, uint16_t(get_be16(mdb, hfs::mdb::drFreeBks) + count));
    return -1;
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
