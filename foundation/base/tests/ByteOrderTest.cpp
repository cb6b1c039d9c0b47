/*
 * Checks the byte-order readers and writers against hand-written bytes, with one buffer reused at
 * odd offsets so that writes overlap and neighbouring bytes matter.
 */
#include "foundation/base/ByteOrder.h"

#include <gtest/gtest.h>

TEST(ByteOrder, ReadersSignAndZeroExtend) {
    const uint8_t be[] = {0x80, 0x01};
    const uint8_t le[] = {0x01, 0x80};
    EXPECT_EQ(ReadU16BE(be), 0x8001u); // zero-extended like ReadU16LE
    // 0x8001 is 32769 unsigned; as a signed 16-bit value it is 32769 - 65536 = -32767.
    EXPECT_EQ(ReadS16BE(be), -32767);
    EXPECT_EQ(ReadU16LE(le), 0x8001u);
    EXPECT_EQ(ReadS16LE(le), -32767);
    const uint8_t pos[] = {0x7f, 0xff};
    EXPECT_EQ(ReadS16BE(pos), 0x7fff);
}

TEST(ByteOrder, WritersRoundTripAtUnalignedAddresses) {
    uint8_t buf[11] = {};
    WriteU32BE(buf + 1, 0x11223344);
    EXPECT_EQ(buf[1], 0x11);
    EXPECT_EQ(buf[4], 0x44);
    EXPECT_EQ(ReadU32BE(buf + 1), 0x11223344u);
    WriteU32LE(buf + 5, 0xA1B2C3D4);
    EXPECT_EQ(buf[5], 0xD4);
    EXPECT_EQ(ReadU32LE(buf + 5), 0xA1B2C3D4u);
    WriteU16BE(buf + 3, 0x12345678); // only the low 16 bits
    EXPECT_EQ(buf[3], 0x56);
    EXPECT_EQ(buf[4], 0x78);
    WriteU16LE(buf + 9, 0xBEEF);
    EXPECT_EQ(ReadU16LE(buf + 9), 0xBEEFu);
    // The same two bytes, EF BE, read in the opposite order.
    EXPECT_EQ(ReadU16BE(buf + 9), 0xEFBEu);
}
