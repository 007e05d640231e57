// The sanitizer build guards the stand-in PC's memory: an engine buffer that
// is overrun into the next one, a buffer used after it was freed and a
// program data object written past its end are reported as AddressSanitizer
// reports a heap overrun, although all of them live inside the one host
// allocation of conventional memory.
#include <gtest/gtest.h>

#include <cstring>

#include "classes/disk.h"
#include "platform/memory.h"
#include "platform/memory_poison.h"
#include "support/machine_fixture.h"

namespace {

class MemoryGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pc::memory_poisoning)
            GTEST_SKIP() << "built without AddressSanitizer: nothing is poisoned";
        fresh_machine();
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    }
};

// Writes `length` bytes through a pointer the compiler can't see through,
// as an engine routine that miscounts would.
void fill(unsigned char* p, std::size_t length)
{
    volatile unsigned char* q = p;
    for (std::size_t i = 0; i < length; ++i)
        q[i] = 0xA5;
}

TEST_F(MemoryGuard, BuffersLieApartWithPoisonBetween)
{
    disk d;
    disk_buffer first(d, 512), second(d, 512);
    ASSERT_TRUE(first && second);
    // Both are whole and usable.
    fill(first.get(), 512);
    fill(second.get(), 512);
    // The next buffer starts after a guard paragraph, not right behind.
    EXPECT_GE(second.get() - first.get(), 512 + 16);
}

TEST_F(MemoryGuard, AnOverrunIntoTheNextEngineBufferIsReported)
{
    disk d;
    disk_buffer node(d, 512), next(d, 512);
    ASSERT_TRUE(node && next);
    // A node copied with the length of a longer record runs into the next
    // buffer: stopped at the first byte past its end.
    EXPECT_DEATH(fill(node.get(), 512 + 40), "use-after-poison");
    EXPECT_DEATH(fill(node.get() + 511, 2), "use-after-poison");
}

TEST_F(MemoryGuard, ABufferIsGuardedToTheByte)
{
    disk d;
    disk_buffer header(d, 100); // not a whole number of paragraphs
    ASSERT_TRUE(header);
    fill(header.get(), 100);
    EXPECT_DEATH(fill(header.get() + 100, 1), "use-after-poison");
}

TEST_F(MemoryGuard, AFreedBufferCantBeUsed)
{
    disk d;
    unsigned char* block = d.get_buffer(2048);
    ASSERT_NE(block, nullptr);
    fill(block, 2048);
    d.free_buffer(block);
    EXPECT_DEATH(fill(block + 1000, 1), "use-after-poison");
    // Memory no one has taken yet is poisoned too.
    EXPECT_DEATH(fill(pc::real_pointer(0x9000, 0, 16), 1), "use-after-poison");
}

TEST_F(MemoryGuard, ProgramDataObjectsAreGuarded)
{
    // Like the MacBinary II header and the PCX header the transfer module
    // keeps at fixed far addresses.
    uint8_t* header = pc::static_data(128);
    ASSERT_NE(header, nullptr);
    fill(header, 128);
    EXPECT_DEATH(fill(header + 128, 1), "use-after-poison");
    uint8_t* odd = pc::static_data(10);
    ASSERT_NE(odd, nullptr);
    EXPECT_DEATH(fill(odd + 10, 1), "use-after-poison");
}

} // namespace
