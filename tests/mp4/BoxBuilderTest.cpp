#include "mp4/BoxBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace vardel::mp4 {
namespace {

using Bytes = std::vector<uint8_t>;

// A box's size counts its header and everything written while it was open, nested boxes too.
TEST(BoxBuilderTest, ScopedBoxesCountWhatTheyEnclose) {
    BoxBuilder b;
    {
        const Box moov(b, "moov");
        b.U8(0xAB);
        {
            const FullBox mvhd(b, "mvhd", 1, 0x000203);
            b.U16(7);
        }
        const Box empty(b, "free");
    }
    EXPECT_EQ(b.Data(), (Bytes{0, 0, 0, 31, 'm', 'o', 'o', 'v', 0xAB,                 //
                               0, 0, 0, 14, 'm', 'v', 'h', 'd', 1,    0, 2, 3, 0, 7,  //
                               0, 0, 0, 8,  'f', 'r', 'e', 'e'}));
}

// ISO/IEC 14496-1 sizeOfInstance: seven bits a byte, most significant first, the top bit of
// each byte but the last set; always in four bytes here, whatever the length.
TEST(BoxBuilderTest, DescriptorLengthsTakeFourBytesOfSevenBits) {
    const struct {
        uint32_t length;
        Bytes coded;
    } cases[] = {
        {0, {0x80, 0x80, 0x80, 0x00}},     {1, {0x80, 0x80, 0x80, 0x01}},       {127, {0x80, 0x80, 0x80, 0x7F}},
        {128, {0x80, 0x80, 0x81, 0x00}},   {300, {0x80, 0x80, 0x82, 0x2C}},     {16383, {0x80, 0x80, 0xFF, 0x7F}},
        {16384, {0x80, 0x81, 0x80, 0x00}}, {2097151, {0x80, 0xFF, 0xFF, 0x7F}}, {2097152, {0x81, 0x80, 0x80, 0x00}}};
    for (const auto& c : cases) {
        BoxBuilder b;
        {
            const Descriptor d(b, 0x05);
            b.Zeros(c.length);
        }
        ASSERT_EQ(b.Size(), 5 + size_t{c.length}) << c.length;
        EXPECT_EQ(b.Data()[0], 0x05) << c.length;
        EXPECT_EQ(Bytes(b.Data().begin() + 1, b.Data().begin() + 5), c.coded) << c.length;
    }
}

// An enclosing descriptor counts the tag and length of those inside it.
TEST(BoxBuilderTest, NestedDescriptorsCountTheirChildrensHeaders) {
    BoxBuilder b;
    {
        const Descriptor es(b, 0x03);
        b.U16(1);
        {
            const Descriptor config(b, 0x04);
            b.U8(0x40);
        }
    }
    EXPECT_EQ(b.Data(), (Bytes{0x03, 0x80, 0x80, 0x80, 8, 0, 1, 0x04, 0x80, 0x80, 0x80, 1, 0x40}));
}

}  // namespace
}  // namespace vardel::mp4
