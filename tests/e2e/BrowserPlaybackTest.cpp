// A converted recording in a browser's <video> element (headless Chromium, driven by
// e2e/browser/play-in-chromium.sh): picture and sound from the start, and again after a seek;
// pictures that carry their own number shown in display order, through B-frames and picture
// size changes, and wide pixels shown wide.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// The numbers in the JSON array stored under `key`.
std::vector<int> Numbers(const std::string& json, const std::string& key) {
    const std::regex array("\"" + key + "\":\\[([^\\]]*)\\]");
    std::smatch m;
    std::vector<int> numbers;
    if (!std::regex_search(json, m, array)) return numbers;
    std::istringstream items(m[1]);
    for (std::string item; std::getline(items, item, ',');) numbers.push_back(std::stoi(item));
    return numbers;
}

std::vector<int> Count(int frames) {
    std::vector<int> numbers(static_cast<size_t>(frames));
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

// Plays `mp4` with frames.html: through to the end, then seeking to each of the first frames.
std::string PlayFrames(const std::string& mp4, int frames) {
    const testing::CommandResult page =
        testing::Run({VARDEL_BROWSER_SCRIPT, "frames.html", mp4, "fps=25&count=" + std::to_string(frames)});
    EXPECT_EQ(page.exitStatus, 0) << page.err;
    EXPECT_NE(page.out.find("\"error\":null"), std::string::npos) << page.out;
    return page.out;
}

// Playing, a busy browser may skip pictures (at the end, too), but never go back to an earlier
// one.
void ExpectShownInOrder(const std::string& report, int frames) {
    const std::vector<int> played = Numbers(report, "played");
    EXPECT_GE(played.size(), static_cast<size_t>(frames / 4)) << report;
    for (size_t i = 1; i < played.size(); ++i) EXPECT_GT(played[i], played[i - 1]) << report;
}

std::string Converted(const testing::TempDir& dir, const std::vector<testing::AccessUnit>& video) {
    testing::WriteFileBytes(dir / "rec.264", testing::BuildRecording(video, {}, 25, {}));
    const testing::CommandResult conversion = testing::Vardel({dir / "rec.264"});
    EXPECT_EQ(conversion.exitStatus, 0) << conversion.err;
    return dir / "rec.mp4";
}

TEST(BrowserPlayback, ShowsReorderedPicturesInDisplayOrder) {
    testing::TempDir dir;
    const auto video = testing::SplitAccessUnits(testing::ReadFileBytes(testing::X264Stream(
        {"-t", "4", "-g", "25", "-bf", "2", "-b-pyramid", "normal"}, testing::NumberedPictures("320x240", 25))));
    const std::string report = PlayFrames(Converted(dir, video), 40);
    ExpectShownInOrder(report, 100);
    // The picture of each frame's time is that frame: the first at time 0, none a frame late.
    EXPECT_EQ(Numbers(report, "seeked"), Count(40)) << report;
}

TEST(BrowserPlayback, PlaysThroughPictureSizeChanges) {
    const std::vector<std::string> options = {"-t", "1", "-g", "25", "-bf", "2", "-x264-params", "repeat-headers=1"};
    std::vector<testing::AccessUnit> video;
    const std::pair<const char*, int> parts[] = {{"320x240", 0}, {"176x144", 25}, {"320x240", 50}};
    for (const auto& [size, first] : parts) {
        const auto units = testing::SplitAccessUnits(
            testing::ReadFileBytes(testing::X264Stream(options, testing::NumberedPictures(size, 25, first))));
        video.insert(video.end(), units.begin(), units.end());
    }
    testing::TempDir dir;
    const std::string report = PlayFrames(Converted(dir, video), 75);
    ExpectShownInOrder(report, 75);
    EXPECT_NE(report.find("\"sizes\":[\"320x240\",\"176x144\",\"320x240\"]"), std::string::npos) << report;
    EXPECT_EQ(Numbers(report, "seeked"), Count(75)) << report;
}

TEST(BrowserPlayback, ShowsWidePixelsWide) {
    testing::TempDir dir;
    const auto video = testing::SplitAccessUnits(testing::ReadFileBytes(
        testing::X264Stream({"-t", "1"}, testing::NumberedPictures("704x576", 25) + ",setsar=12/11")));
    const std::string report = PlayFrames(Converted(dir, video), 3);
    EXPECT_EQ(Number(report, "width"), 768) << report;
    EXPECT_EQ(Number(report, "height"), 576) << report;
    EXPECT_EQ(Numbers(report, "seeked"), Count(3)) << report;
}

// A recording that starts in the middle of a group of pictures, as one split by size or time
// does: its first ten frames have no SPS before them and are left out, and the pictures after
// them start where the recording has them, in step with the sound recorded from its start.
TEST(BrowserPlayback, PicturesAfterFramesLeftOutStartWhereTheRecordingHasThem) {
    const auto stream = testing::SplitAccessUnits(testing::ReadFileBytes(
        testing::X264Stream({"-t", "4", "-g", "25", "-sc_threshold", "0", "-x264-params", "repeat-headers=1"},
                            testing::NumberedPictures("320x240", 25))));
    const std::vector<testing::AccessUnit> video(stream.begin() + 15, stream.end());  // pictures 15 to 99
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "rec.264",
                            testing::BuildRecording(video, std::vector<uint8_t>(video.size() * 320, 0xD5), 25, {}));
    const testing::CommandResult conversion = testing::Vardel({dir / "rec.264"});
    ASSERT_EQ(conversion.exitStatus, 0) << conversion.err;
    ASSERT_NE(conversion.err.find("10 frames before the first key frame with its picture settings"), std::string::npos)
        << conversion.err;

    const std::string report = PlayFrames(dir / "rec.mp4", 30);
    const std::vector<int> seeked = Numbers(report, "seeked");
    ASSERT_EQ(seeked.size(), 30u) << report;
    // Frame k of the recording shows picture 15 + k from the first one kept on.
    for (int k = 10; k < 30; ++k) EXPECT_EQ(seeked[static_cast<size_t>(k)], 15 + k) << "frame " << k << "\n" << report;
}

