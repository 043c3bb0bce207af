// The survey of a recording's video that `vardel --info` gives: for every sequence of frames it
// counts the pictures the muxer stores, and what the muxer leaves out, exactly as the muxer
// itself does with the same frames (the muxer and its MP4 file are the oracle).
#include "muxer/VideoSurvey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "muxer/CMp4Muxer.h"
#include "support/H264Units.h"
#include "support/Mp4Inspector.h"
#include "support/PpsBuilder.h"
#include "support/SliceBuilder.h"
#include "support/SpsBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using namespace testing;  // the H.264 units and the inspector

struct SurveyCase {
    const char* name;
    std::vector<Bytes> frames;
    size_t shapes;  // picture shapes the stream holds
    bool bSlices;
};

VideoSurveyResult Survey(const std::vector<Bytes>& frames) {
    VideoSurvey survey;
    survey.SetMediaHeaderRate(25);
    for (const Bytes& f : frames) survey.Frame(f.data(), static_cast<int32_t>(f.size()), f.size(), false);
    return survey.Finish();
}

std::vector<SurveyCase> Cases() {
    Sps interlaced = Sps::OfSize(320, 240);
    interlaced.frameMbsOnly = 0;
    const Pps pps;
    auto field = [&](bool bottom, uint32_t frameNum, bool idr = false) {
        return FieldSlice(interlaced, pps, bottom, frameNum, idr);
    };
    const Bytes start = Cat({interlaced.Nal(), pps.Nal(), field(false, 0, true)});
    const Sps progressive = Sps::OfSize(320, 240);
    auto slice = [&](uint32_t type, uint32_t frameNum) {
        Slice s;
        s.nalRefIdc = type == kSliceB ? 0 : 2;
        s.sliceType = type;
        s.frameNum = frameNum;
        return s.Nal(progressive, pps);
    };
    Sps damaged = Sps::OfSize(320, 240);
    damaged.spsId = 40;  // H.264 allows up to 31
    return {
        {"FieldsTopThenBottom", {start, field(true, 0), field(false, 1), field(true, 1)}, 1, false},
        {"ALastFieldAlone", {start, field(true, 0), field(false, 1)}, 1, false},
        {"TheSameParityTwice", {start, field(true, 0), field(false, 1), field(false, 2), field(true, 2)}, 1, false},
        {"AnotherFrameNumber", {start, field(true, 0), field(false, 1), field(true, 2)}, 1, false},
        {"BothFieldsInOneRecord", {Cat({start, field(true, 0)}), Cat({field(false, 1), field(true, 1)})}, 1, false},
        {"FramesBeforeTheFirstSps", {kP, kP, KeyFrame(320, 240), kP}, 1, false},
        {"BytesWithoutAStartCode", {KeyFrame(320, 240), {1, 2, 3, 4, 5, 6}, kP}, 1, false},
        {"NoSpsAtAll", {kP, kP}, 0, false},
        {"ADamagedSps", {Cat({damaged.Nal(), kPps, kIdr}), KeyFrame(320, 240), Cat({damaged.Nal(), kP})}, 1, false},
        {"SizeChanges", {KeyFrame(320, 240), kP, KeyFrame(176, 144), kP, KeyFrame(320, 240)}, 2, false},
        {"BSlices",
         {Cat({progressive.Nal(), pps.Nal(), kIdr}), slice(kSliceP, 1), slice(kSliceB, 2), slice(kSliceP, 2)},
         1,
         true},
    };
}

TEST(VideoSurveyTest, CountsWhatTheMuxerStores) {
    TempDir dir;
    const std::string mp4 = dir / "out.mp4";
    for (const SurveyCase& c : Cases()) {
        CMp4Muxer muxer;
        muxer.Open(mp4.c_str());
        muxer.SetFrameRate(25);
        for (const Bytes& f : c.frames)
            static_cast<void>(muxer.WriteVideoFrame(f.data(), static_cast<int32_t>(f.size())));
        ASSERT_TRUE(muxer.Close()) << muxer.Failure().Message();
        const InspectedMovie file = InspectMp4(mp4);
        const size_t samples = file.tracks.empty() ? 0 : file.tracks.at(0).sampleSizes.size();

        const VideoSurveyResult survey = Survey(c.frames);
        EXPECT_EQ(survey.pictures, samples) << c.name;
        EXPECT_EQ(survey.hasTrack, !file.tracks.empty()) << c.name;
        EXPECT_EQ(survey.framesBeforeSps, muxer.Statistics().videoFramesBeforeSps) << c.name;
        EXPECT_EQ(survey.framesWithoutNalUnit, muxer.Statistics().videoFramesWithoutNalUnit) << c.name;
        EXPECT_EQ(survey.spsRefused, muxer.Statistics().spsRefused) << c.name;
        EXPECT_EQ(survey.shapes.size(), c.shapes) << c.name;
        EXPECT_EQ(survey.bSlices, c.bSlices) << c.name;
        if (!file.tracks.empty()) {
            const InspectedTrack& track = file.tracks.at(0);
            EXPECT_EQ(survey.shapes.at(0).width, track.entryWidth) << c.name;
            EXPECT_EQ(survey.shapes.at(0).height, track.entryHeight) << c.name;
        }
    }
}

