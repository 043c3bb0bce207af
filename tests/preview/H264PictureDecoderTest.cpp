// The thumbnails' decoder on small streams written by the H.264 syntax itself: pictures of
// I_PCM macroblocks whose samples are known, P pictures of skipped macroblocks that repeat them,
// and a picture cut short. Without a usable libavcodec (a library of its name without its calls
// first in LD_LIBRARY_PATH, which ctest sets for one run) the decoder says why it cannot open.
#include "preview/H264PictureDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/H264Units.h"
#include "support/PpsBuilder.h"
#include "support/SliceBuilder.h"
#include "support/SpsBuilder.h"

namespace vardel {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::kSliceI;
using testing::Pps;
using testing::Slice;
using testing::Sps;

// What a test looks at in a picture: its size and one luma and chroma sample per macroblock.
struct Seen {
    int width = 0;
    int height = 0;
    std::vector<int> luma;  // the top-left sample of each macroblock, left to right
    int cb = 0;
    int cr = 0;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.width << "x" << s.height << " luma";
    for (int v : s.luma) *os << " " << v;
    *os << " chroma " << s.cb << "," << s.cr;
}

// Two macroblocks side by side: 32 x 16.
Sps TwoMacroblocks() {
    Sps sps;
    sps.widthMbsMinus1 = 1;
    sps.heightMapUnitsMinus1 = 0;
    return sps;
}

const Sps kSps = TwoMacroblocks();
const Pps kPps;

// An IDR picture whose two macroblocks have every luma sample at `left` and `right`, chroma 128;
// with the parameter sets in front, as a recorder writes a key frame.
Bytes KeyFrame(uint8_t left, uint8_t right, uint32_t idrPicId) {
    Slice slice = Slice::Idr();
    slice.sliceType = kSliceI;
    slice.idrPicId = idrPicId;
    slice.pcmLuma = {left, right};
    return Cat({kSps.Nal(), kPps.Nal(), slice.Nal(kSps, kPps)});
}

// A P picture that repeats the one before it.
Bytes Repeat(uint32_t frameNum) {
    Slice slice;
    slice.frameNum = frameNum;
    slice.skipped = 2;
    return slice.Nal(kSps, kPps);
}

Seen Describe(const PlanarPicture& p) {
    Seen seen{p.width, p.height, {}, 0, 0};
    for (int x = 0; x < p.width; x += 16) seen.luma.push_back(p.luma.data[x]);
    if (p.cb.data != nullptr) seen.cb = p.cb.data[0];
    if (p.cr.data != nullptr) seen.cr = p.cr.data[0];
    return seen;
}

// The pictures handed out for the frames, fed one at a time, and at their end.
std::vector<Seen> Decode(const std::vector<Bytes>& frames, int64_t maxPixels = 1 << 20) {
    H264PictureDecoder decoder(maxPixels);
    const Status opened = decoder.Open();
    EXPECT_TRUE(opened.Ok()) << opened.Message();
    if (!opened.Ok()) return {};
    std::vector<Seen> pictures;
    for (const Bytes& frame : frames) {
        const H264PictureDecoder::DecodeOutcome result = decoder.Feed(frame.data(), frame.size());
        EXPECT_NE(result, H264PictureDecoder::DecodeOutcome::Unsupported) << decoder.Reason();
        if (result == H264PictureDecoder::DecodeOutcome::Picture) pictures.push_back(Describe(decoder.Picture()));
    }
    while (decoder.Drain() == H264PictureDecoder::DecodeOutcome::Picture)
        pictures.push_back(Describe(decoder.Picture()));
    return pictures;
}

Seen Picture(int left, int right) { return Seen{32, 16, {left, right}, 128, 128}; }

bool WithoutLibAv() { return std::getenv("VARDEL_EXPECT_NO_DECODER") != nullptr; }

class H264PictureDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (WithoutLibAv()) GTEST_SKIP() << "runs with a libavcodec that cannot be used";
    }
};

TEST_F(H264PictureDecoderTest, DecodesEachPictureAsItsMacroblocksSay) {
    const std::vector<Seen> pictures = Decode({KeyFrame(40, 200, 0), Repeat(1), KeyFrame(90, 16, 1), Repeat(1)});
    EXPECT_EQ(pictures, (std::vector<Seen>{Picture(40, 200), Picture(40, 200), Picture(90, 16), Picture(90, 16)}));
}

TEST_F(H264PictureDecoderTest, HandsOutNothingFromADamagedPictureUpToTheNextKeyFrame) {
    // The key frame cut inside its second macroblock's samples, and the picture that repeats it.
    Bytes damaged = KeyFrame(60, 180, 1);
    damaged.resize(damaged.size() - 200);
    const std::vector<Seen> pictures =
        Decode({KeyFrame(40, 200, 0), Repeat(1), damaged, Repeat(1), KeyFrame(90, 16, 0), Repeat(1)});
    EXPECT_EQ(pictures, (std::vector<Seen>{Picture(40, 200), Picture(40, 200), Picture(90, 16), Picture(90, 16)}));
}

TEST_F(H264PictureDecoderTest, PassesOverFramesWithoutAPicture) {
    // Frames before the first key frame refer to nothing; empty frames and bytes that hold no
    // NAL unit are refused by the decoder outright.
    const std::vector<Seen> pictures = Decode({Repeat(1), {}, {1, 2, 3, 4, 5, 6}, KeyFrame(40, 200, 0), Repeat(1)});
    EXPECT_EQ(pictures, (std::vector<Seen>{Picture(40, 200), Picture(40, 200)}));
}

TEST_F(H264PictureDecoderTest, RefusesPicturesLargerThanItWasToldOf) {
    // 512 luma samples a picture: refused below that, decoded well above it.
    EXPECT_EQ(Decode({KeyFrame(40, 200, 0), Repeat(1)}, 511), std::vector<Seen>{});
    EXPECT_EQ(Decode({KeyFrame(40, 200, 0)}, 2048), std::vector<Seen>{Picture(40, 200)});
}

TEST(H264PictureDecoderWithoutLibAvTest, SaysWhyItCannotOpen) {
    if (!WithoutLibAv()) GTEST_SKIP() << "runs with a libavcodec that cannot be used";
    H264PictureDecoder decoder(1 << 20);
    const Status opened = decoder.Open();
    EXPECT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Code(), StatusCode::NotFound);
    EXPECT_EQ(opened.Message().rfind("libavcodec cannot decode pictures: no avcodec_find_decoder", 0), 0u)
        << opened.Message();
}

}  // namespace
}  // namespace vardel
