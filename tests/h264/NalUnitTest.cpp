/*
 * Checks FindNalUnit, which finds H.264 units behind their start codes. One group of tests walks
 * small hand-written frames, adding each returned advance to the offset until a call returns 0,
 * and compares every unit with a table. Another runs the same walk over random frames beside a
 * slow scan that tries each offset. Both rely on an advance counting from the offset passed in,
 * while the unit's pointers point into the frame itself.
 */
#include "h264/NalUnit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vardel {
namespace {

// start and headerOffset count from the start of the frame, advance from start. The second unit of
// TwoUnits starts at 7, has its header at 11 and advances 6, which ends at 13, the frame's length.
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
        // Ties the table to the walk: an advance that is off by one stops the case here, before
        // later units are searched for from the wrong place.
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
    // A unit type has five bits, so 99 can't come from any header byte and a write would show.
    untouched.type = 99;
    EXPECT_EQ(FindNalUnit(c.data.data(), length, offset, untouched), 0);
    EXPECT_EQ(untouched.type, 99) << "a failed search must leave the unit alone";
}

// Zeros count differently by what follows them. Before another start code they are in no unit's
// size and fall into the next advance; at the end of the data they stay in the last unit, so BB 00
// 00 00 gives size 6.
INSTANTIATE_TEST_SUITE_P(
    AnnexBFrames, NalScanTest,
    ::testing::Values(
        ScanCase{
            "TwoUnits", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC}, {{0, 7, 3, 4, 7}, {7, 8, 2, 11, 6}}},
        ScanCase{"LeadingBytesBelongToFirstAdvance",
                 {0x11, 0x22, 0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68},
                 {{0, 7, 2, 6, 8}, {8, 8, 1, 12, 5}}},
        ScanCase{"StartCodeAtTheVeryEndIsNoBoundary", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1}, {{0, 7, 7, 4, 11}}},
        ScanCase{"OnlyAStartCode", {0, 0, 0, 1}, {}}, ScanCase{"NoStartCode", {0x67, 0x42, 0, 1, 0x68, 0, 0}, {}},
        ScanCase{"OneTrailingZero", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0}, {{0, 7, 4, 4, 8}}},
        ScanCase{"ThreeTrailingZeros", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0}, {{0, 7, 6, 4, 10}}},
        ScanCase{"ZerosBeforeAStartCodeBelongToNoUnit",
                 {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 0, 1, 0x68, 0xCC},
                 {{0, 7, 3, 4, 7}, {7, 8, 2, 12, 7}}},
        ScanCase{"ThreeByteStartCodes",
                 {0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC},
                 {{0, 7, 3, 3, 6}, {6, 8, 2, 9, 5}}},
        // An access unit delimiter behind four bytes, the units behind three, as encoders write.
        ScanCase{"ThreeByteStartCodesAfterADelimiter",
                 {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x65, 0x88},
                 {{0, 9, 2, 4, 6}, {6, 7, 2, 9, 5}, {11, 5, 2, 14, 5}}},
        ScanCase{
            "TwoStartCodesInARowGiveAnEmptyUnit", {0, 0, 0, 1, 0, 0, 0, 1, 0x67}, {{0, 0, 0, 4, 4}, {4, 7, 1, 8, 5}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(NalScan, StartBeyondTheDataFindsNothing) {
    const std::vector<uint8_t> data = {0, 0, 0, 1, 0x67};
    NalUnit nal;
    EXPECT_EQ(FindNalUnit(data.data(), 5, 5, nal), 0);
    // An offset past the length must give 0 as well, not only one equal to it.
    EXPECT_EQ(FindNalUnit(data.data(), 5, 9, nal), 0);
    EXPECT_EQ(FindNalUnit(nullptr, 0, 0, nal), 0);
}

// The scan as plainly as it can be written: every offset in turn.
int32_t ReferenceFindNalUnit(const std::vector<uint8_t>& d, int32_t start, NalUnit& out) {
    // Asks for a byte behind the 1, so a start code that ends the data is no boundary and
    // d[header] below always exists. The bound is p + 3 < size because size - 3 would wrap for
    // shorter data.
    auto isStartCode = [&](size_t p) { return p + 3 < d.size() && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1; };
    size_t p = static_cast<size_t>(start);
    while (p < d.size() && !isStartCode(p)) ++p;
    if (p >= d.size()) return 0;
    const size_t header = p + 3;
    size_t q = header;
    while (q < d.size() && !isStartCode(q)) ++q;
    size_t end = std::min(q, d.size());
    if (q < d.size()) {
        while (end > header && d[end - 1] == 0) --end;  // zeros in front of a start code
    }
    // The low five bits are the type: 0x67 gives 7, 0x41 gives 1.
    out.type = d[header] & 0x1F;
    out.size = static_cast<int32_t>(end - header);
    out.header = d.data() + header;
    // Steps back over the zeros in front, so a four-byte start code begins at its first zero, but
    // never to before start.
    size_t code = p;
    while (code > static_cast<size_t>(start) && d[code - 1] == 0) --code;
    out.startCode = d.data() + code;
    // At least 3 when a unit is found, as end is never below header; 0 can therefore only mean
    // that nothing was found.
    return static_cast<int32_t>(end - static_cast<size_t>(start));
}

TEST(NalScan, AgreesWithAPlainScanOnRandomFrames) {
    // Bytes drawn mostly from 0 and 1 make start codes, near-misses and runs of zeros common, at
    // every alignment and near both ends of the data.
    std::mt19937 random(2024);
    // Repeated entries set the odds: 0 is drawn three times in nine, 1 twice. The 3 makes 00 00
    // 03, which looks like a start code but is none.
    const uint8_t alphabet[] = {0, 0, 0, 1, 1, 0x67, 0x41, 0xFF, 3};
    for (int trial = 0; trial < 20000; ++trial) {
        // Lengths run from 0 to 79, so empty frames occur too. The generator's output is fixed by
        // the C++ standard and used without a distribution, so a trial number names the same frame
        // on every platform.
        std::vector<uint8_t> data(random() % 80);
        for (uint8_t& b : data) b = alphabet[random() % sizeof alphabet];
        const auto length = static_cast<int32_t>(data.size());
        int32_t offset = 0;
        for (;;) {
            NalUnit got, want;
            const int32_t advance = FindNalUnit(data.data(), length, offset, got);
            // Compared before anything else: when both return 0 the units are not filled in, and
            // the loop ends.
            ASSERT_EQ(advance, ReferenceFindNalUnit(data, offset, want)) << "trial " << trial;
            if (advance == 0) break;
            ASSERT_EQ(got.type, want.type);
            ASSERT_EQ(got.size, want.size);
            ASSERT_EQ(got.header, want.header);
            ASSERT_EQ(got.startCode, want.startCode);
            offset += advance;
        }
    }
}

}  // namespace
}  // namespace vardel
