/*
 * Checks that the mac helpers reverse 16- and 32-bit byte order, and that swapping twice restores
 * the value.
 */
#include <gtest/gtest.h>

#include "classes/hfs.h"

TEST(ByteOrder, SwapsAndRoundTrips)
{
    EXPECT_EQ(mac_uint(0x1234), 0x3412);
    EXPECT_EQ(mac_ulong(0x12345678u), 0x78563412u);
    EXPECT_EQ(mac_ulong(mac_ulong(0xCAFEBABEu)), 0xCAFEBABEu);
    EXPECT_EQ(mac_int(mac_int(-2)), -2);
    EXPECT_EQ(mac_long(mac_long(-123456)), -123456);
}
