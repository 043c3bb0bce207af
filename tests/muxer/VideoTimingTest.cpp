// Video time scales and sample durations: exact for every rate, 9000 a second wherever it can be.
#include "muxer/VideoTiming.h"

#include <gtest/gtest.h>

#include <string>

namespace vardel {
namespace {

struct TimingCase {
    const char* name;
    uint64_t frames;
    uint64_t seconds;
    uint32_t timeScale;  // 0: no exact timing
    uint32_t duration;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class VideoTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(VideoTimingTest, GivesTheRateExactly) {
    const TimingCase& c = GetParam();
    const std::optional<VideoTiming> timing = VideoTimingFor(c.frames, c.seconds);
    if (c.timeScale == 0) {
        EXPECT_FALSE(timing.has_value());
        return;
    }
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->timeScale, c.timeScale);
    EXPECT_EQ(timing->sampleDuration, c.duration);
    // The oracle of exactness: duration / time scale is seconds / frames, in whole numbers.
    EXPECT_EQ(uint64_t{timing->sampleDuration} * c.frames, uint64_t{timing->timeScale} * c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, VideoTimingTest,
    ::testing::Values(TimingCase{"Rate25", 25, 1, 9000, 360}, TimingCase{"Rate30", 30, 1, 9000, 300},
                      TimingCase{"Rate1", 1, 1, 9000, 9000}, TimingCase{"Rate7", 7, 1, 63000, 9000},
                      TimingCase{"Rate14", 14, 1, 63000, 4500}, TimingCase{"Rate16", 16, 1, 18000, 1125},
                      TimingCase{"Rate29", 29, 1, 261000, 9000}, TimingCase{"Rate255", 255, 1, 153000, 600},
                      // Stream timing: time_scale over two ticks a frame.
                      TimingCase{"Ntsc", 60000, 2002, 90000, 3003}, TimingCase{"Rate60FromTicks", 60, 2, 9000, 300},
                      TimingCase{"HalfAFramePerSecond", 1, 2, 9000, 18000}, TimingCase{"NoFrames", 0, 1, 0, 0},
                      TimingCase{"NoTime", 25, 0, 0, 0},
                      // Beyond 32-bit fields.
                      TimingCase{"TimeScalePast32Bits", 4294967291ull, 1, 0, 0},
                      TimingCase{"DurationPast32Bits", 1, 4294967295ull, 0, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// Which rate a track takes, and where it came from: the conversion and the description of a
// recording both ask here.
struct ChoiceCase {
    const char* name;
    int32_t mediaHeaderRate;  // 0: none
    uint32_t spsTimeScale;    // 0: no VUI timing
    uint32_t spsUnitsInTick;
    uint32_t frames;  // the rate chosen: frames every `seconds` seconds
    uint32_t seconds;
    FrameRateSource source;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChooseVideoTimingTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseVideoTimingTest, TakesTheRateFromWhereTheConversionDoes) {
    const ChoiceCase& c = GetParam();
    SpsFields sps;
    sps.timeScale = c.spsTimeScale;
    sps.numUnitsInTick = c.spsUnitsInTick;
    const ChosenTiming chosen = ChooseVideoTiming(c.mediaHeaderRate, sps);
    EXPECT_EQ(chosen.source, c.source);
    EXPECT_EQ(uint64_t{chosen.timing.sampleDuration} * c.frames, uint64_t{chosen.timing.timeScale} * c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ChooseVideoTimingTest,
    ::testing::Values(ChoiceCase{"MediaHeaderAlone", 15, 0, 0, 15, 1, FrameRateSource::MediaHeader},
                      ChoiceCase{"MediaHeaderOverStreamOfAnotherRate", 15, 50, 1, 15, 1, FrameRateSource::MediaHeader},
                      ChoiceCase{"HeaderAndStreamAgree", 25, 50, 1, 25, 1, FrameRateSource::MediaHeader},
                      ChoiceCase{"StreamAlone", 0, 60000, 1001, 30000, 1001, FrameRateSource::StreamTiming},
                      // 30 in the header is 30000/1001 rounded: the stream's exact rate is taken.
                      ChoiceCase{"HeaderRoundsTheStreamsRate", 30, 60000, 1001, 30000, 1001,
                                 FrameRateSource::StreamTiming},
                      ChoiceCase{"Neither", 0, 0, 0, 25, 1, FrameRateSource::Default}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel
