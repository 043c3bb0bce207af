// What the MP4 says about the pictures' shape, against libx264 streams and independent readers:
// a picture size that changes within a recording (every frame kept and decoded, by ffmpeg and by
// GStreamer), pixels that are not square (the demuxer's own pixel aspect), and the sample format
// the High profiles' configuration states (against the pixel format ffprobe finds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AnnexB.h"
#include "support/GStreamerOracle.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

using Bytes = std::vector<uint8_t>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Convert(const TempDir& dir, const std::vector<AccessUnit>& units) {
    WriteFileBytes(dir / "rec.264", BuildRecording(units, std::vector<uint8_t>(32000, 0xD5), 25, RecordingLayout{}));
    const CommandResult run = Vardel({dir / "rec.264"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return dir / "rec.mp4";
}

// Two cameras' worth of sizes joined, B-frames in both: 320 x 240, then 176 x 144 (another
// shape too), then 320 x 240 again.
TEST(PictureShape, SizeChangesKeepEveryFrameDecodable) {
    const std::vector<std::string> options = {"-t", "1", "-g", "25", "-bf", "2", "-x264-params", "repeat-headers=1"};
    const std::string parts[] = {X264Stream(options, NumberedPictures("320x240", 25, 0)),
                                 X264Stream(options, NumberedPictures("176x144", 25, 25)),
                                 X264Stream(options, NumberedPictures("320x240", 25, 50))};
    TempDir dir;
    Bytes joined;
    for (const std::string& part : parts) {
        const Bytes bytes = ReadFileBytes(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    WriteFileBytes(dir / "joined.h264", joined);
    const std::vector<AccessUnit> units = SplitAccessUnits(joined);
    const std::string mp4 = Convert(dir, units);

    EXPECT_EQ(DecodedFrameHashes(mp4), DecodedFrameHashes(dir / "joined.h264", "h264"));
    // The third part takes up the first part's sample entry again.
    const InspectedTrack track = InspectMp4(mp4).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), units.size());
    ASSERT_EQ(track.videoEntries.size(), 2u);
    EXPECT_EQ(track.videoEntries[1].width, 176);
    EXPECT_EQ(track.videoEntries[1].height, 144);
    std::vector<uint32_t> entries;
    for (const SampleLocation& sample : LocateSamples(track)) entries.push_back(sample.sampleEntry);
    std::vector<uint32_t> expected(25, 1);
    expected.insert(expected.end(), 25, 2);
    expected.insert(expected.end(), 25, 1);
    EXPECT_EQ(entries, expected);

    const GStreamerPlayback gst = PlayWithGStreamer(mp4);
    EXPECT_EQ(gst.exitStatus, 0);
    EXPECT_EQ(gst.complaints, "");
    EXPECT_EQ(gst.pictureTimes.size(), units.size());
    ASSERT_EQ(gst.pictureFormats.size(), 3u);
    EXPECT_TRUE(Contains(gst.pictureFormats[0], "width=(int)320, height=(int)240")) << gst.pictureFormats[0];
    EXPECT_TRUE(Contains(gst.pictureFormats[1], "width=(int)176, height=(int)144")) << gst.pictureFormats[1];
    EXPECT_TRUE(Contains(gst.pictureFormats[2], "width=(int)320, height=(int)240")) << gst.pictureFormats[2];
}

// 704 x 576 with pixels 12:11 wide, as analogue cameras give it: shown 768 wide.
TEST(PictureShape, WidePixelsAreDeclaredByTheContainer) {
    TempDir dir;
    const std::string mp4 =
        Convert(dir, SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1", "-vf", "scale=704:576,setsar=12/11"}))));
    const InspectedTrack track = InspectMp4(mp4).tracks.at(0);
    EXPECT_EQ(track.width, 768u);
    EXPECT_EQ(track.entryWidth, 704);
    const ProbedStream video = ProbeStream(mp4, 0);
    EXPECT_EQ(video.sampleAspectRatio, "12:11");
    // GStreamer's demuxer takes the aspect from the file alone, before any parser reads the SPS.
    const GStreamerPlayback gst = PlayWithGStreamer(mp4);
    EXPECT_EQ(gst.complaints, "");
    ASSERT_EQ(gst.demuxedFormats.size(), 1u);
    EXPECT_TRUE(Contains(gst.demuxedFormats[0], "pixel-aspect-ratio=(fraction)12/11")) << gst.demuxedFormats[0];
}

// The High profiles' avcC ends with chroma_format, bit_depth_luma_minus8 and
// bit_depth_chroma_minus8 (behind reserved bits set to 1) and no SPS extensions.
struct FormatCase {
    const char* name;
    std::vector<std::string> options;
    const char* pixelFormat;  // as ffprobe names what it decodes
    Bytes extension;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class HighProfileFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(HighProfileFormatTest, ConfigurationStatesWhatTheDecoderFinds) {
    std::vector<std::string> options = {"-t", "1"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    const std::string stream = X264Stream(options);
    TempDir dir;
    const std::string mp4 = Convert(dir, SplitAccessUnits(ReadFileBytes(stream)));
    const CommandResult probe = testing::Run(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", mp4});
    EXPECT_EQ(probe.out, std::string(GetParam().pixelFormat) + "\n");
    EXPECT_EQ(InspectMp4(mp4).tracks.at(0).videoEntries.at(0).avcExtension, GetParam().extension);
    EXPECT_EQ(DecodedFrameHashes(mp4), DecodedFrameHashes(stream, "h264"));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, HighProfileFormatTest,
    ::testing::Values(FormatCase{"High", {"-profile:v", "high"}, "yuv420p", {0xFD, 0xF8, 0xF8, 0x00}},
                      FormatCase{"High10", {"-pix_fmt", "yuv420p10le"}, "yuv420p10le", {0xFD, 0xFA, 0xFA, 0x00}},
                      FormatCase{"High422", {"-pix_fmt", "yuv422p"}, "yuv422p", {0xFE, 0xF8, 0xF8, 0x00}},
                      FormatCase{"High422Ten", {"-pix_fmt", "yuv422p10le"}, "yuv422p10le", {0xFE, 0xFA, 0xFA, 0x00}},
                      // Main has no such fields; High 4:4:4 Predictive has them, as ffmpeg writes it.
                      FormatCase{"Main", {"-profile:v", "main"}, "yuv420p", {}},
                      FormatCase{"High444Predictive", {"-pix_fmt", "yuv444p"}, "yuv444p", {0xFF, 0xF8, 0xF8, 0x00}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