// Streams with one IDR picture, then recovery points (open groups of pictures, intra refresh): a
// seek shows the picture of the time sought, not one seconds later.
TEST(BrowserPlayback, SeeksInStreamsWithoutIdrPicturesAfterTheFirst) {
    for (const std::string params : {"open-gop=1:keyint=25", "intra-refresh=1:keyint=25"}) {
        const auto video = testing::SplitAccessUnits(testing::ReadFileBytes(testing::X264Stream(
            {"-t", "4", "-bf", "2", "-x264-params", params}, testing::NumberedPictures("320x240", 25))));
        testing::TempDir dir;
        const std::string report = PlayFrames(Converted(dir, video), 100);
        EXPECT_EQ(Numbers(report, "seeked"), Count(100)) << params << "\n" << report;
    }
}

TEST(BrowserPlayback, PlaysPictureAndSoundAndSeeks) {
    testing::TempDir dir;
    const auto video = testing::SplitAccessUnits(testing::ReadFileBytes(testing::X264Stream({"-t", "4", "-g", "25"})));
    const auto& speech = testing::SpeechAsG711(testing::kSpeechWords, testing::G711Law::ALaw);
    testing::WriteFileBytes(dir / "rec.264", testing::BuildRecording(video, speech.codes, 25, {}));
    const testing::CommandResult conversion = testing::Vardel({dir / "rec.264"});
    ASSERT_EQ(conversion.exitStatus, 0) << conversion.err;

    const double seek = 2.0;  // into the speech
    const testing::CommandResult page =
        testing::Run({VARDEL_BROWSER_SCRIPT, "play.html", dir / "rec.mp4", "seek=" + std::to_string(seek)});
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