// A frame too large to be held whole comes in pieces: the muxer keeps its sample only once all of
// it came and a NAL unit showed in it, wherever the pieces part it, and takes it back when the rest
// never comes. The survey, given the same head and the pieces after it, counts the frame the same.
TEST(VideoSurveyTest, CountsAFrameInPiecesAsTheMuxerStoresIt) {
    const Bytes noise(64, 0xA5);  // no start code in it
    const Bytes key = KeyFrame(320, 240);
    const std::vector<std::pair<const char*, Bytes>> frames = {
        {"NoStartCode", noise},
        {"AUnitAfterTheHead", Cat({noise, kP})},
        {"AThreeByteStartCode", Cat({noise, {0, 0, 1, 0x41, 0x9A}})},
        {"ZerosBeforeTheStartCode", Cat({noise, Bytes(9, 0), {1, 0x41}})},
        {"ZerosAtTheEnd", Cat({noise, Bytes(5, 0)})},
        {"AStartCodeWithNothingBehindIt", Cat({noise, {0, 0, 1}})},
    };
    TempDir dir;
    const std::string mp4 = dir / "out.mp4";
    for (const auto& [name, frame] : frames) {
        // Heads that end anywhere near the start code, pieces of every size up to the rest, and
        // the frame whole or cut short.
        for (size_t head = noise.size() - 2; head < frame.size(); ++head) {
            for (size_t piece = 1; piece <= frame.size() - head; ++piece) {
                for (const bool whole : {true, false}) {
                    const std::string label = std::string(name) + ", head " + std::to_string(head) + ", pieces of " +
                                              std::to_string(piece) + (whole ? "" : ", cut short");
                    CMp4Muxer muxer;
                    muxer.Open(mp4.c_str());
                    VideoSurvey survey;
                    static_cast<void>(muxer.WriteVideoFrame(key.data(), static_cast<int32_t>(key.size())));
                    survey.Frame(key.data(), static_cast<int32_t>(key.size()), key.size(), false);

                    static_cast<void>(muxer.BeginVideoFrame(frame.data(), static_cast<int32_t>(head)));
                    survey.Frame(frame.data(), static_cast<int32_t>(head), frame.size(), true);
                    const size_t end = whole ? frame.size() : frame.size() - 1;
                    for (size_t at = head; at < end; at += piece) {
                        const size_t size = std::min(piece, end - at);
                        muxer.ContinueVideoFrame(frame.data() + at, static_cast<uint32_t>(size));
                        if (survey.WantsPieces()) survey.FramePiece(frame.data() + at, size);
                    }
                    if (whole) {
                        muxer.EndVideoFrame();
                        survey.EndFrame();
                    } else {
                        muxer.AbandonVideoFrame();
                    }
                    static_cast<void>(muxer.WriteVideoFrame(kP.data(), static_cast<int32_t>(kP.size())));
                    survey.Frame(kP.data(), static_cast<int32_t>(kP.size()), kP.size(), false);
                    ASSERT_TRUE(muxer.Close()) << label;

                    const VideoSurveyResult counted = survey.Finish();
                    EXPECT_EQ(counted.pictures, muxer.Statistics().videoFramesWritten) << label;
                    EXPECT_EQ(counted.framesWithoutNalUnit, muxer.Statistics().videoFramesWithoutNalUnit) << label;
                }
            }
        }
    }
}

// A frame whose first slice lies beyond the head the survey looks at first is not surveyed until
// more of it is there; one whose head holds the slice with room behind it is.
TEST(VideoSurveyTest, KnowsWhenAHeadHoldsEnough) {
    const Bytes frame = Cat({KeyFrame(320, 240), Filler(2000)});
    const Bytes late = Cat({Sps::OfSize(320, 240).Nal(), kPps, Filler(3000), kIdr, Filler(1000)});
    const auto head = [](const Bytes& f, size_t size) {
        return VideoSurvey::HeadSuffices(f.data(), static_cast<int32_t>(size), f.size());
    };
    EXPECT_TRUE(head(frame, 1024));
    EXPECT_TRUE(head(frame, frame.size()));
    EXPECT_FALSE(head(late, 1024));  // parameter sets and filler only
    EXPECT_FALSE(head(late, 3100));  // the slice starts, without room for its header
    EXPECT_TRUE(head(late, late.size() - 400));
}

}  // namespace
}  // namespace vardel
