// Composition offsets from picture order counts in decoding order, against display positions
// worked out by hand: each offset is display position + delay - decoding position, in frames.
#include "muxer/CompositionOrder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vardel {
namespace {

struct OrderCase {
    const char* name;
    std::vector<std::optional<PictureOrder>> counts;  // in decoding order
    uint32_t delay;
    std::vector<uint32_t> offsets;  // empty: shown in decoding order
};

std::optional<PictureOrder> Starts(int64_t count) { return PictureOrder{count, true}; }
std::optional<PictureOrder> At(int64_t count) { return PictureOrder{count, false}; }

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// 0, 2, ..., 38, then -1.
std::vector<std::optional<PictureOrder>> ReachingBack() {
    std::vector<std::optional<PictureOrder>> counts = {Starts(0)};
    for (int64_t i = 1; i < 20; ++i) counts.push_back(At(2 * i));
    counts.push_back(At(-1));
    return counts;
}

// The first four shown before the last one is decoded, then the last, then the rest.
std::vector<uint32_t> ReachingBackOffsets() {
    std::vector<uint32_t> offsets(4, 16);
    offsets.insert(offsets.end(), 16, 17);
    offsets.push_back(0);
    return offsets;
}

class CompositionOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CompositionOrderTest, ShowsThePicturesInOrderOfTheirCounts) {
    CompositionOrder order;
    for (const auto& count : GetParam().counts) order.Add(count);
    const CompositionOrder::Offsets offsets = order.Finish();
    EXPECT_EQ(offsets.delayFrames, GetParam().delay);
    EXPECT_EQ(offsets.frames, GetParam().offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CompositionOrderTest,
    ::testing::Values(
        OrderCase{"DecodingOrderNeedsNothing", {Starts(0), At(2), At(4), At(6)}, 0, {}},
        OrderCase{"NoCountsAtAll", {std::nullopt, std::nullopt, std::nullopt}, 0, {}},
        // I0 P3 B1 B2 P6 B4 B5
        OrderCase{"TwoBFrames", {Starts(0), At(6), At(2), At(4), At(12), At(8), At(10)}, 1, {1, 3, 0, 0, 3, 0, 0}},
        // I0 P4 B2 b1 b3: the referenced B picture is shown between the two it predicts
        OrderCase{"BPyramid", {Starts(0), At(8), At(4), At(2), At(6)}, 2, {2, 5, 2, 0, 1}},
        // Each period is sorted apart: the second IDR picture follows all of the first period.
        OrderCase{"PeriodsSortedApart", {Starts(0), At(4), At(2), Starts(0), At(4), At(2)}, 1, {1, 2, 0, 1, 2, 0}},
        // A sample without a count is shown right after the sample decoded before it.
        OrderCase{"UncountedSampleFollowsItsPredecessor", {Starts(0), At(4), std::nullopt, At(2)}, 2, {2, 3, 3, 0}},
        // A recording that starts at an I picture whose leading B pictures come before it.
        OrderCase{"LeadingPicturesOfAnOpenGroup", {At(8), At(4), At(6), At(16), At(12)}, 1, {3, 0, 0, 2, 0}},
        // H.264 lets no picture wait for more than 16 later ones: one that would reach back
        // further (a damaged count) is shown next in line, and the delay stays at 16 frames.
        OrderCase{"NoPictureReachesBackPastSixteen", ReachingBack(), 16, ReachingBackOffsets()}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel
