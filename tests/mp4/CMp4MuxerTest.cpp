/*
 * Drives the muxer with hand-made H.264 frames and checks two things: the code each
 * WriteVideoFrame call returns, and the tracks and samples found when the finished MP4 is read
 * back. Most tests go through one helper that opens, writes and closes a muxer, then parse the
 * file it left, so the muxer must be closed before anything is inspected. The later tests drive a
 * muxer directly, to cover calls without an open file, a path that is too long and a movie without
 * video.
 */
#include "mp4/CMp4Muxer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/H264Units.h"
#include "support/Mp4Inspector.h"
#include "support/SpsBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using namespace testing;  // the H.264 units and the inspector

class MuxerTest : public ::testing::Test {
protected:
    // The same path for the whole test, so a second Mux call writes to the file of the first;
    // inspect each result before muxing again.
    std::string Output() const { return m_dir / "out.mp4"; }

    // Writes the frames through a fresh muxer and returns the results of WriteVideoFrame.
    std::vector<int32_t> Mux(const std::vector<Bytes>& frames, int32_t frameRate = 25) {
        CMp4Muxer muxer;
        muxer.Open(Output().c_str());
        // Set after Open and before the first frame, because the sample duration is derived from
        // it.
        muxer.m_frameRate = frameRate;
        std::vector<int32_t> results;
        for (const Bytes& f : frames) {
            results.push_back(muxer.WriteVideoFrame(f.data(), static_cast<int32_t>(f.size())));
        }
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a function that returns results.
        EXPECT_TRUE(muxer.Close()) << muxer.Error();
        return results;
    }

    testing::TempDir m_dir;
};

TEST_F(MuxerTest, FirstKeyFrameSetsUpTheTrack) {
    const Bytes first = KeyFrame(1280, 720);
    Mux({first, kP});
    const auto movie = InspectMp4(Output());
    EXPECT_EQ(movie.timeScale, 9000u);
    ASSERT_EQ(movie.tracks.size(), 1u);
    const auto& track = movie.tracks[0];
    EXPECT_EQ(track.handler, "vide");
    EXPECT_EQ(track.timeScale, 9000u);
    EXPECT_EQ(track.width, 1280u);
    EXPECT_EQ(track.height, 720u);
    EXPECT_EQ(track.entryWidth, 1280);
    EXPECT_EQ(track.entryHeight, 720);
    EXPECT_EQ(track.lengthSizeMinusOne, 3);
    ASSERT_EQ(track.timeToSample.size(), 1u);
    // Both samples last 9000 / 25 = 360 ticks, so they share one run: count 2, duration 360.
    EXPECT_EQ(track.timeToSample[0], std::make_pair(2u, 360u));
    // The avcC carries the SPS (from its header byte) and the PPS; its profile bytes are the SPS's.
    const Bytes sps = Sps::OfSize(1280, 720).Nal();
    ASSERT_EQ(track.sps.size(), 1u);
    EXPECT_EQ(track.sps[0], Bytes(sps.begin() + 4, sps.end()));
    ASSERT_EQ(track.pps.size(), 1u);
    EXPECT_EQ(track.pps[0], Bytes(kPps.begin() + 4, kPps.end()));
    // Offset 4 skips the start code and 5 the NAL header byte too, which leaves the three bytes
    // from profile to level.
    EXPECT_EQ(track.avcProfile, Bytes(sps.begin() + 5, sps.begin() + 8));
    // The sample is the frame with each start code replaced by its unit's big-endian size.
    const Bytes sample = testing::ReadSample(Output(), track, 0);
    // Sizes match because a four-byte length takes the place of each four-byte start code.
    ASSERT_EQ(sample.size(), first.size());
    const auto spsSize = static_cast<uint8_t>(sps.size() - 4);
    EXPECT_EQ(Bytes(sample.begin(), sample.begin() + 5), (Bytes{0, 0, 0, spsSize, 0x67}));
    // The SPS with its length fills as many bytes as it did with its start code, so the length of
    // the PPS begins at sps.size().
    EXPECT_EQ(Bytes(sample.begin() + static_cast<long>(sps.size()), sample.begin() + static_cast<long>(sps.size()) + 4),
              (Bytes{0, 0, 0, 4}));
    // iods (tag, 4-byte length, id, OD and scene profiles, then audio, visual): no audio
    // capability needed, visual profile level 1.
    ASSERT_EQ(movie.iods.size(), 12u);
    EXPECT_EQ(movie.iods[9], 0xFF);
    EXPECT_EQ(movie.iods[10], 1);
}

TEST_F(MuxerTest, SampleDurationFollowsTheFrameRate) {
    // The division drops the remainder: 9000 / 7 is 1285.7 and gives 1285.
    const struct { int32_t rate; uint32_t duration; } cases[] = {{25, 360}, {30, 300}, {7, 1285}, {1, 9000}};
    for (const auto& c : cases) {
        Mux({KeyFrame(320, 240)}, c.rate);
        EXPECT_EQ(InspectMp4(Output()).tracks.at(0).timeToSample.at(0).second, c.duration) << c.rate;
    }
}

