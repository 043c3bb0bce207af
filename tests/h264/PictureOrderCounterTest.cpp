// Picture order counts of streams composed from the H.264 syntax, against the counts worked out
// by hand from H.264 8.2.1 for each picture.
#include "h264/PictureOrderCounter.h"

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

// What a frame should count: nothing, or the order count and whether it starts a period.
using Expected = std::optional<std::pair<int64_t, bool>>;

std::vector<Expected> CountFrames(const std::vector<Bytes>& frames) {
    PictureOrderCounter counter;
    std::vector<Expected> counted;
    for (const Bytes& frame : frames) {
        std::vector<NalUnit> nals;
        NalUnit nal;
        const auto length = static_cast<int32_t>(frame.size());
        for (int32_t offset = 0; const int32_t advance = FindNalUnit(frame.data(), length, offset, nal);) {
            nals.push_back(nal);
            offset += advance;
        }
        const std::optional<PictureOrder> order = counter.Frame(nals.data(), nals.size());
        counted.push_back(order ? Expected({order->count, order->startsPeriod}) : std::nullopt);
    }
    return counted;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A stream of one SPS and PPS: in front of the first slice, then one slice per frame.
std::vector<Bytes> Stream(const Sps& sps, const Pps& pps, const std::vector<Slice>& slices) {
    std::vector<Bytes> frames;
    for (const Slice& slice : slices) {
        frames.push_back(frames.empty() ? Cat({sps.Nal(), pps.Nal(), slice.Nal(sps, pps)}) : slice.Nal(sps, pps));
    }
    return frames;
}

Slice Ref(uint32_t type, uint32_t frameNum, uint32_t pocLsb = 0) {
    Slice s;
    s.sliceType = type;
    s.frameNum = frameNum;
    s.pocLsb = pocLsb;
    return s;
}

Slice NonRef(uint32_t type, uint32_t frameNum, uint32_t pocLsb = 0) {
    Slice s = Ref(type, frameNum, pocLsb);
    s.nalRefIdc = 0;
    return s;
}

Sps Type0(uint32_t log2MaxPocLsb) {
    Sps s;
    s.pocType = 0;
    s.log2MaxPocLsbMinus4 = log2MaxPocLsb - 4;
    return s;
}

Expected Starts(int64_t count) { return Expected({count, true}); }
Expected At(int64_t count) { return Expected({count, false}); }

struct OrderCase {
    const char* name;
    std::vector<Bytes> frames;
    std::vector<Expected> counts;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class PictureOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PictureOrderTest, CountsAsH264Defines) { EXPECT_EQ(CountFrames(GetParam().frames), GetParam().counts); }

// Type 0 with a 4-bit lsb: the counts pass 16, and a B picture after the wrap reaches back below it.
OrderCase Type0Wrap() {
    return {"Type0BFramesAcrossTheLsbWrap",
            Stream(Type0(4), Pps{},
                   {Slice::Idr(), Ref(kSliceP, 1, 6), NonRef(kSliceB, 2, 2), NonRef(kSliceB, 2, 4), Ref(kSliceP, 2, 12),
                    NonRef(kSliceB, 3, 8), NonRef(kSliceB, 3, 10), Ref(kSliceP, 3, 2), NonRef(kSliceB, 4, 14),
                    NonRef(kSliceB, 4, 0)}),
            {Starts(0), At(6), At(2), At(4), At(12), At(8), At(10), At(18), At(14), At(16)}};
}

// A frame's count is the lower of its two fields'.
OrderCase Type0BottomField() {
    Pps pps;
    pps.bottomFieldPicOrderInFramePresent = 1;
    Slice p = Ref(kSliceP, 1, 4);
    p.deltaPocBottom = -1;
    Slice b = NonRef(kSliceB, 2, 2);
    b.deltaPocBottom = 1;
    return {"Type0FrameTakesItsEarlierField", Stream(Type0(4), pps, {Slice::Idr(), p, b}), {Starts(0), At(3), At(2)}};
}

OrderCase Type0Fields() {
    Sps sps = Type0(4);
    sps.frameMbsOnly = 0;
    Slice idr = Slice::Idr();
    idr.fieldPic = true;
    Slice bottom = Ref(kSliceP, 1, 1);
    bottom.fieldPic = bottom.bottomField = true;
    Slice top = Ref(kSliceP, 2, 4);
    top.fieldPic = true;
    return {"Type0FieldPictures", Stream(sps, Pps{}, {idr, bottom, top}), {Starts(0), At(1), At(4)}};
}

// Type 1: expected counts from a cycle of two reference frames (+4, +2), non-reference pictures
// 2 earlier, one with a delta of its own.
OrderCase Type1() {
    Sps sps;
    sps.pocType = 1;
    sps.offsetForNonRefPic = -2;
    sps.pocCycle = {4, 2};
    Slice b2 = NonRef(kSliceB, 3);
    b2.deltaPoc[0] = 1;
    return {
        "Type1CycleAndNonReferencePictures",
        Stream(sps, Pps{}, {Slice::Idr(), Ref(kSliceP, 1), NonRef(kSliceB, 2), Ref(kSliceP, 2), b2, Ref(kSliceP, 3)}),
        {Starts(0), At(4), At(2), At(6), At(5), At(10)}};
}

// Type 2: twice the frame number (one less for non-reference pictures), across its wrap at 16.
OrderCase Type2() {
    return {"Type2AcrossTheFrameNumberWrap",
            Stream(Sps{}, Pps{},
                   {Slice::Idr(), Ref(kSliceP, 1), NonRef(kSliceP, 2), Ref(kSliceP, 2), Ref(kSliceP, 15),
                    Ref(kSliceP, 0), NonRef(kSliceP, 1)}),
            {Starts(0), At(2), At(3), At(4), At(30), At(32), At(33)}};
}

// Operation 5 resets the counting: the picture counts 0 and starts a period; the pictures after
// it count from it. The marking is reached through an override of the reference counts, list
// modifications and a weight table with chroma weights.
OrderCase ResetInAPSlice() {
    Pps pps;
    pps.weightedPred = 1;
    Slice reset = Ref(kSliceP, 3, 8);
    reset.refIdxActiveMinus1 = {{2, 0}};
    reset.modificationsL0 = {{0, 1}, {2, 0}};
    reset.markingOperations = {{1, 0}, {5}};
    return {
        "ResetOperationInAWeightedPSlice",
        Stream(Type0(4), pps, {Slice::Idr(), Ref(kSliceP, 1, 4), reset, NonRef(kSliceB, 1, 14), Ref(kSliceP, 1, 2)}),
        {Starts(0), At(4), Starts(0), At(-2), At(2)}};
}

// The same in a reference B slice of a 4:4:4 stream coded with separate colour planes: a colour
// plane id, and weights without chroma.
OrderCase ResetInABSlice() {
    Sps sps = Type0(5);
    sps.profile = 244;
    sps.chromaFormatIdc = 3;
    sps.separateColourPlane = 1;
    Pps pps;
    pps.weightedBipredIdc = 1;
    pps.transform8x8Fields = true;
    Slice reset = Ref(kSliceB, 2, 10);
    reset.refIdxActiveMinus1 = {{1, 1}};
    reset.modificationsL0 = {{1, 0}};
    reset.modificationsL1 = {{0, 2}};
    reset.markingOperations = {{5}};
    return {"ResetOperationInAWeightedReferenceBSlice",
            Stream(sps, pps, {Slice::Idr(), Ref(kSliceP, 1, 6), reset, Ref(kSliceP, 3, 4)}),
            {Starts(0), At(6), Starts(0), At(4)}};
}

// Parameter sets by id: a slice naming a PPS not seen has no count; one seen later counts; an
// SPS replaced under its id changes the counting from then on.
OrderCase ParameterSetsById() {
    Sps type2;
    Sps type0 = Type0(4);
    Pps first;
    Pps other;
    other.ppsId = 3;
    Slice throughOther = Ref(kSliceP, 1);
    const Bytes unknown = throughOther.Nal(type2, other);
    return {"ParameterSetsById",
            {Cat({type2.Nal(), first.Nal(), Slice::Idr().Nal(type2, first)}), unknown, Cat({other.Nal(), unknown}),
             Cat({type0.Nal(), first.Nal(), Slice::Idr(6).Nal(type0, first)}), Ref(kSliceP, 1, 10).Nal(type0, first)},
            {Starts(0), std::nullopt, At(2), Starts(6), At(10)}};
}

OrderCase Unreadable() {
    const Sps sps;
    const Pps pps;
    const Bytes whole = Ref(kSliceP, 1).Nal(sps, pps);
    Pps groups;  // flexible macroblock ordering with a slice-group map too large to read
    groups.ppsId = 1;
    groups.numSliceGroupsMinus1 = 2;
    groups.sliceGroupMapType = 6;
    groups.picSizeInMapUnitsMinus1 = 8000;
    Pps fewGroups = groups;  // the same ordering, with a map that is read
    fewGroups.ppsId = 2;
    fewGroups.picSizeInMapUnitsMinus1 = 98;
    return {"NoCountWithoutAReadableHeader",
            {Cat({sps.Nal(), pps.Nal(), Slice::Idr().Nal(sps, pps)}), Bytes(whole.begin(), whole.begin() + 6),
             Cat({testing::NalWithStartCode(0x06, {5, 1, 0xFF, 0x80})}),
             Cat({groups.Nal(), Ref(kSliceP, 1).Nal(sps, groups)}),
             Cat({fewGroups.Nal(), Ref(kSliceP, 2).Nal(sps, fewGroups)})},
            {Starts(0), std::nullopt, std::nullopt, std::nullopt, At(4)}};
}

INSTANTIATE_TEST_SUITE_P(Streams, PictureOrderTest,
                         ::testing::Values(Type0Wrap(), Type0BottomField(), Type0Fields(), Type1(), Type2(),
                                           ResetInAPSlice(), ResetInABSlice(), ParameterSetsById(), Unreadable()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel
