#include "h264/SpsPictureSize.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/BitWriter.h"
#include "support/SpsBuilder.h"

namespace vardel {
namespace {

using testing::BitWriter;
using testing::Frame;
using testing::Sps;

PictureSize Parse(const std::vector<uint8_t>& frame) {
    PictureSize size{-1, -1};
    EXPECT_TRUE(ParseSpsPictureSize(frame.data(), static_cast<int32_t>(frame.size()), size));
    return size;
}

struct SizeCase {
    const char* name;
    Sps sps;
    int32_t width;
    int32_t height;
};

class SpsSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SpsSizeTest, ReadsThePictureSize) {
    const SizeCase& c = GetParam();
    // Rbsp() gives the payload alone, so Frame has to wrap it before it can be parsed.
    const PictureSize size = Parse(Frame(c.sps.Rbsp()));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

Sps Baseline() { return Sps{}; }

Sps HighWithScalingLists() {
    Sps s;
    s.profile = 100;
    s.pocType = 0;
    s.widthMbsMinus1 = 119;
    s.heightMapUnitsMinus1 = 67;
    s.crop = true;
    s.cropBottom = 4;
    s.scalingMatrix = [](BitWriter& w) {
        w.U(1, 1);
        for (int i = 0; i < 8; ++i) {
            const bool present = i == 0 || i == 6;  // one 16-entry and one 64-entry list
            w.U(1, present ? 1 : 0);
            if (!present) continue;
            const int entries = i < 6 ? 16 : 64;
            for (int j = 0; j < entries; ++j) w.Se(j == 0 ? 8 : (j % 3) - 1);
        }
    };
    return s;
}

// 34 map units of two macroblock rows give 34 * 2 * 16 = 1088 rows. A crop unit is four rows here,
// so two of them leave 1080.
Sps Interlaced() {
    Sps s;
    s.widthMbsMinus1 = 119;
    s.heightMapUnitsMinus1 = 33;
    s.frameMbsOnly = 0;
    s.crop = true;
    s.cropBottom = 2;
    return s;
}

// The coded size is 720 x 592. The crop takes (2 + 6) * 2 = 16 columns and (1 + 3) * 2 = 8 rows,
// leaving 704 x 584. The four values differ, so a side that is dropped or read twice changes the
// result.
Sps Cropped() {
    Sps s;
    s.widthMbsMinus1 = 44;
    s.heightMapUnitsMinus1 = 36;
    s.crop = true;
    s.cropLeft = 2, s.cropRight = 6, s.cropTop = 1, s.cropBottom = 3;
    return s;
}

// The size fields come after the cycle, so 352 x 288 is read only if exactly the coded number of
// offsets was consumed, including none.
Sps PocCycle(std::vector<int> offsets) {
    Sps s;
    s.pocType = 1;
    s.pocCycle = std::move(offsets);
    s.widthMbsMinus1 = 21;
    s.heightMapUnitsMinus1 = 17;
    return s;
}

// Crops one unit at the right and one at the bottom, so the result shows the crop unit directly:
// 176 x 144 becomes 174 x 142 for 4:2:0, 174 x 143 for 4:2:2 and 175 x 143 for 4:4:4. Field coding
// doubles the rows of a unit, so 4:2:0 then loses four of 288.
Sps Chroma(uint32_t profile, uint32_t chroma, uint32_t frameMbsOnly, uint32_t separate = 0) {
    Sps s;
    s.profile = profile;
    s.chromaFormatIdc = chroma;
    s.separateColourPlane = separate;
    s.frameMbsOnly = frameMbsOnly;
    s.widthMbsMinus1 = 10;       // 176
    s.heightMapUnitsMinus1 = 8;  // 144 frame-coded, 288 field-coded
    s.crop = true;
    s.cropRight = 1;
    s.cropBottom = 1;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SpsSizeTest,
    ::testing::Values(
        SizeCase{"Baseline704x576", Baseline(), 704, 576},
        SizeCase{"HighWithScalingListsAndCrop", HighWithScalingLists(), 1920, 1080},
        // Field-coded: map units count field pairs, crop rows count twice.
        SizeCase{"InterlacedCountsMapUnitsTwice", Interlaced(), 1920, 1080},
        SizeCase{"CropOnAllSides", Cropped(), 704, 584},
        SizeCase{"PocType1EmptyCycle", PocCycle({}), 352, 288},
        SizeCase{"PocType1TwoOffsets", PocCycle({3, -2}), 352, 288},
        // Crop units follow the chroma format.
        SizeCase{"Chroma420Progressive", Chroma(100, 1, 1), 174, 142},
        SizeCase{"Chroma422Progressive", Chroma(122, 2, 1), 174, 143},
        SizeCase{"Chroma444OddWidth", Chroma(244, 3, 1), 175, 143},
        SizeCase{"Chroma444SeparatePlanes", Chroma(244, 3, 1, 1), 175, 143},
        SizeCase{"MonochromeInterlaced", Chroma(100, 0, 0), 175, 286},
        SizeCase{"Chroma422Interlaced", Chroma(122, 2, 0), 174, 286},
        SizeCase{"Chroma420Interlaced", Chroma(100, 1, 0), 174, 284}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SpsSize, ScalingListEndsWhenTheScaleReachesZero) {
    // delta_scale -8 brings the running scale from 8 to 0 after one code: the list ends there,
    // so the next list flag is the bit right after that code.
    Sps s;
    s.profile = 100;
    s.scalingMatrix = [](BitWriter& w) {
        w.U(1, 1);
        w.U(1, 1).Se(-8);  // list 0: one code
        for (int i = 1; i < 8; ++i) w.U(1, 0);
    };
    const PictureSize size = Parse(Frame(s.Rbsp()));
    EXPECT_EQ(size.width, 704);
    EXPECT_EQ(size.height, 576);
}

TEST(SpsSize, EmulationPreventionBytesAreRemovedFirst) {
    // 42 00 00 03 02: seq_parameter_set_id 63 stands behind an emulation-prevention byte.
    BitWriter w;
    w.U(8, 66).U(8, 0).U(8, 0).Ue(63).Ue(0).Ue(2).Ue(1).U(1, 0).Ue(43).Ue(35).U(1, 1).U(1, 1).U(1, 0).U(1, 0);
    const std::vector<uint8_t> frame = Frame(w.Finish());
    ASSERT_EQ(std::vector<uint8_t>(frame.begin() + 5, frame.begin() + 10),
              (std::vector<uint8_t>{0x42, 0x00, 0x00, 0x03, 0x02}));
    const PictureSize size = Parse(frame);
    EXPECT_EQ(size.width, 704);
    EXPECT_EQ(size.height, 576);
}

TEST(SpsSize, TruncatedInputStillGivesASize) {
    // Nothing after the header: every code reads as 0, frame_mbs_only_flag too, so the one map
    // unit counts as a field pair.
    EXPECT_EQ(Parse({0, 0, 0, 1, 0x67}).width, 16);
    EXPECT_EQ(Parse({0, 0, 0, 1, 0x67}).height, 32);
    // Missing bits read as zeros: the size codes read as 127, the width as 16 * 128.
    const std::vector<uint8_t> cut = {0, 0, 0, 1, 0x67, 66, 0, 40, 0x80};
    const PictureSize size = Parse(cut);
    EXPECT_EQ(size.width, 16);
    EXPECT_EQ(size.height, 16 * 2);  // field-coded: frame_mbs_only_flag read as 0
}

TEST(SpsSize, HugePocCycleEndsAtItsBound) {
    // A cycle count of 2^32 - 2 with nothing behind it: the parse must end, with some size.
    BitWriter w;
    w.U(8, 66).U(8, 0).U(8, 40).Ue(0).Ue(0).Ue(1).U(1, 0).Se(-1).Se(0).Ue(0xFFFFFFFEull);
    const PictureSize size = Parse(Frame(w.Finish()));
    EXPECT_EQ(size.width, 16);
}

}  // namespace
}  // namespace vardel
