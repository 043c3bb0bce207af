// The progress bar's text and the quantities it is made of.
#include "frontend/ProgressLine.h"

#include <gtest/gtest.h>

#include <vector>

#include "frontend/Quantities.h"

namespace vardel {
namespace {

// Units step by 1000, not 1024; below 1000 the count stays whole, without a decimal.
TEST(QuantitiesTest, WritesBytesWithOneDecimalAndAUnit) {
    EXPECT_EQ(FormatBytes(0), "0 B");
    EXPECT_EQ(FormatBytes(999), "999 B");
    EXPECT_EQ(FormatBytes(1000), "1.0 kB");
    EXPECT_EQ(FormatBytes(1'234'567), "1.2 MB");
    EXPECT_EQ(FormatBytes(999'999), "1.0 MB");  // never "1000.0 kB"
    EXPECT_EQ(FormatBytes(5'000'000'000), "5.0 GB");
    EXPECT_EQ(FormatRate(25'300'000.0), "25.3 MB/s");
}

TEST(QuantitiesTest, WritesDurationsAsPeopleReadThem) {
    EXPECT_EQ(FormatClock(7), "0:07");
    EXPECT_EQ(FormatClock(754), "12:34");
    // 3723 s is 1 h, 2 min and 3 s; minutes get a leading zero only once hours stand before them.
    EXPECT_EQ(FormatClock(3723), "1:02:03");
    // A negative time is shown as zero, without a minus sign.
    EXPECT_EQ(FormatClock(-3), "0:00");
    EXPECT_EQ(FormatDuration(0.0594), "59 ms");
    // 999.6 ms would round to "1000 ms", so the value moves on to seconds; in the same way 59.96 s
    // below becomes "1:00", not "60.0 s".
    EXPECT_EQ(FormatDuration(0.9996), "1.0 s");
    EXPECT_EQ(FormatDuration(2.14), "2.1 s");
    EXPECT_EQ(FormatDuration(59.96), "1:00");
    EXPECT_EQ(FormatDuration(65), "1:05");
}

// The state's figures are, in order: recordings done, recordings planned, bytes done, bytes
// planned, seconds elapsed. The name becomes part of the test's name, so it must be unique and
// hold no spaces.
struct LineCase {
    const char* name;
    ProgressState state;
    size_t columns;
    std::string expected;
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, FitsTheLineToTheTerminal) {
    const std::string line = FormatProgressLine(GetParam().state, GetParam().columns);
    EXPECT_EQ(line, GetParam().expected);
    // The last two columns stay free: a "^C" echoed after the line does not wrap.
    EXPECT_LE(line.size() + 2, GetParam().columns);
}

// In HalfWay, 1.5 MB in 2.0 s gives 750 kB/s, and the 1.5 MB still to come take 2 s more. With no
// bytes done there is no speed to reckon with, hence the dashes. With no bytes planned the share
// comes from the recordings, 1 of 4 being 25%. Going past the plan, 5 MB of 4 MB, stays at 100%
// and 0:00. At 41 columns, 39 may be used, which the text fills up to the second size.
INSTANTIATE_TEST_SUITE_P(
    States, ProgressLineTest,
    ::testing::Values(LineCase{"AtTheStartSpeedIsUnknown",
                               {0, 3, 0, 3'000'000, 0.2},
                               80,
                               "[>          ]   0%  0/3 recordings      0 B of 3.0 MB    -- MB/s     -:-- left"},
                      LineCase{
                          "HalfWay",
                          {1, 3, 1'500'000, 3'000'000, 2.0},
                          90,
                          "[==========>          ]  50%  1/3 recordings   1.5 MB of 3.0 MB 750.0 kB/s     0:02 left"},
                      LineCase{"Done",
                               {1, 1, 4'000'000, 4'000'000, 4.0},
                               80,
                               "[============] 100%  1/1 recording   4.0 MB of 4.0 MB   1.0 MB/s     0:00 left"},
                      LineCase{"MoreThanPlannedStaysAtTheEnd",
                               {2, 2, 5'000'000, 4'000'000, 5.0},
                               80,
                               "[===========] 100%  2/2 recordings   5.0 MB of 4.0 MB   1.0 MB/s     0:00 left"},
                      LineCase{"EmptyRecordingsCountByNumber",
                               {1, 4, 0, 0, 3.0},
                               80,
                               "[===>          ]  25%  1/4 recordings      0 B of 0 B    -- MB/s     -:-- left"},
                      LineCase{"NarrowDropsTheBarThenCuts",
                               {1, 3, 1'500'000, 3'000'000, 2.0},
                               41,
                               " 50%  1/3 recordings   1.5 MB of 3.0 MB"}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

// One run seen at the moments where its figures change width: bytes passing from B to kB to MB,
// the speed from kB/s to MB/s, the time left from a day to seconds.
TEST(ProgressLineWidthTest, TheBarKeepsOneWidthThroughARun) {
    // After 5'000 bytes in 1.0 s, the rest would take 89'999 s, about 25 hours; the last state has
    // nothing left.
    const std::vector<ProgressState> run = {
        {0, 12, 0, 450'000'000, 0.1},
        {0, 12, 999, 450'000'000, 0.5},
        {0, 12, 5'000, 450'000'000, 1.0},
        {1, 12, 2'500'000, 450'000'000, 10.0},
        {9, 12, 123'400'000, 450'000'000, 30.0},
        {12, 12, 450'000'000, 450'000'000, 90.0},
    };
    for (const size_t columns : {90u, 160u}) {
        const std::string first = FormatProgressLine(run.front(), columns);
        // Without a bar, both searches below would give npos and agree, proving nothing.
        ASSERT_NE(first.find("] "), std::string::npos) << first;
        for (const ProgressState& state : run) {
            const std::string line = FormatProgressLine(state, columns);
            EXPECT_EQ(line.size(), first.size()) << line;
            // Equal length alone could hide a bar that shrinks as the figures grow, so its closing
            // bracket must stay in place too.
            EXPECT_EQ(line.find("] "), first.find("] ")) << line;
        }
    }
}

}  // namespace
}  // namespace vardel
