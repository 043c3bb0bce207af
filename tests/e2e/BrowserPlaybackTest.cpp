// A converted recording in a browser's <video> element (headless Chromium, driven by
// e2e/browser/play-in-chromium.sh): picture and sound from the start, and again after a seek.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "support/AnnexB.h"
#include "support/AudioOracle.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

#ifndef VARDEL_BROWSER_SCRIPT
#error "VARDEL_BROWSER_SCRIPT must name e2e/browser/play-in-chromium.sh"
#endif

namespace vardel {
namespace {

// The number stored under `key` in the page's flat JSON report; NaN when it is not a number.
double Number(const std::string& json, const std::string& key) {
    const std::regex field("\"" + key + "\":(-?[0-9.eE+-]+)");
    std::smatch m;
    return std::regex_search(json, m, field) ? std::stod(m[1]) : std::nan("");
}

TEST(BrowserPlayback, PlaysPictureAndSoundAndSeeks) {
    testing::TempDir dir;
    const auto video = testing::SplitAccessUnits(testing::ReadFileBytes(testing::X264Stream({"-t", "4", "-g", "25"})));
    const auto& speech = testing::SpeechAsG711(testing::kSpeechWords, testing::G711Law::ALaw);
    testing::WriteFileBytes(dir / "rec.264", testing::BuildRecording(video, speech.codes, 25, {}));
    const testing::CommandResult conversion = testing::Vardel({dir / "rec.264"});
    ASSERT_EQ(conversion.exitStatus, 0) << conversion.err;

    const double seek = 2.0;  // into the speech
    const testing::CommandResult page = testing::Run({VARDEL_BROWSER_SCRIPT, "play.html", dir / "rec.mp4", "seek=" + std::to_string(seek)});
    ASSERT_EQ(page.exitStatus, 0) << page.err;
    const std::string& report = page.out;
    EXPECT_NE(report.find("\"error\":null"), std::string::npos) << report;
    EXPECT_EQ(Number(report, "width"), 320) << report;
    EXPECT_EQ(Number(report, "height"), 240) << report;
    EXPECT_NEAR(Number(report, "duration"), static_cast<double>(speech.codes.size()) / 8000, 0.05) << report;
    EXPECT_GT(Number(report, "picture"), 0.5) << report;
    EXPECT_GT(Number(report, "peakAtStart"), 0.1) << report;  // the opening tone
    EXPECT_NEAR(Number(report, "seekedTo"), seek, 0.1) << report;
    EXPECT_GT(Number(report, "peakAfterSeek"), 0.05) << report;
    EXPECT_GE(Number(report, "reached"), seek + 1.0) << report;
}

}  // namespace
}  // namespace vardel
