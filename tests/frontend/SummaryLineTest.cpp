// The closing line of a run says only what its figures tell: no bytes and speed when nothing was
// converted, no speed for a run too short for one.
#include "frontend/SummaryLine.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

struct SummaryCase {
    const char* name;
    RunTotals totals;
    std::string expected;
};

class SummaryLineTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryLineTest, SaysWhatTheFiguresTell) { EXPECT_EQ(FormatSummary(GetParam().totals), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Runs, SummaryLineTest,
    ::testing::Values(
        SummaryCase{"NothingTried", {0, 0, 0, 0.004}, "no recordings converted"},
        SummaryCase{"NothingConverted", {0, 1, 0, 0.007}, "0 converted, 1 failed"},
        // Bytes read by recordings that then failed (a full disk) made no MP4 file.
        SummaryCase{"NothingConvertedAfterReading", {0, 2, 5'000'000'000, 95}, "0 converted, 2 failed"},
        // Start-up cost is no speed.
        SummaryCase{"TinyRun", {1, 0, 147'189, 0.052}, "1 converted, 0 failed: 147.2 kB in 52 ms"},
        SummaryCase{"JustBelowTwoSeconds", {1, 1, 287'000'000, 1.99}, "1 converted, 1 failed: 287.0 MB in 2.0 s"},
        SummaryCase{"TwoSeconds", {3, 1, 12'300'000, 2.0}, "3 converted, 1 failed: 12.3 MB in 2.0 s (6.2 MB/s)"},
        SummaryCase{"LongRun", {40, 0, 11'480'000'000, 65}, "40 converted, 0 failed: 11.5 GB in 1:05 (176.6 MB/s)"}),
    [](const ::testing::TestParamInfo<SummaryCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardel
