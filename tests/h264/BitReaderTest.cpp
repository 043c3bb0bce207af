/*
 * Checks a reader that takes fixed-width fields and variable-length codes, highest bit first, from
 * a byte buffer. BitWriter packs the longer inputs, short ones are spelled out as bytes, and each
 * test reads them back in order, since every read moves the position. Running past the end is
 * defined behaviour here: missing bits count as zeros.
 */
#include "h264/BitReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/BitWriter.h"

namespace vardel {
namespace {

using testing::BitWriter;

TEST(BitReader, ReadsFieldsAcrossByteBoundaries) {
    // The 32-bit field starts at bit 3 + 7 + 17 = 27, three bits into the fourth byte, so it
    // touches five bytes.
    const std::vector<uint8_t> bytes = BitWriter().U(3, 5).U(7, 0x55).U(17, 0x1ABCD).U(32, 0xDEADBEEF).Finish();
    BitReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.ReadBits(3), 5u);
    EXPECT_EQ(reader.ReadBits(7), 0x55u);
    EXPECT_EQ(reader.ReadBits(17), 0x1ABCDu);
    EXPECT_EQ(reader.ReadBits(32), 0xDEADBEEFu);
    EXPECT_EQ(reader.ReadBits(0), 0u);
}

TEST(BitReader, MissingBitsReadAsZerosAtTheBottom) {
    const uint8_t last = 0xAB;
    BitReader reader(&last, 1);
    EXPECT_EQ(reader.ReadBits(16), 0xAB00u);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadBits(8), 0u);
}

struct UeCase {
    std::vector<uint8_t> bytes;
    int skipBits;  // bits read before the code
    uint32_t expected;
};

class ReadUeTest : public ::testing::TestWithParam<UeCase> {};

// With n leading zeros the value is 2^n - 1 plus the n bits after the 1: 00111 has two zeros and
// then 11, so 3 + 3 = 6.
TEST_P(ReadUeTest, DecodesTheCode) {
    const UeCase& c = GetParam();
    BitReader reader(c.bytes.data(), c.bytes.size());
    if (c.skipBits > 0) reader.SkipBits(c.skipBits);
    EXPECT_EQ(reader.ReadUe(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReadUeTest,
                         ::testing::Values(UeCase{{0b01000000}, 0, 1},  // 010
                                           UeCase{{0b00111000}, 0, 6},  // 00111
                                           UeCase{{0b10000000}, 0, 0},  // 1
                                           UeCase{{}, 0, 0},            // a reader at the end
                                           UeCase{{0x00}, 0, 127},      // a zero run that reaches the end
                                           UeCase{{0x00, 0x80}, 0, 255}, UeCase{{0xFF, 0x00}, 8, 127},
                                           // 32 zeros, a 1, then 32 bits: those bits are the value
                                           UeCase{{0, 0, 0, 0, 0x80 | 0x7F, 0xFF, 0xFF, 0xFF, 0x80}, 0, 0xFFFFFFFFu},
                                           UeCase{{0, 0, 0, 0, 0x80, 0, 0, 0, 0x80}, 0, 1u}));

// The value's own top bits are 0001, so a reader that went on counting zeros or looked for a 1
// would go wrong.
TEST(BitReader, ThirtyThreeZerosEndTheCountAtThirtyTwo) {
    // 33 zeros: the 33rd is read but not counted; the next 32 bits are the value.
    const std::vector<uint8_t> bytes = BitWriter().U(33, 0).U(32, 0x12345678).Finish();
    BitReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.ReadUe(), 0x12345678u);
}

TEST(BitReader, SkipMovesExactlyAndMayPassTheEnd) {
    const std::vector<uint8_t> bytes = BitWriter().U(16, 0).U(8, 0xA5).Finish();
    BitReader reader(bytes.data(), bytes.size());
    // 3 + 13 bits pass the two zero bytes exactly, ending on the first bit of 0xA5.
    reader.SkipBits(3);
    reader.SkipBits(13);
    EXPECT_EQ(reader.ReadBits(8), 0xA5u);
    reader.SkipBits(100);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadBits(5), 0u);
    EXPECT_EQ(reader.ReadUe(), 0u);
}

}  // namespace
}  // namespace vardel
