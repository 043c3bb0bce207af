// Picture parameter sets composed from the H.264 syntax (7.3.2.2): the fields slice headers
// depend on, read past every form of slice-group map, and the sets H.264 does not allow refused.
#include "h264/PictureParameterSet.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/PpsBuilder.h"

namespace vardel {
namespace {

using testing::Pps;
using Bytes = std::vector<uint8_t>;

// The PPS of `nal` (start code, header byte, escaped RBSP) read from its first `size` bytes.
std::optional<PpsFields> ParseNal(const Bytes& nal, size_t size) {
    return ParsePictureParameterSet(nal.data() + 4, static_cast<int32_t>(size - 4));
}

std::optional<PpsFields> ParseNal(const Bytes& nal) { return ParseNal(nal, nal.size()); }

// Every field the reader hands on, set apart from its default so that a field read from the
// wrong place shows.
Pps EveryFieldSet() {
    Pps p;
    p.ppsId = 37;
    p.spsId = 5;
    p.bottomFieldPicOrderInFramePresent = 1;
    p.numRefIdxL0DefaultActiveMinus1 = 3;
    p.numRefIdxL1DefaultActiveMinus1 = 6;
    p.weightedPred = 1;
    p.weightedBipredIdc = 2;
    p.redundantPicCntPresent = 1;
    return p;
}

Pps WithSliceGroups(uint32_t groupsMinus1, uint32_t mapType) {
    Pps p = EveryFieldSet();
    p.numSliceGroupsMinus1 = groupsMinus1;
    p.sliceGroupMapType = mapType;
    p.picSizeInMapUnitsMinus1 = 395;  // a 704 x 576 picture's macroblocks, for map type 6
    return p;
}

Pps Plain() { return Pps{}; }

Pps HighProfileTail() {
    Pps p = EveryFieldSet();
    p.transform8x8Fields = true;
    return p;
}

Pps LargestIds() {
    Pps p;
    p.ppsId = 255;
    p.spsId = 31;
    return p;
}

void ExpectFields(const PpsFields& read, const Pps& written) {
    EXPECT_EQ(read.ppsId, written.ppsId);
    EXPECT_EQ(read.spsId, written.spsId);
    EXPECT_EQ(read.bottomFieldPicOrderInFramePresent, written.bottomFieldPicOrderInFramePresent);
    EXPECT_EQ(read.numRefIdxL0DefaultActiveMinus1, written.numRefIdxL0DefaultActiveMinus1);
    EXPECT_EQ(read.numRefIdxL1DefaultActiveMinus1, written.numRefIdxL1DefaultActiveMinus1);
    EXPECT_EQ(read.weightedPred, written.weightedPred);
    EXPECT_EQ(read.weightedBipredIdc, written.weightedBipredIdc);
    EXPECT_EQ(read.redundantPicCntPresent, written.redundantPicCntPresent);
}

struct ReadCase {
    const char* name;
    Pps pps;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PpsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PpsReadTest, ReadsEveryFieldTheSlicesDependOn) {
    const Pps& pps = GetParam().pps;
    const std::optional<PpsFields> read = ParseNal(pps.Nal());
    ASSERT_TRUE(read.has_value());
    ExpectFields(*read, pps);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, PpsReadTest,
    ::testing::Values(ReadCase{"plain", Plain()}, ReadCase{"every_field_set", EveryFieldSet()},
                      ReadCase{"largest_ids", LargestIds()}, ReadCase{"high_profile_tail", HighProfileTail()},
                      ReadCase{"run_lengths_map", WithSliceGroups(3, 0)},
                      ReadCase{"dispersed_map", WithSliceGroups(2, 1)},
                      ReadCase{"foreground_map", WithSliceGroups(3, 2)}, ReadCase{"box_out_map", WithSliceGroups(1, 3)},
                      ReadCase{"raster_scan_map", WithSliceGroups(1, 4)}, ReadCase{"wipe_map", WithSliceGroups(1, 5)},
                      ReadCase{"explicit_map", WithSliceGroups(7, 6)}),
    [](const auto& p) { return std::string(p.param.name); });

struct RefusedCase {
    const char* name;
    Pps pps;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class PpsRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PpsRefusedTest, RefusesValuesH264DoesNotAllow) { EXPECT_FALSE(ParseNal(GetParam().pps.Nal()).has_value()); }

Pps Refused(uint32_t ppsId, uint32_t spsId, uint32_t groupsMinus1) {
    Pps p;
    p.ppsId = ppsId;
    p.spsId = spsId;
    p.numSliceGroupsMinus1 = groupsMinus1;
    return p;
}

// An explicit map larger than any set that is read holds: 2^20 map units of three bits.
Pps OversizedExplicitMap() {
    Pps p = WithSliceGroups(7, 6);
    p.picSizeInMapUnitsMinus1 = (1u << 20) - 1;
    return p;
}

INSTANTIATE_TEST_SUITE_P(Sets, PpsRefusedTest,
                         ::testing::Values(RefusedCase{"pps_id_over_255", Refused(256, 0, 0)},
                                           RefusedCase{"sps_id_over_31", Refused(0, 32, 0)},
                                           RefusedCase{"nine_slice_groups", Refused(0, 0, 8)},
                                           RefusedCase{"oversized_explicit_map", OversizedExplicitMap()}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PictureParameterSetTest, RefusesASetCutShortAnywhereBeforeItsLastField) {
    // Without the High profiles' fields the last byte holds the redundant_pic_cnt_present_flag or
    // the stop bit after it: every shorter unit ends before the fields do.
    for (const Pps& pps : {Plain(), EveryFieldSet(), WithSliceGroups(3, 0), WithSliceGroups(7, 6)}) {
        const Bytes nal = pps.Nal();
        for (size_t size = 4; size < nal.size(); ++size) {
            EXPECT_FALSE(ParseNal(nal, size).has_value()) << size << " of " << nal.size() << " bytes";
        }
    }
}

TEST(PictureParameterSetTest, NeedsNoneOfTheFieldsAfterTheRedundantPictureFlag) {
    // The High profiles' transform_8x8_mode_flag and the rest are never read: a set cut among
    // them still gives its fields, once the byte after the flag is there.
    const Pps pps = HighProfileTail();
    const Bytes nal = pps.Nal();
    const std::optional<PpsFields> read = ParseNal(nal, nal.size() - 1);
    ASSERT_TRUE(read.has_value());
    ExpectFields(*read, pps);
}

TEST(PictureParameterSetTest, ReadsThroughEmulationPreventionBytes) {
    // Default reference counts near 2^24 (the set does not bound them; slices refuse them) are
    // runs of zeros that the unit carries with 03 bytes in them: read as they stand, the fields
    // after them would shift.
    Pps pps = EveryFieldSet();
    pps.numRefIdxL0DefaultActiveMinus1 = (1u << 24) - 1;
    pps.numRefIdxL1DefaultActiveMinus1 = (1u << 24) - 1;
    const Bytes nal = pps.Nal();
    ASSERT_GT(nal.size(), pps.Rbsp().size() + 5) << "the set needs an emulation-prevention byte to show anything";
    const std::optional<PpsFields> read = ParseNal(nal);
    ASSERT_TRUE(read.has_value());
    ExpectFields(*read, pps);
}

TEST(PictureParameterSetTest, RefusesAUnitOfItsHeaderByteAlone) {
    const Bytes header = {0x68};
    EXPECT_FALSE(ParsePictureParameterSet(header.data(), 1).has_value());
    EXPECT_FALSE(ParsePictureParameterSet(header.data(), 0).has_value());
}

}  // namespace
}  // namespace vardel
