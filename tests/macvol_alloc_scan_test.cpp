// The allocation scan skips used and free stretches a word or a byte at a
// time and stops measuring a run once it is long enough; its answers must
// be those of the plain bit-by-bit rule (the first run at least `count`
// long, else the longest, the earliest of equal ones) on any bitmap.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support/memory_volume.h"

namespace {

bool used(const unsigned char* bitmap, unsigned block) { return (bitmap[block / 8] & (0x80u >> (block % 8))) != 0; }

// The rule, one bit at a time.
unsigned plain_allocate(const unsigned char* bitmap, unsigned block_count, unsigned count, unsigned& start)
{
    unsigned best_start = 0, best_length = 0;
    unsigned block = 0;
    while (block < block_count) {
        if (used(bitmap, block)) {
            ++block;
            continue;
        }
        unsigned run_start = block;
        while (block < block_count && !used(bitmap, block))
            ++block;
        unsigned length = block - run_start;
        if (length >= count) {
            start = run_start;
            return count;
        }
        if (length > best_length) {
            best_length = length;
            best_start = run_start;
        }
    }
    start = best_start;
    return best_length;
}

TEST(AllocateScan, MatchesTheBitByBitRuleOnRandomBitmaps)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        hfs_build::layout l;
        l.block_count = uint16_t(100 + rng() % 3900); // the bitmap sector holds 4096 bits
        auto v = std::make_unique<memory_volume>(hfs_build::empty_volume(l));
        ASSERT_EQ(v->read_vol_info(), -1);
        // Stretches of used and free blocks of assorted lengths, long ones
        // included so that whole words and bytes are skipped, and set or
        // clear bits past drNmAlBlks that must never count.
        unsigned block = 0;
        while (block < 4096) {
            bool in_use = rng() % 2 == 0;
            unsigned length = rng() % 4 == 0 ? 1 + rng() % 300 : 1 + rng() % 12;
            for (unsigned b = block; b < block + length && b < 4096; ++b) {
                if (in_use)
                    v->bitmap[b / 8] |= uint8_t(0x80u >> (b % 8));
                else
                    v->bitmap[b / 8] &= uint8_t(~(0x80u >> (b % 8)));
            }
            block += length;
        }
        for (unsigned count : {1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 150u, 1000u, 5000u}) {
            unsigned expected_start = 0, got_start = 12345;
            unsigned expected = plain_allocate(v->bitmap, l.block_count, count, expected_start);
            ASSERT_EQ(v->allocate(count, got_start), expected) << "round " << round << " count " << count;
            ASSERT_EQ(got_start, expected_start) << "round " << round << " count " << count;
        }
    }
}

} // namespace
