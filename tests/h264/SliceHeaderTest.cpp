// Slice headers composed from the H.264 syntax (7.3.3) for parameter sets composed the same way:
// each field picture order counting uses, read past every field before it, and the headers
// H.264 does not allow, or that are cut short, refused.
#include "h264/SliceHeader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/PpsBuilder.h"
#include "support/SliceBuilder.h"
#include "support/SpsBuilder.h"

namespace vardel {
namespace {

using testing::kSliceB;
using testing::kSliceI;
using testing::kSliceP;
using testing::Pps;
using testing::Slice;
using testing::Sps;
using Bytes = std::vector<uint8_t>;

// The sets as a stream's frames bring them: read by their own readers from their units.
ParameterSets SetsOf(const std::vector<Sps>& spses, const std::vector<Pps>& ppses) {
    ParameterSets sets;
    for (const Sps& sps : spses) {
        const Bytes nal = sps.Nal();
        std::optional<SpsFields> read = ParseSequenceParameterSet(nal.data() + 4, static_cast<int32_t>(nal.size() - 4));
        EXPECT_TRUE(read.has_value());
        if (read) sets.Add(std::move(*read));
    }
    for (const Pps& pps : ppses) {
        const Bytes nal = pps.Nal();
        const std::optional<PpsFields> read =
            ParsePictureParameterSet(nal.data() + 4, static_cast<int32_t>(nal.size() - 4));
        EXPECT_TRUE(read.has_value());
        if (read) sets.Add(*read);
    }
    return sets;
}

// The header of a slice unit (start code, header byte, escaped RBSP), from its first `size`
// bytes after the start code.
std::optional<SliceHeader> ParseNal(const Bytes& nal, const ParameterSets& sets, size_t size) {
    return ParseSliceHeader(nal.data() + 4, static_cast<int32_t>(size), sets);
}

std::optional<SliceHeader> ParseNal(const Bytes& nal, const ParameterSets& sets) {
    return ParseNal(nal, sets, nal.size() - 4);
}

Sps Type0(uint32_t log2MaxFrameNum, uint32_t log2MaxPocLsb) {
    Sps s;
    s.pocType = 0;
    s.log2MaxFrameNumMinus4 = log2MaxFrameNum - 4;
    s.log2MaxPocLsbMinus4 = log2MaxPocLsb - 4;
    return s;
}

Sps Type1(bool alwaysZero) {
    Sps s;
    s.pocType = 1;
    s.deltaPicOrderAlwaysZero = alwaysZero ? 1 : 0;
    s.pocCycle = {2, 2};
    return s;
}

Sps Interlaced(uint32_t pocType) {
    Sps s = pocType == 0 ? Type0(4, 6) : Sps{};
    s.frameMbsOnly = 0;
    s.heightMapUnitsMinus1 = 17;
    return s;
}

// 4:4:4 with its colour planes coded apart: each slice names its plane first.
Sps SeparatePlanes() {
    Sps s = Type0(6, 8);
    s.profile = 244;
    s.chromaFormatIdc = 3;
    s.separateColourPlane = 1;
    return s;
}

Pps WithBottomDelta() {
    Pps p;
    p.bottomFieldPicOrderInFramePresent = 1;
    return p;
}

// Every field before the marking present: redundant picture counts and both weight tables.
Pps EverythingBeforeTheMarking() {
    Pps p;
    p.redundantPicCntPresent = 1;
    p.weightedPred = 1;
    p.weightedBipredIdc = 1;
    p.numRefIdxL0DefaultActiveMinus1 = 2;
    p.numRefIdxL1DefaultActiveMinus1 = 1;
    return p;
}

Slice Ref(uint32_t type, uint32_t frameNum) {
    Slice s;
    s.sliceType = type;
    s.frameNum = frameNum;
    return s;
}

Slice Idr(uint32_t idrPicId, uint32_t pocLsb) {
    Slice s = Slice::Idr(pocLsb);
    s.idrPicId = idrPicId;
    return s;
}

Slice WithPoc(Slice s, uint32_t lsb, int bottomDelta) {
    s.pocLsb = lsb;
    s.deltaPocBottom = bottomDelta;
    return s;
}

Slice WithDeltas(Slice s, int top, int bottom) {
    s.deltaPoc[0] = top;
    s.deltaPoc[1] = bottom;
    return s;
}

Slice Field(Slice s, bool bottom) {
    s.fieldPic = true;
    s.bottomField = bottom;
    return s;
}

Slice Marking(Slice s, std::vector<std::vector<uint32_t>> operations) {
    s.markingOperations = std::move(operations);
    return s;
}

Slice NonRef(Slice s) {
    s.nalRefIdc = 0;
    return s;
}

// A B slice that overrides its reference counts, reorders both lists and carries weights for
// every reference.
Slice Reordered(uint32_t refsMinus1) {
    Slice s = Ref(kSliceB, 3);
    s.refIdxActiveMinus1 = {{refsMinus1, refsMinus1}};
    s.modificationsL0 = {{0, 2}, {2, 1}};
    s.modificationsL1 = {{1, 0}};
    return s;
}

struct ReadCase {
    const char* name;
    Sps sps;
    Pps pps;
    Slice slice;
    bool resets;  // memory_management_control_operation 5 among its operations
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SliceHeaderReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SliceHeaderReadTest, ReadsEveryFieldPictureOrderCountingUses) {
    const ReadCase& c = GetParam();
    const ParameterSets sets = SetsOf({c.sps}, {c.pps});
    const std::optional<SliceHeader> h = ParseNal(c.slice.Nal(c.sps, c.pps), sets);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->sps, sets.SpsOf(*sets.Pps(c.pps.ppsId)));
    EXPECT_EQ(h->pps, sets.Pps(c.pps.ppsId));
    EXPECT_EQ(h->idr, c.slice.idr);
    EXPECT_EQ(h->nalRefIdc, c.slice.nalRefIdc);
    EXPECT_EQ(h->frameNum, c.slice.frameNum);
    EXPECT_EQ(h->fieldPic, c.slice.fieldPic);
    EXPECT_EQ(h->bottomField, c.slice.bottomField);
    const bool type0 = c.sps.pocType == 0;
    const bool type1 = c.sps.pocType == 1 && c.sps.deltaPicOrderAlwaysZero == 0;
    const bool bottomDelta = c.pps.bottomFieldPicOrderInFramePresent == 1 && !c.slice.fieldPic;
    EXPECT_EQ(h->picOrderCntLsb, type0 ? c.slice.pocLsb : 0);
    EXPECT_EQ(h->deltaPicOrderCntBottom, type0 && bottomDelta ? c.slice.deltaPocBottom : 0);
    EXPECT_EQ(h->deltaPicOrderCnt[0], type1 ? c.slice.deltaPoc[0] : 0);
    EXPECT_EQ(h->deltaPicOrderCnt[1], type1 && bottomDelta ? c.slice.deltaPoc[1] : 0);
    EXPECT_EQ(h->resetsPictureOrder, c.resets);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SliceHeaderReadTest,
    ::testing::Values(
        ReadCase{"idr_with_order_count", Type0(4, 8), Pps{}, Idr(7, 200), false},
        ReadCase{"idr_with_bottom_delta", Type0(4, 8), WithBottomDelta(), WithPoc(Idr(1, 6), 6, -3), false},
        ReadCase{"widest_frame_number_and_order_count", Type0(16, 16), Pps{}, WithPoc(Ref(kSliceP, 65535), 65535, 0),
                 false},
        ReadCase{"order_count_type_1_deltas", Type1(false), WithBottomDelta(), WithDeltas(Ref(kSliceP, 2), 4, -2),
                 false},
        ReadCase{"order_count_type_1_always_zero", Type1(true), WithBottomDelta(), WithDeltas(Ref(kSliceP, 2), 4, -2),
                 false},
        ReadCase{"order_count_type_2", Sps{}, Pps{}, Ref(kSliceP, 9), false},
        ReadCase{"top_field", Interlaced(0), WithBottomDelta(), Field(WithPoc(Ref(kSliceP, 5), 20, 1), false), false},
        ReadCase{"bottom_field", Interlaced(0), WithBottomDelta(), Field(WithPoc(Ref(kSliceP, 5), 21, 1), true), false},
        ReadCase{"frame_of_an_interlaced_stream", Interlaced(0), WithBottomDelta(), WithPoc(Ref(kSliceP, 5), 22, 1),
                 false},
        ReadCase{"bottom_field_order_count_type_2", Interlaced(2), Pps{}, Field(Ref(kSliceP, 6), true), false},
        ReadCase{"separate_colour_planes", SeparatePlanes(), Pps{}, WithPoc(Ref(kSliceP, 37), 130, 0), false},
        ReadCase{"reset_alone", Type0(4, 6), Pps{}, Marking(Ref(kSliceP, 4), {{5}}), true},
        ReadCase{"reset_after_other_operations", Type0(4, 6), Pps{},
                 Marking(Ref(kSliceP, 4), {{1, 3}, {2, 0}, {3, 1, 0}, {4, 2}, {6, 1}, {5}}), true},
        ReadCase{"operations_without_reset", Type0(4, 6), Pps{}, Marking(Ref(kSliceP, 4), {{1, 3}, {4, 2}, {6, 1}}),
                 false},
        ReadCase{"reset_after_every_field_of_a_p_slice", Type0(4, 6), EverythingBeforeTheMarking(),
                 Marking(Ref(kSliceP, 4), {{5}}), true},
        ReadCase{"reset_after_every_field_of_a_b_slice", Type0(4, 6), EverythingBeforeTheMarking(),
                 Marking(Reordered(3), {{5}}), true},
        // Both weight tables of 32 references: a header far longer than most, read whole.
        ReadCase{"reset_after_the_largest_weight_tables", Type0(4, 6), EverythingBeforeTheMarking(),
                 Marking(Reordered(31), {{1, 0}, {5}}), true},
        ReadCase{"i_slice_with_reset", Type0(4, 6), EverythingBeforeTheMarking(), Marking(Ref(kSliceI, 4), {{5}}),
                 true},
        // Its marking is never read: a non-reference picture has none.
        ReadCase{"non_reference_slice", Type0(4, 6), Pps{}, NonRef(WithPoc(Ref(kSliceB, 4), 3, 0)), false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SliceHeaderTest, ReadsWithTheSetsTheSliceNames) {
    // Two streams' worth of sets: the slice's PPS 3 refers to SPS 1, whose field lengths differ
    // from SPS 0's, and carries the bottom field's order count delta.
    Sps sps0 = Type0(4, 4);
    Sps sps1 = Type0(9, 11);
    sps1.spsId = 1;
    Pps pps0;
    Pps pps3 = WithBottomDelta();
    pps3.ppsId = 3;
    pps3.spsId = 1;
    const ParameterSets sets = SetsOf({sps0, sps1}, {pps0, pps3});
    const std::optional<SliceHeader> h = ParseNal(WithPoc(Ref(kSliceP, 300), 1500, -5).Nal(sps1, pps3), sets);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->pps->ppsId, 3u);
    EXPECT_EQ(h->sps->spsId, 1u);
    EXPECT_EQ(h->frameNum, 300u);
    EXPECT_EQ(h->picOrderCntLsb, 1500u);
    EXPECT_EQ(h->deltaPicOrderCntBottom, -5);
}

TEST(SliceHeaderTest, ReadsThroughEmulationPreventionBytes) {
    // Frame number and order count 0 in 16 bits each are 32 zero bits: the unit carries them with
    // an 03 byte, and the fields after them would shift if it were read as it stands.
    const Sps sps = Type0(16, 16);
    const Pps pps = WithBottomDelta();
    const Slice slice = WithPoc(Ref(kSliceP, 0), 0, 7);
    const Bytes nal = slice.Nal(sps, pps);
    ASSERT_GT(nal.size(), slice.Rbsp(sps, pps).size() + 5) << "the header needs an emulation-prevention byte";
    const std::optional<SliceHeader> h = ParseNal(nal, SetsOf({sps}, {pps}));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->deltaPicOrderCntBottom, 7);
}

struct RefusedCase {
    const char* name;
    Sps sps;
    Pps pps;  // the one the slice is written for; only `known` is in the table
    Pps known;
    Slice slice;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class SliceHeaderRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SliceHeaderRefusedTest, RefusesTheHeader) {
    const RefusedCase& c = GetParam();
    const Bytes nal = c.slice.Nal(c.sps, c.pps);
    EXPECT_FALSE(ParseNal(nal, SetsOf({c.sps}, {c.known})).has_value());
}

Pps Numbered(uint32_t ppsId, uint32_t spsId) {
    Pps p;
    p.ppsId = ppsId;
    p.spsId = spsId;
    return p;
}

Slice OfType(uint32_t code) {
    Slice s;
    s.sliceType = code;
    return s;
}

Slice Overriding(uint32_t type, uint32_t l0, uint32_t l1) {
    Slice s = Ref(type, 1);
    s.refIdxActiveMinus1 = {{l0, l1}};
    return s;
}

Slice Modified(std::vector<std::pair<uint32_t, uint32_t>> l0) {
    Slice s = Ref(kSliceP, 1);
    s.modificationsL0 = std::move(l0);
    return s;
}

// A default of 33 references from the PPS, which slices that do not override it keep.
Pps DefaultOf33() {
    Pps p;
    p.numRefIdxL0DefaultActiveMinus1 = 32;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SliceHeaderRefusedTest,
    ::testing::Values(RefusedCase{"unknown_pps", Sps{}, Numbered(4, 0), Numbered(0, 0), Ref(kSliceP, 1)},
                      RefusedCase{"pps_of_an_unknown_sps", Sps{}, Numbered(0, 2), Numbered(0, 2), Ref(kSliceP, 1)},
                      RefusedCase{"slice_type_10", Sps{}, Pps{}, Pps{}, OfType(10)},
                      RefusedCase{"p_slice_of_33_references", Sps{}, Pps{}, Pps{}, Overriding(kSliceP, 32, 0)},
                      RefusedCase{"b_slice_of_33_backward_references", Sps{}, Pps{}, Pps{}, Overriding(kSliceB, 0, 32)},
                      // A default of 33 from the PPS, which slices that do not override it keep.
                      RefusedCase{"default_of_33_references", Sps{}, DefaultOf33(), DefaultOf33(), Ref(kSliceP, 1)},
                      RefusedCase{"list_modification_6", Sps{}, Pps{}, Pps{}, Modified({{0, 1}, {6, 0}})},
                      RefusedCase{"marking_operation_7", Sps{}, Pps{}, Pps{}, Marking(Ref(kSliceP, 1), {{1, 0}, {7}})}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SliceHeaderTest, RefusesAHeaderCutShortAnywhere) {
    // Slices whose header ends with a long marking, one of them past the first few dozen bytes
    // that are read first: cut anywhere before the marking's last byte, each is refused. The
    // slice data (24 bytes), slice_qp_delta and the deblocking field and the stop bit follow
    // the marking, in at most 27 bytes.
    const Sps sps = Type0(8, 10);
    const Pps pps = EverythingBeforeTheMarking();
    const std::vector<std::vector<uint32_t>> operations = {{1, 17}, {3, 40, 2}, {2, 9}, {6, 3}, {4, 5}, {5}};
    for (const Slice& slice : {Marking(Ref(kSliceP, 77), operations), Marking(Reordered(31), operations)}) {
        const Bytes rbsp = slice.Rbsp(sps, pps);
        const Bytes nal = slice.Nal(sps, pps);
        ASSERT_EQ(nal.size(), rbsp.size() + 5) << "no emulation-prevention byte, so that cuts count in RBSP bytes";
        const ParameterSets sets = SetsOf({sps}, {pps});
        ASSERT_TRUE(ParseNal(nal, sets).has_value());
        for (size_t rbspBytes = 0; rbspBytes + 27 <= rbsp.size(); ++rbspBytes) {
            EXPECT_FALSE(ParseNal(nal, sets, 1 + rbspBytes).has_value()) << rbspBytes << " of " << rbsp.size();
        }
    }
}

TEST(SliceHeaderTest, RefusesAHeaderOfAnIdrPictureCutAfterItsOrderCount) {
    // The header is read up to the order count alone, and something must follow it.
    const Sps sps = Type0(4, 4);
    // first_mb_in_slice 1, slice_type 0001000, pic_parameter_set_id 1, frame_num 0000, idr_pic_id
    // 1, pic_order_cnt_lsb 0101: 18 bits.
    const Slice slice = Idr(0, 5);
    const Bytes nal = slice.Nal(sps, Pps{});
    const ParameterSets sets = SetsOf({sps}, {Pps{}});
    EXPECT_TRUE(ParseNal(nal, sets, 4).has_value());
    EXPECT_FALSE(ParseNal(nal, sets, 3).has_value());  // 16 of its 18 bits
    EXPECT_FALSE(ParseNal(nal, sets, 1).has_value());
}

struct TypeCase {
    uint32_t code;
    std::optional<uint32_t> type;
};

class SliceTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SliceTypeTest, ReadsTheTypeWithoutTheSets) {
    const Bytes nal = OfType(GetParam().code).Nal(Sps{}, Pps{});
    EXPECT_EQ(ReadSliceType(nal.data() + 4, static_cast<int32_t>(nal.size() - 4)), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Codes, SliceTypeTest,
                         ::testing::Values(TypeCase{0, kSliceP}, TypeCase{1, kSliceB}, TypeCase{2, kSliceI},
                                           TypeCase{3, 3u}, TypeCase{4, 4u}, TypeCase{5, kSliceP}, TypeCase{6, kSliceB},
                                           TypeCase{7, kSliceI}, TypeCase{9, 4u}, TypeCase{10, std::nullopt},
                                           TypeCase{1000, std::nullopt}));

TEST(SliceTypeTest, ReadsNoTypeFromAHeaderCutShort) {
    Slice slice = OfType(kSliceI);
    slice.firstMb = 1000;  // 19 bits, the type's 3 after them
    const Bytes nal = slice.Nal(Sps{}, Pps{});
    EXPECT_EQ(ReadSliceType(nal.data() + 4, 4), kSliceI);
    EXPECT_EQ(ReadSliceType(nal.data() + 4, 3), std::nullopt);
    EXPECT_EQ(ReadSliceType(nal.data() + 4, 1), std::nullopt);
}

}  // namespace
}  // namespace vardel
