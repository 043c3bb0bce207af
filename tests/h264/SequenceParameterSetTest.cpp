/*
 * Checks ParseSequenceParameterSet on sets that a builder composes field by field. Most tests
 * change a few fields of the default 704 x 576 set, write it out as a unit and compare what is
 * read back, either the picture size alone or all the fields. The size comes late in the syntax,
 * so a correct size also shows that everything before it was read with the right length. The
 * refusal tests at the end tell damage that rejects the whole set from damage to the VUI, which
 * only loses aspect and timing.
 */
#include "h264/SequenceParameterSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "support/BitWriter.h"
#include "support/SpsBuilder.h"

namespace vardel {
namespace {

using testing::BitWriter;
using testing::Frame;
using testing::Sps;

// The SPS of `nal` (start code, header byte, RBSP) read from its first `size` bytes.
std::optional<SpsFields> ParseNal(const std::vector<uint8_t>& nal, size_t size) {
    // Skips the four-byte start code but keeps the header byte, which the reader expects first.
    // The unit must therefore have a four-byte start code, and size must be at least 4.
    return ParseSequenceParameterSet(nal.data() + 4, static_cast<int32_t>(size - 4));
}

std::optional<SpsFields> ParseNal(const std::vector<uint8_t>& nal) { return ParseNal(nal, nal.size()); }

// The picture size; 0 x 0 when the SPS is refused.
PictureSize Parse(const std::vector<uint8_t>& nal) {
    const std::optional<SpsFields> sps = ParseNal(nal);
    return sps ? sps->size : PictureSize{};
}

// width and height are the expected size in pixels after cropping, not the coded size in whole
// macroblocks.
struct SizeCase {
    const char* name;
    Sps sps;
    int32_t width;
    int32_t height;
};

class SpsSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SpsSizeTest, ReadsThePictureSize) {
    const SizeCase& c = GetParam();
    const PictureSize size = Parse(Frame(c.sps.Rbsp()));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// The builder's defaults: 44 x 36 macroblocks without a crop, 704 x 576.
Sps Baseline() { return Sps{}; }

// delta_scale codes of one scaling list of `entries` entries that never bring the scale to 0.
std::vector<int> ScalingList(int entries) {
    std::vector<int> deltas;
    // The running scale starts at 8, goes to 16 with the first delta and then stays at 16 or 17 as
    // the deltas repeat 0, 1, -1. A scale of 0 would end the list before all its entries were
    // coded.
    for (int j = 0; j < entries; ++j) deltas.push_back(j == 0 ? 8 : (j % 3) - 1);
    return deltas;
}

// 120 x 68 macroblocks are 1920 x 1088; the crop takes 4 units of two rows, which leaves 1080.
Sps HighWithScalingLists() {
    Sps s;
    s.profile = 100;
    s.pocType = 0;
    s.widthMbsMinus1 = 119;
    s.heightMapUnitsMinus1 = 67;
    s.crop = true;
    s.cropBottom = 4;
    s.scalingMatrixPresent = true;
    // The place in the vector decides the length: lists 0 to 5 have 16 entries, those from 6 on
    // have 64. An empty optional is a list that is not sent.
    s.scalingLists = {ScalingList(16), std::nullopt, std::nullopt,   std::nullopt,
                      std::nullopt,    std::nullopt, ScalingList(64)};  // one 16-entry and one 64-entry list
    return s;
}

// 34 map units of two macroblock rows each are 1088 rows. With 4:2:0 fields a crop unit is four
// rows, so 2 units leave 1080.
Sps Interlaced() {
    Sps s;
    s.widthMbsMinus1 = 119;
    s.heightMapUnitsMinus1 = 33;
    s.frameMbsOnly = 0;
    s.crop = true;
    s.cropBottom = 2;
    return s;
}

// 720 x 592 before the crop. Units are two pixels each way in 4:2:0, so (2 + 6) * 2 leaves 704
// columns and (1 + 3) * 2 leaves 584 rows. Four different values show a side that is left out.
Sps Cropped() {
    Sps s;
    s.widthMbsMinus1 = 44;
    s.heightMapUnitsMinus1 = 36;
    s.crop = true;
    s.cropLeft = 2, s.cropRight = 6, s.cropTop = 1, s.cropBottom = 3;
    return s;
}

// The offsets come before the size in the syntax, so a miscounted cycle would spoil the 352 x 288
// expected of it.
Sps PocCycle(std::vector<int64_t> offsets) {
    Sps s;
    s.pocType = 1;
    s.pocCycle = std::move(offsets);
    s.widthMbsMinus1 = 21;
    s.heightMapUnitsMinus1 = 17;
    return s;
}

// Crops one unit at the right and one at the bottom, so the size read back shows how large a unit
// is: from 176 x 144, 4:2:0 leaves 174 x 142 and 4:4:4 leaves 175 x 143.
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

// A 4:4:4 matrix has twelve lists: the last four, of 64 entries, are the chroma ones.
Sps Chroma444WithTwelveLists() {
    Sps s = Chroma(244, 3, 1);
    s.scalingMatrixPresent = true;
    s.scalingLists.resize(12);
    // Lists 0 to 5 stay unsent. A reader that stopped after the eight lists of the other chroma
    // formats would take the rest as the fields that follow, and the size would be wrong.
    for (size_t i = 6; i < 12; ++i) s.scalingLists[i] = ScalingList(64);
    return s;
}

// Field coding doubles the rows of a crop unit: 4:2:0 loses four of 288 rows and gives 284, while
// monochrome and 4:2:2 lose two and give 286. Separate colour planes are cropped in single pixels,
// as 4:4:4 is.
INSTANTIATE_TEST_SUITE_P(
    Streams, SpsSizeTest,
    ::testing::Values(
        SizeCase{"Baseline704x576", Baseline(), 704, 576},
        SizeCase{"HighWithScalingListsAndCrop", HighWithScalingLists(), 1920, 1080},
        // Field-coded: map units count field pairs, crop rows count twice.
        SizeCase{"InterlacedCountsMapUnitsTwice", Interlaced(), 1920, 1080},
        SizeCase{"CropOnAllSides", Cropped(), 704, 584}, SizeCase{"PocType1EmptyCycle", PocCycle({}), 352, 288},
        SizeCase{"PocType1TwoOffsets", PocCycle({3, -2}), 352, 288},
        // Crop units follow the chroma format.
        SizeCase{"Chroma420Progressive", Chroma(100, 1, 1), 174, 142},
        SizeCase{"Chroma422Progressive", Chroma(122, 2, 1), 174, 143},
        SizeCase{"Chroma444OddWidth", Chroma(244, 3, 1), 175, 143},
        SizeCase{"Chroma444SeparatePlanes", Chroma(244, 3, 1, 1), 175, 143},
        SizeCase{"MonochromeInterlaced", Chroma(100, 0, 0), 175, 286},
        SizeCase{"Chroma422Interlaced", Chroma(122, 2, 0), 174, 286},
        SizeCase{"Chroma420Interlaced", Chroma(100, 1, 0), 174, 284},
        SizeCase{"Chroma444TwelveScalingLists", Chroma444WithTwelveLists(), 175, 143},
        // Every profile whose SPS carries the chroma fields, the CAVLC 4:4:4 intra one first.
        SizeCase{"Profile44", Chroma(44, 3, 1), 175, 143}, SizeCase{"Profile83", Chroma(83, 3, 1), 175, 143},
        SizeCase{"Profile86", Chroma(86, 3, 1), 175, 143}, SizeCase{"Profile118", Chroma(118, 3, 1), 175, 143},
        SizeCase{"Profile128", Chroma(128, 3, 1), 175, 143}, SizeCase{"Profile134", Chroma(134, 3, 1), 175, 143},
        SizeCase{"Profile135", Chroma(135, 3, 1), 175, 143}, SizeCase{"Profile138", Chroma(138, 3, 1), 175, 143},
        SizeCase{"Profile139", Chroma(139, 3, 1), 175, 143}, SizeCase{"Profile110", Chroma(110, 3, 1), 175, 143},
        // Profiles without them: 4:2:0 whatever the builder was told.
        SizeCase{"Profile77", Chroma(77, 3, 1), 174, 142}, SizeCase{"Profile101", Chroma(101, 3, 1), 174, 142}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SpsSize, ScalingListEndsWhenTheScaleReachesZero) {
    // delta_scale -8 brings the running scale from 8 to 0 after one code: the list ends there,
    // so the next list flag is the bit right after that code.
    Sps s;
    s.profile = 100;
    s.scalingMatrixPresent = true;
    // A reader that went on to 16 codes would use up the bits of the flags and the size behind
    // them, so the right size shows that it stopped.
    s.scalingLists = {std::vector<int>{-8}};  // list 0: one code
    const PictureSize size = Parse(Frame(s.Rbsp()));
    EXPECT_EQ(size.width, 704);
    EXPECT_EQ(size.height, 576);
}

// Reads a set that is expected to be valid. ASSERT macros need a function that returns void, so a
// refusal is reported with EXPECT and default fields are returned, which lets the caller's checks
// go on without touching an empty optional.
SpsFields Fields(const Sps& sps) {
    const std::vector<uint8_t> frame = sps.Nal();
    const std::optional<SpsFields> format = ParseNal(frame);
    EXPECT_TRUE(format.has_value()) << "refused";
    return format.value_or(SpsFields{});
}

TEST(SpsFields, PixelAspectRatioFromTheVui) {
    const struct {
        // idc, sarWidth and sarHeight are written; width and height are expected back. Codes 1 to
        // 16 name fixed ratios, such as 2 for 12:11, and 255 carries its own. 0 (unspecified) and
        // reserved codes such as 17 and 254 give 0:0, as does 255 with zeros.
        uint32_t idc, sarWidth, sarHeight, width, height;
    } cases[] = {{1, 0, 0, 1, 1},   {2, 0, 0, 12, 11}, {3, 0, 0, 10, 11}, {13, 0, 0, 160, 99}, {16, 0, 0, 2, 1},
                 {255, 4, 3, 4, 3}, {255, 0, 0, 0, 0}, {0, 0, 0, 0, 0},   {17, 0, 0, 0, 0},    {254, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        Sps sps;
        sps.aspectRatioIdc = c.idc;
        sps.sarWidth = c.sarWidth;
        sps.sarHeight = c.sarHeight;
        const SpsFields format = Fields(sps);
        EXPECT_EQ(format.sarWidth, c.width) << c.idc;
        EXPECT_EQ(format.sarHeight, c.height) << c.idc;
        // An unknown aspect must not cost the rest of the set.
        EXPECT_EQ(format.size.width, 704) << c.idc;
    }
}

TEST(SpsFields, TimingBehindTheOtherVuiFields) {
    // Puts as much as possible in front of the timing: twelve scaling lists, an explicit aspect,
    // colour description and chroma location. A wrong length in any of them would move the
    // timing's bits.
    Sps sps = Chroma444WithTwelveLists();
    sps.aspectRatioIdc = 255;
    sps.sarWidth = 64;
    sps.sarHeight = 45;
    sps.videoSignalWithColour = true;
    sps.chromaLocation = {{1, 1}};
    sps.timing = {{1001, 60000}};
    const SpsFields format = Fields(sps);
    EXPECT_EQ(format.sarWidth, 64u);
    EXPECT_EQ(format.sarHeight, 45u);
    EXPECT_EQ(format.numUnitsInTick, 1001u);
    EXPECT_EQ(format.timeScale, 60000u);
    EXPECT_EQ(Fields(Sps{}).timeScale, 0u) << "no VUI";
}

// The two sets are needed because the order count fields depend on the type: type 0 carries the
// length of the lsb, type 1 the offsets and the cycle.
TEST(SpsFields, WhatSliceHeadersAndOrderCountsNeed) {
    Sps type0 = Chroma(122, 2, 0);
    type0.spsId = 31;
    type0.pocType = 0;
    type0.log2MaxPocLsbMinus4 = 12;
    type0.log2MaxFrameNumMinus4 = 5;
    // Different depths for luma and chroma, so that swapping the two would show.
    type0.bitDepthLumaMinus8 = 2;
    type0.bitDepthChromaMinus8 = 1;
    const SpsFields f0 = Fields(type0);
    EXPECT_EQ(f0.profileIdc, 122u);
    EXPECT_EQ(f0.spsId, 31u);
    EXPECT_EQ(f0.chromaFormatIdc, 2u);
    EXPECT_EQ(f0.bitDepthLumaMinus8, 2u);
    EXPECT_EQ(f0.bitDepthChromaMinus8, 1u);
    // The lengths come back with the 4 added, 5 + 4 = 9 here and 12 + 4 = 16 for the lsb, while
    // the bit depths above stay as coded, less 8.
    EXPECT_EQ(f0.log2MaxFrameNum, 9u);
    EXPECT_EQ(f0.picOrderCntType, 0u);
    EXPECT_EQ(f0.log2MaxPicOrderCntLsb, 16u);
    EXPECT_EQ(f0.frameMbsOnly, 0u);

    // Negative and positive offsets mixed, so a lost sign or a changed order shows.
    Sps type1 = PocCycle({3, -2, 7});
    type1.deltaPicOrderAlwaysZero = 1;
    type1.offsetForNonRefPic = -5;
    type1.offsetForTopToBottomField = 4;
    const SpsFields f1 = Fields(type1);
    EXPECT_EQ(f1.picOrderCntType, 1u);
    EXPECT_EQ(f1.deltaPicOrderAlwaysZero, 1u);
    EXPECT_EQ(f1.offsetForNonRefPic, -5);
    EXPECT_EQ(f1.offsetForTopToBottomField, 4);
    EXPECT_EQ(f1.offsetsForRefFrame, (std::vector<int64_t>{3, -2, 7}));
    EXPECT_EQ(f1.size.width, 352);
}

TEST(SpsSize, EmulationPreventionBytesAreRemovedFirst) {
    // 00 00 00: profile_idc and the constraint flags 0, then level_idc 0 behind an
    // emulation-prevention byte.
    BitWriter w;
    // After the three zero bytes: SPS id 0, a 4-bit frame number, order count type 2, which has no
    // fields of its own, one reference frame and no gaps. Then 43 and 35 for 44 x 36 macroblocks,
    // frame coding, direct inference, no crop and no VUI.
    w.U(8, 0).U(8, 0).U(8, 0).Ue(0).Ue(0).Ue(2).Ue(1).U(1, 0).Ue(43).Ue(35).U(1, 1).U(1, 1).U(1, 0).U(1, 0);
    const std::vector<uint8_t> frame = Frame(w.Finish());
    // Skips the start code and header byte. Without the 03 in the unit the size check below would
    // prove nothing about removing it.
    ASSERT_EQ(std::vector<uint8_t>(frame.begin() + 5, frame.begin() + 9),
              (std::vector<uint8_t>{0x00, 0x00, 0x03, 0x00}));
    const PictureSize size = Parse(frame);
    EXPECT_EQ(size.width, 704);
    EXPECT_EQ(size.height, 576);
}

// What H.264 does not allow, as damage writes it, is refused (the size is then 0 x 0): FFmpeg's
// and GStreamer's readers refuse the same.
TEST(SpsRefusal, WhatH264DoesNotAllowIsNoSps) {
    const struct {
        const char* name;
        // Applied to a default set, which is read without trouble, so a refusal can only come from
        // what this changes.
        std::function<void(Sps&)> damage;
    } cases[] = {
        {"Identifier32", [](Sps& s) { s.spsId = 32; }},
        {"ChromaFormat4",
         [](Sps& s) {
             // The chroma format and bit depths are only coded for certain profiles; under the
             // default one this value would not reach the reader.
             s.profile = 100;
             s.chromaFormatIdc = 4;
         }},
        {"BitDepth15",
         [](Sps& s) {
             // Coded less 8, so 7 means 15 bits, one more than the 14 the syntax allows.
             s.profile = 110;
             s.bitDepthLumaMinus8 = 7;
         }},
        {"ChromaBitDepth15",
         [](Sps& s) {
             s.profile = 110;
             s.bitDepthChromaMinus8 = 7;
         }},
        {"FrameNumOf17Bits", [](Sps& s) { s.log2MaxFrameNumMinus4 = 13; }},
        {"PictureOrderType3", [](Sps& s) { s.pocType = 3; }},
        {"PictureOrderLsbOf17Bits",
         [](Sps& s) {
             // The lsb length is only coded for type 0. 13 + 4 gives 17 bits, one over the limit.
             s.pocType = 0;
             s.log2MaxPocLsbMinus4 = 13;
         }},
        {"CycleOf256",
         [](Sps& s) {
             // One more than the 255 offsets a cycle may have.
             s.pocType = 1;
             s.pocCycle.assign(256, 1);
         }},
        // Scaling deltas beyond a signed byte.
        {"ScaleDelta128",
         [](Sps& s) {
             s.profile = 100;
             s.scalingMatrixPresent = true;
             s.scalingLists = {std::vector<int>{128}};
         }},
        {"ScaleDeltaMinus129",
         [](Sps& s) {
             s.profile = 100;
             s.scalingMatrixPresent = true;
             // The bad delta is the third code of list 6, the first with 64 entries, so the range
             // has to be checked for every code and not just for the first one.
             s.scalingLists = {std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               std::vector<int>{1, 2, -129}};
         }},
        {"SeventeenReferenceFrames", [](Sps& s) { s.maxNumRefFrames = 17; }},
        {"WiderThanLevel62", [](Sps& s) { s.widthMbsMinus1 = 1055; }},
        {"LargerThanLevel62",
         [](Sps& s) {
             // 1001 x 501 macroblocks: each side is within the limit of 1055, but the product,
             // 501501, is over the 139264 that level 6.2 allows for a frame.
             s.widthMbsMinus1 = 1000;
             s.heightMapUnitsMinus1 = 500;
         }},
        {"HeightWrappingIn32Bits", [](Sps& s) { s.heightMapUnitsMinus1 = 0xFFFFFFFE; }},
        {"CropWiderThanThePicture",
         [](Sps& s) {
             s.crop = true;
             // (176 + 176) * 2 is exactly 704, so no column would be left: an empty picture is
             // refused as well as a negative size.
             s.cropLeft = 176;
             s.cropRight = 176;
         }},
        {"CropHigherThanThePicture",
         [](Sps& s) {
             s.crop = true;
             // 300 units of two rows are 600, more than the 576 there are.
             s.cropBottom = 300;
         }},
    };
    for (const auto& c : cases) {
        // A new set for each case, so damage does not add up.
        Sps sps;
        c.damage(sps);
        const std::vector<uint8_t> frame = sps.Nal();
        EXPECT_FALSE(ParseNal(frame).has_value()) << c.name;
        EXPECT_EQ(Parse(frame).width, 0) << c.name;
    }
    // Just inside what H.264 allows.
    Sps edge;
    edge.spsId = 31;
    edge.log2MaxFrameNumMinus4 = 12;
    edge.maxNumRefFrames = 16;
    // The widest picture allowed, 1055 macroblocks. It is 60 high, which keeps the product, 63300,
    // far below the frame limit, so only the width is at its edge.
    edge.widthMbsMinus1 = 1054;
    edge.heightMapUnitsMinus1 = 59;
    edge.crop = true;
    edge.cropRight = 8;
    // The crop of 8 units takes 16 pixels, as a unit is two wide in 4:2:0.
    EXPECT_EQ(Fields(edge).size.width, 1055 * 16 - 16);
    Sps edgeOffsets;
    edgeOffsets.pocType = 1;
    // The ends of the range H.264 gives these offsets: -2^31 + 1 to 2^31 - 1.
    edgeOffsets.offsetForNonRefPic = -2147483647;
    edgeOffsets.offsetForTopToBottomField = 2147483647;
    edgeOffsets.pocCycle = {-2147483647, 2147483647};
    EXPECT_EQ(Fields(edgeOffsets).offsetsForRefFrame, (std::vector<int64_t>{-2147483647, 2147483647}));
    Sps edgeScales;
    edgeScales.profile = 100;
    edgeScales.scalingMatrixPresent = true;
    std::vector<int> extremes(16, 0);  // deltas of 0 keep the scale to the list's end
    // The largest deltas both ways: the scale goes from 8 to 135, then 7, then 134, and stays
    // there. It never reaches 0, so all 16 codes belong to the list.
    extremes[0] = 127, extremes[1] = -128, extremes[2] = 127;
    edgeScales.scalingLists = {extremes};
    EXPECT_EQ(Fields(edgeScales).size.width, 704);
}

TEST(SpsRefusal, CutShortIsNoSps) {
    // Nothing after the header, or a few bytes of it: the syntax ends before its last field.
    EXPECT_FALSE(ParseNal({0, 0, 0, 1, 0x67}).has_value());
    // Profile, constraint flags and level are whole. The first bit of 0x80 is SPS id 0, and the
    // next code is a run of zeros that the data ends in.
    const std::vector<uint8_t> cut = {0, 0, 0, 1, 0x67, 66, 0, 40, 0x80};
    EXPECT_FALSE(ParseNal(cut).has_value());
    const std::vector<uint8_t> whole = Sps::OfSize(704, 576).Nal();
    // Goes up to two bytes short. With just the last byte missing all fields may still be there,
    // as that byte can hold no more than the stop bit.
    for (size_t size = 5; size < whole.size() - 1; ++size) {
        EXPECT_FALSE(ParseNal(whole, size).has_value()) << size;
    }
}

// A VUI that is cut short, or whose timing H.264 does not allow or no camera has, gives no
// aspect or timing; the SPS stands.
TEST(SpsRefusal, DamagedVuiTimingIsLeftOut) {
    const struct {
        const char* name;
        std::pair<uint32_t, uint32_t> timing;  // num_units_in_tick, time_scale
        // The frame rate is time_scale / (2 * num_units_in_tick). {1, 2000} is 1000 frames a
        // second and is kept, {1, 2000000} is a million and is dropped to 0; {1001, 60000} is
        // about 29.97.
        uint32_t timeScale;                    // kept
    } cases[] = {{"NoTicks", {0, 60}, 0},
                 {"NoTimeScale", {1, 0}, 0},
                 {"AMillionFramesASecond", {1, 2000000}, 0},
                 {"AThousandFramesASecond", {1, 2000}, 2000},
                 {"Ntsc", {1001, 60000}, 60000}};
    for (const auto& c : cases) {
        Sps sps;
        sps.timing = c.timing;
        const SpsFields format = Fields(sps);
        EXPECT_EQ(format.timeScale, c.timeScale) << c.name;
        EXPECT_EQ(format.size.width, 704) << c.name;
    }
    Sps sar;
    sar.aspectRatioIdc = 255;
    sar.sarWidth = 12;
    sar.sarHeight = 11;
    sar.timing = {{1, 50}};
    const std::vector<uint8_t> whole = sar.Nal();
    // Cut inside the timing: the aspect before it goes too, as the VUI is not whole.
    const std::optional<SpsFields> cut = ParseNal(whole, whole.size() - 4);
    // Stops here on a refusal, since the lines below read through the optional.
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->sarWidth, 0u);
    EXPECT_EQ(cut->timeScale, 0u);
    EXPECT_EQ(cut->size.width, 704);

    // A chroma sample location beyond H.264's six: the timing behind it is read from other bits.
    for (const uint32_t location : {0u, 5u, 6u, 40u}) {
        Sps located = sar;
        // The pair is the top and the bottom field's location. For 6 only the top one is out of
        // range, so that a check of the bottom alone would not pass.
        located.chromaLocation = {{location, location == 6 ? 0 : location}};
        const SpsFields format = Fields(located);
        const bool allowed = location <= 5;
        // The aspect comes before the location and was read correctly, yet it is dropped too: a
        // VUI counts as a whole or not at all.
        EXPECT_EQ(format.sarWidth, allowed ? 12u : 0u) << location;
        EXPECT_EQ(format.timeScale, allowed ? 50u : 0u) << location;
        EXPECT_EQ(format.size.width, 704) << location;
    }
    Sps bottomLocation = sar;
    // The other way round: a valid top location with a bottom one just past the limit of 5.
    bottomLocation.chromaLocation = {{0, 6}};
    EXPECT_EQ(Fields(bottomLocation).timeScale, 0u);
}

}  // namespace
}  // namespace vardel
