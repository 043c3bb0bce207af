#include "h264/NalUnit.h"

#include <gtest/gtest.h>

#include <vector>

namespace vardel {
namespace {

struct ExpectedUnit {
    int32_t start;
    int32_t type;
    int32_t size;
    int32_t headerOffset;
    int32_t advance;
};

struct ScanCase {
    const char* name;
    std::vector<uint8_t> data;
    std::vector<ExpectedUnit> units;  // in scan order; the scan then ends with 0
};

class NalScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(NalScanTest, FindsEveryUnitThenStops) {
    const ScanCase& c = GetParam();
    const auto length = static_cast<int32_t>(c.data.size());
    int32_t offset = 0;
    for (const ExpectedUnit& want : c.units) {
        ASSERT_EQ(offset, want.start);
        NalUnit nal;
        const int32_t advance = FindNalUnit(c.data.data(), length, offset, nal);
        EXPECT_EQ(advance, want.advance);
        EXPECT_EQ(nal.type, want.type);
        EXPECT_EQ(nal.size, want.size);
        EXPECT_EQ(nal.header - c.data.data(), want.headerOffset);
        offset += advance;
    }
    NalUnit untouched;
    untouched.type = 99;
    EXPECT_EQ(FindNalUnit(c.data.data(), length, offset, untouched), 0);
    EXPECT_EQ(untouched.type, 99) << "a failed search must leave the unit alone";
}

INSTANTIATE_TEST_SUITE_P(
    AnnexBFrames, NalScanTest,
    ::testing::Values(
        ScanCase{"TwoUnits", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC},
                 {{0, 7, 3, 4, 7}, {7, 8, 2, 11, 6}}},
        ScanCase{"LeadingBytesBelongToFirstAdvance",
                 {0x11, 0x22, 0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68},
                 {{0, 7, 2, 6, 8}, {8, 8, 1, 12, 5}}},
        ScanCase{"StartCodeAtTheVeryEndIsNoBoundary", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1},
                 {{0, 7, 7, 4, 11}}},
        ScanCase{"OnlyAStartCode", {0, 0, 0, 1}, {}},
        ScanCase{"NoStartCode", {0x67, 0x42, 0, 0, 1, 0x68}, {}},
        ScanCase{"OneTrailingZero", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0}, {{0, 7, 4, 4, 8}}},
        ScanCase{"ThreeTrailingZeros", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0}, {{0, 7, 6, 4, 10}}},
        ScanCase{"ExtraZeroBeforeStartCodeCountsToUnitBefore",
                 {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 0, 1, 0x68, 0xCC},
                 {{0, 7, 4, 4, 8}, {8, 8, 2, 12, 6}}},
        ScanCase{"ThreeByteStartCodeIsNoBoundary", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC},
                 {{0, 7, 8, 4, 12}}},
        ScanCase{"TwoStartCodesInARowGiveAnEmptyUnit", {0, 0, 0, 1, 0, 0, 0, 1, 0x67},
                 {{0, 0, 0, 4, 4}, {4, 7, 1, 8, 5}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(NalScan, StartBeyondTheDataFindsNothing) {
    const std::vector<uint8_t> data = {0, 0, 0, 1, 0x67};
    NalUnit nal;
    EXPECT_EQ(FindNalUnit(data.data(), 5, 5, nal), 0);
    EXPECT_EQ(FindNalUnit(data.data(), 5, 9, nal), 0);
    EXPECT_EQ(FindNalUnit(nullptr, 0, 0, nal), 0);
}

}  // namespace
}  // namespace vardel