TEST_F(MuxerTest, OnlyIdrFramesAreSyncSamples) {
    // The fourth frame opens with an SEI, so an IDR slice has to be found behind other units;
    // sample numbers count from 1.
    Mux({KeyFrame(320, 240), kP, kP, Cat({kSei, kIdr}), kP});
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_TRUE(track.hasSyncTable);
    EXPECT_EQ(track.syncSamples, (std::vector<uint32_t>{1, 4}));
}

TEST_F(MuxerTest, StreamWithoutIdrFramesMarksEverySample) {
    const Bytes firstWithoutIdr = Cat({Sps::OfSize(320, 240).Nal(), kPps, kP});
    Mux({firstWithoutIdr, kP, kP});
    const auto track = InspectMp4(Output()).tracks.at(0);
    // In MP4, a track without a sync table has every sample count as a sync sample.
    EXPECT_FALSE(track.hasSyncTable);
    EXPECT_EQ(track.sampleSizes.size(), 3u);
}

TEST_F(MuxerTest, FramesBeforeTheFirstSpsAreLeftOutAndTheSpsGivesTheSize) {
    // The two leading frames return 1 although they are not stored, so a result of 1 does not
    // prove that a sample was written: six calls leave four samples. The 352 x 288 key frame is
    // stored too, and the track keeps 704 x 576.
    const std::vector<int32_t> results = Mux({kP, kP, KeyFrame(704, 576), kP, KeyFrame(352, 288), kP});
    // The first frame had no SPS, so no size was fixed and no frame is refused for its size.
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 1, 1, 1}));
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), 4u);
    EXPECT_EQ(track.width, 704u);
    EXPECT_EQ(track.height, 576u);
    EXPECT_EQ(track.entryWidth, 704);
}

TEST_F(MuxerTest, FrameWithAnotherPictureSizeIsRefusedAndLaterFramesStillStored) {
    const std::vector<int32_t> results = Mux({KeyFrame(1280, 720), kP, KeyFrame(704, 576), kP, KeyFrame(1280, 720)});
    // 2 marks the frame refused for its size. The P frame after it is stored as usual, which gives
    // four samples from five calls.
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 2, 1, 1}));
    EXPECT_EQ(InspectMp4(Output()).tracks.at(0).sampleSizes.size(), 4u);
}

TEST_F(MuxerTest, SpsAfterAnSeiCreatesTheTrackWithoutTheSizeCheck) {
    // Not "beginning with an SPS": no size is fixed by the first frame, yet its SPS makes the track.
    const Bytes seiFirst = Cat({kSei, Sps::OfSize(320, 240).Nal(), kPps, kIdr});
    const std::vector<int32_t> results = Mux({seiFirst, KeyFrame(640, 480)});
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1}));
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), 2u);
    EXPECT_EQ(track.width, 320u);
}

TEST_F(MuxerTest, PpsBeforeAnySpsIsNotAddedButTheFirstOneAfterIs) {
    const Bytes otherPps = {0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB};
    // The other PPS comes once before the SPS and once after the track has its PPS; neither may
    // reach the avcC.
    Mux({otherPps, Cat({Sps::OfSize(320, 240).Nal(), kPps, kIdr}), Cat({otherPps, kP})});
    const auto track = InspectMp4(Output()).tracks.at(0);
    ASSERT_EQ(track.pps.size(), 1u);
    EXPECT_EQ(track.pps[0], Bytes(kPps.begin() + 4, kPps.end()));
}

TEST_F(MuxerTest, RefusedCallsPrintTheirDiagnostics) {
    CMp4Muxer closed;
    ::testing::internal::CaptureStdout();
    const Bytes frame = KeyFrame(320, 240);
    EXPECT_EQ(closed.WriteVideoFrame(nullptr, 10), -1);
    EXPECT_EQ(closed.WriteVideoFrame(frame.data(), 0), -1);
    EXPECT_EQ(closed.WriteVideoFrame(frame.data(), static_cast<int32_t>(frame.size())), -1);
    EXPECT_EQ(closed.WriteVideoFrame(frame.data(), static_cast<int32_t>(frame.size())), -1);
    std::fflush(stdout);
    // Four calls return -1 but the message appears only twice, with no line break between, so two
    // of the refusals are silent.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR:Create file failed!ERROR:Create file failed!");
}

TEST_F(MuxerTest, OverlongOutputPathCreatesNoFile) {
    // The file name alone has 264 characters, whatever the length of the temporary directory's
    // path.
    const std::string longPath = (m_dir.Path() / std::string(260, 'x')).string() + ".mp4";
    CMp4Muxer muxer;
    ::testing::internal::CaptureStdout();
    muxer.Open(longPath.c_str());
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR:Open file fialed.\n");
    EXPECT_FALSE(muxer.IsOpen());
    EXPECT_FALSE(muxer.Close());
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

TEST_F(MuxerTest, NoVideoLeavesTheMovieTimeScaleAlone) {
    CMp4Muxer muxer;
    muxer.Open(Output().c_str());
    ASSERT_TRUE(muxer.Close());
    const auto movie = InspectMp4(Output());
    EXPECT_TRUE(movie.tracks.empty());
    // Without a video track the movie stays at 1000 ticks a second; the 9000 seen in the first
    // test comes with the video.
    EXPECT_EQ(movie.timeScale, 1000u);
}

}  // namespace
}  // namespace vardel
