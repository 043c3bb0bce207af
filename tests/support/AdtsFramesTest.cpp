// The split of the encoder stage's output into AAC samples: whole frames only, by their length
// fields, and never a byte outside the caller's buffer.
#include "support/AdtsFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/H264Units.h"

namespace vardel {
namespace {

using testing::Bytes;
using testing::Cat;

// An ADTS frame of `payload` bytes of `fill` whose length field says `length` (header included).
Bytes Frame(int32_t payload, uint8_t fill, int32_t length) {
    const auto n = static_cast<uint32_t>(length);
    const uint8_t header[] = {0xFF,
                              0xF1,
                              0x6C,
                              static_cast<uint8_t>(0x40 | (n >> 11 & 3)),
                              static_cast<uint8_t>(n >> 3),
                              static_cast<uint8_t>((n & 7) << 5 | 0x1F),
                              0xFC};
    // Made at its size and written over: GCC 12 at -O3 warns (-Warray-bounds, wrongly) when a
    // vector made from a list grows.
    Bytes frame(sizeof header + static_cast<size_t>(payload), fill);
    std::copy(std::begin(header), std::end(header), frame.begin());
    return frame;
}
Bytes Frame(int32_t payload, uint8_t fill) { return Frame(payload, fill, payload + 7); }

struct SplitCase {
    const char* name;
    Bytes bytes;
    std::vector<Bytes> payloads;  // the samples expected, in order
    int32_t consumed;             // where the split stops
};

class AdtsSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AdtsSplitTest, TakesWholeFramesByTheirLengthFields) {
    const SplitCase& c = GetParam();
    const auto size = static_cast<int32_t>(c.bytes.size());
    std::vector<Bytes> payloads;
    int32_t at = 0;
    AdtsFrame frame;
    while (NextAdtsFrame(c.bytes.data(), size, at, frame)) {
        ASSERT_GE(frame.payload, c.bytes.data());
        ASSERT_LE(frame.payload + frame.payloadSize, c.bytes.data() + size);
        payloads.emplace_back(frame.payload, frame.payload + frame.payloadSize);
    }
    EXPECT_EQ(payloads, c.payloads);
    EXPECT_EQ(at, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AdtsSplitTest,
    ::testing::Values(
        SplitCase{"Nothing", {}, {}, 0},
        SplitCase{"TwoFrames", Cat({Frame(3, 0xA1), Frame(5, 0xB2)}), {Bytes(3, 0xA1), Bytes(5, 0xB2)}, 22},
        SplitCase{"HeaderOnlyFrame", Frame(0, 0), {Bytes{}}, 7},
        SplitCase{"LargestFrame", Frame(8191 - 7, 0x5A), {Bytes(8184, 0x5A)}, 8191},
        SplitCase{"FewerBytesThanAHeaderAfterAFrame", Cat({Frame(2, 1), Bytes{0xFF, 0xF1, 0x6C}}), {Bytes(2, 1)}, 9},
        SplitCase{"LengthPastTheEnd", Cat({Frame(2, 1), Frame(4, 2, 12)}), {Bytes(2, 1)}, 9},
        SplitCase{"LengthShorterThanAHeader", Cat({Frame(2, 1), Frame(4, 2, 6), Frame(1, 3)}), {Bytes(2, 1)}, 9},
        SplitCase{"LengthZero", Frame(9, 2, 0), {}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(AdtsSplit, RefusesPositionsOutsideTheBytes) {
    const Bytes bytes = Frame(3, 1);
    AdtsFrame frame;
    for (int32_t at : {-1, 11, 1 << 30}) {
        int32_t position = at;
        EXPECT_FALSE(NextAdtsFrame(bytes.data(), static_cast<int32_t>(bytes.size()), position, frame)) << at;
        EXPECT_EQ(position, at);
    }
    int32_t at = 0;
    EXPECT_FALSE(NextAdtsFrame(bytes.data(), -5, at, frame));
    EXPECT_FALSE(NextAdtsFrame(nullptr, 10, at, frame));
}

}  // namespace
}  // namespace vardel
