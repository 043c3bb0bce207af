// How the command line names recordings in its lines.
#include "frontend/ResultLine.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

struct ShownCase {
    const char* name;
    std::string path;
    std::string base;
    std::string shown;
};

class ShownPathTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownPathTest, GivesBackTheNameAsTyped) {
    EXPECT_EQ(ShownPath(GetParam().path, GetParam().base), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ShownPathTest,
    ::testing::Values(ShownCase{"InsideTheBase", "/home/u/rec/a.264", "/home/u", "rec/a.264"},
                      ShownCase{"BaseWithSlash", "/home/u/a.264", "/home/u/", "a.264"},
                      ShownCase{"RootAsBase", "/a.264", "/", "a.264"},
                      ShownCase{"OutsideTheBase", "/media/a.264", "/home/u", "/media/a.264"},
                      ShownCase{"SiblingWithTheSamePrefix", "/home/u2/a.264", "/home/u", "/home/u2/a.264"},
                      ShownCase{"TheBaseItself", "/home/u", "/home/u", "/home/u"},
                      ShownCase{"NoBase", "rec/a.264", "", "rec/a.264"},
                      ShownCase{"ControlCharacters", "/home/u/a\x1b]0;x\x07\nb\x7f.264", "/home/u", "a?]0;x??b?.264"},
                      ShownCase{"Utf8Untouched", "/home/u/\xc3\xa9t\xc3\xa9.264", "/home/u", "\xc3\xa9t\xc3\xa9.264"}),
    [](const ::testing::TestParamInfo<ShownCase>& p) { return std::string(p.param.name); });

// The first line claims sound only when the MP4 file holds some: audio records read without
// an encoder to turn them into AAC are no sound in the file.
struct AudioClaimCase {
    const char* name;
    uint64_t samplesRead;
    uint32_t framesWritten;
    std::string line;
};

class AudioClaimTest : public ::testing::TestWithParam<AudioClaimCase> {};

TEST_P(AudioClaimTest, SaysWhatTheMp4Holds) {
    RecordingResult result;
    result.inputPath = "/u/a.264";
    result.outputPath = "/u/a.mp4";
    result.videoFramesWritten = 100;
    result.audioSamplesRead = GetParam().samplesRead;
    result.audioFramesWritten = GetParam().framesWritten;
    EXPECT_EQ(DescribeResult(result, "/u").at(0), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Results, AudioClaimTest,
                         ::testing::Values(AudioClaimCase{"Encoded", 32000, 33,
                                                          "a.264 -> a.mp4: 100 video frames, 4.0 s of audio"},
                                           AudioClaimCase{"NoEncoder", 32000, 0, "a.264 -> a.mp4: 100 video frames"},
                                           AudioClaimCase{"NoAudioRecords", 0, 0, "a.264 -> a.mp4: 100 video frames"}),
                         [](const ::testing::TestParamInfo<AudioClaimCase>& p) { return std::string(p.param.name); });

// Damaged regions passed over are counted on the recording's line; each has a warning of its own.
TEST(ResultLine, CountsTheDamagedRegionsSkipped) {
    RecordingResult result;
    result.inputPath = "/u/a.264";
    result.outputPath = "/u/a.mp4";
    result.videoFramesWritten = 1498;
    for (uint32_t regions : {1u, 2u}) {
        result.damagedRegions = regions;
        result.warnings.assign(regions,
                               "bytes 2463416-2467512 damaged: skipped, about 1 video frame lost, conversion went on");
        const std::vector<std::string> lines = DescribeResult(result, "/u");
        ASSERT_EQ(lines.size(), regions + 1);
        EXPECT_EQ(lines[0], regions == 1 ? "a.264 -> a.mp4: 1498 video frames, 1 damaged region skipped"
                                         : "a.264 -> a.mp4: 1498 video frames, 2 damaged regions skipped");
        EXPECT_EQ(
            lines[1],
            "a.264: warning: bytes 2463416-2467512 damaged: skipped, about 1 video frame lost, conversion went on");
    }
}

// Frames that could not be decoded are told on a line of their own, before the warnings, in the
// words of someone who knows no H.264: one frame "was" left out, several "were".
TEST(ResultLine, NotesTheFramesBeforeTheFirstKeyFrame) {
    RecordingResult result;
    result.inputPath = "/u/a.264";
    result.outputPath = "/u/a.mp4";
    result.videoFramesWritten = 100;
    result.warnings = {"1 video frame held no H.264 data (no start code in it) and was left out"};
    for (const auto& [frames, note] :
         {std::pair<uint32_t, std::string>{1,
                                           "a.264: note: 1 frame before the first key frame with its picture "
                                           "settings could not be decoded and was left out"},
          std::pair<uint32_t, std::string>{49,
                                           "a.264: note: 49 frames before the first key frame with its picture "
                                           "settings could not be decoded and were left out"}}) {
        result.videoFramesBeforeSps = frames;
        EXPECT_EQ(DescribeResult(result, "/u"), (std::vector<std::string>{"a.264 -> a.mp4: 100 video frames", note,
                                                                          "a.264: warning: " + result.warnings[0]}));
    }
}

}  // namespace
}  // namespace vardel
