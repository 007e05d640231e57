// The engine's one object is a static, constructed before main(): the
// stand-in PC must already serve it then, whatever the order in which
// static objects of different files are built.
#include <gtest/gtest.h>

#include "classes/disk.h"
#include "platform/memory.h"

namespace {

class early_disk : public disk {
public:
    unsigned char* scratch() const { return cd_buffer; }
    static unsigned char* tables() { return drive_parms; }
};

early_disk early;

TEST(DiskBeforeMain, GotItsCdBufferAndTablesInConventionalMemory)
{
    ASSERT_NE(early.scratch(), nullptr);
    EXPECT_TRUE(pc::in_conventional_memory(early.scratch(), 2048));
    auto p = pc::far_pointer(early.scratch());
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->offset, 0);
    ASSERT_NE(early_disk::tables(), nullptr);
    EXPECT_EQ(early_disk::tables()[3 * 11 + 4], 0x12);
    EXPECT_EQ(early_disk::tables()[3 * 11 + 8], 0xF6);
    unsigned type, tracks, heads, sectors;
    early.get_info(type, tracks, heads, sectors);
    EXPECT_EQ(type, 0u);
}

} // namespace
