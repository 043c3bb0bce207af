// Streams whose pictures are coded out of display order (B-frames, from libx264) through the
// built vardel: ffmpeg must decode the MP4 to the source's pictures in the source's display
// order, ffprobe must find every picture at its own frame time from 0 on, decoding times rising,
// the sound starting with the first picture, and GStreamer must decode it without a complaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/AnnexB.h"
#include "support/GStreamerOracle.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

struct ReorderCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const ReorderCase& c, std::ostream* os) { *os << c.name; }

// When each stream starts, in seconds, as ffprobe gives it.
std::string StartTimes(const std::string& mp4) {
    return Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time", "-of", "csv=p=0", mp4}).out;
}

class ReorderedPicturesTest : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderedPicturesTest, PlayInDisplayOrderFromTimeZero) {
    std::vector<std::string> options = {"-t", "2", "-g", "25", "-x264-params", "repeat-headers=1"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    const std::string stream = X264Stream(options);
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    TempDir dir;
    WriteFileBytes(dir / "rec.264", BuildRecording(units, std::vector<uint8_t>(16000, 0xD5), 25, RecordingLayout{}));
    const CommandResult run = Vardel({dir / "rec.264"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string mp4 = dir / "rec.mp4";

    EXPECT_EQ(DecodedFrameHashes(mp4), DecodedFrameHashes(stream, "h264"));

    std::string warnings;
    const ProbedStream video = ProbeStream(mp4, 0, &warnings);
    EXPECT_EQ(warnings, "");
    ASSERT_EQ(video.packets.size(), units.size());
    std::vector<int64_t> shown;
    for (size_t i = 0; i < video.packets.size(); ++i) {
        const ProbedPacket& packet = video.packets[i];
        EXPECT_GE(packet.pts, packet.dts) << i << ": shown before it is decoded";
        if (i > 0) {
            EXPECT_GT(packet.dts, video.packets[i - 1].dts) << i;
        }
        shown.push_back(packet.pts);
    }
    std::sort(shown.begin(), shown.end());
    for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k], static_cast<int64_t>(k) * 360) << k;
    EXPECT_EQ(StartTimes(mp4), "video,0.000000\naudio,0.000000\n");

    const GStreamerPlayback gst = PlayWithGStreamer(mp4);
    EXPECT_EQ(gst.exitStatus, 0);
    EXPECT_EQ(gst.complaints, "");
    ASSERT_EQ(gst.pictureTimes.size(), units.size());
    for (size_t k = 1; k < gst.pictureTimes.size(); ++k) {
        EXPECT_EQ(gst.pictureTimes[k] - gst.pictureTimes[k - 1], 40000000) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReorderedPicturesTest,
    ::testing::Values(
        ReorderCase{"TwoBFramesPyramid", {"-bf", "2", "-b-pyramid", "normal"}},
        ReorderCase{"ThreeBFramesStrictPyramid", {"-bf", "3", "-b-pyramid", "strict"}},
        ReorderCase{"OpenGroupsOfPictures", {"-bf", "2", "-x264-params", "repeat-headers=1:open-gop=1:keyint=20"}},
        ReorderCase{"InterlacedWithBFrames", {"-bf", "2", "-x264-params", "repeat-headers=1:interlaced=1"}},
        ReorderCase{"WeightedWithFourReferences", {"-bf", "3", "-refs", "4", "-weightb", "1", "-profile:v", "main"}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
