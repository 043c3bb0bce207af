/*
 * Compares, word for word, the warnings made from damaged byte ranges and from the totals of what
 * was read from the recording. The loss is an estimate: a range's length is set against the
 * average bytes per video frame and per audio record, each kind on its own. Records known to be
 * given up set a lower bound, and a range that reaches the end of the file gets a different
 * ending.
 */
#include "record/DamageReport.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

struct ReportCase {
    const char* name;
    // Filled by position: start, end, whether it reaches the end of the file, then the video and
    // audio records known to be given up.
    DamagedRegion region;
    RecordsTaken taken;
    const char* warning;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class DamageReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(DamageReportTest, SaysWhereAndAboutHowMuch) {
    const std::vector<std::string> warnings = DescribeDamage({GetParam().region}, GetParam().taken);
    // Must stop the test here, since the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], GetParam().warning);
}

// A recording of 1,000 video frames and 1,000 audio records in 4,000,000 bytes: 4,000 bytes hold
// about one of each.
constexpr RecordsTaken kTaken{1000, 1000, 4000000};

// With kTaken, 12,000 damaged bytes at 4,000 a record give 3 of each kind, while 20 bytes give
// none, unless a record given up raises the count to 1. In the last case the one audio record
// given up is below the estimate of 3, so 3 stands. With a single kind, 1,000 records in 2,000,000
// bytes make 2,000 each, so 8,000 bytes cost 4, and the absent kind is not mentioned.
INSTANTIATE_TEST_SUITE_P(
    Regions, DamageReportTest,
    ::testing::Values(
        ReportCase{"JudgedByTheRestOfTheRecording",
                   {2463416, 2475416, false, 0, 0},
                   kTaken,
                   "bytes 2463416-2475416 damaged: skipped, about 3 video frames and 3 audio records lost, conversion "
                   "went on"},
        ReportCase{"OneOfEach",
                   {100, 4100, false, 0, 0},
                   kTaken,
                   "bytes 100-4100 damaged: skipped, about 1 video frame and 1 audio record lost, conversion went on"},
        ReportCase{"LessThanARecord",
                   {100, 120, false, 0, 0},
                   kTaken,
                   "bytes 100-120 damaged: skipped, less than a record lost, conversion went on"},
        ReportCase{"NeverFewerThanTheRecordGivenUp",
                   {100, 120, false, 1, 0},
                   kTaken,
                   "bytes 100-120 damaged: skipped, about 1 video frame lost, conversion went on"},
        ReportCase{"ARecordingWithoutSound",
                   {100, 8100, false, 0, 0},
                   {1000, 0, 2000000},
                   "bytes 100-8100 damaged: skipped, about 4 video frames lost, conversion went on"},
        ReportCase{"ARecordingOfSoundAlone",
                   {100, 8100, false, 0, 0},
                   {0, 1000, 2000000},
                   "bytes 100-8100 damaged: skipped, about 4 audio records lost, conversion went on"},
        ReportCase{
            "UpToTheEnd",
            {512, 12512, true, 0, 1},
            kTaken,
            "bytes 512-12512 damaged: skipped to the end of the file, about 3 video frames and 3 audio records lost"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DamageReport, OneWarningPerRegionInTheOrderOfTheFile) {
    const std::vector<std::string> warnings =
        DescribeDamage({{100, 4100, false, 0, 0}, {9000, 9010, false, 0, 0}}, kTaken);
    ASSERT_EQ(warnings.size(), 2u);
    // rfind from position 0 matches only at the start of the text, and the trailing space keeps a
    // longer end offset from matching.
    EXPECT_EQ(warnings[0].rfind("bytes 100-4100 ", 0), 0u);
    EXPECT_EQ(warnings[1].rfind("bytes 9000-9010 ", 0), 0u);
}

}  // namespace
}  // namespace vardel
