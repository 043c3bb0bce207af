/*
 * Lays out one recording's summary as labelled lines of text. InfoBlock joins them in a fixed
 * order, taking the picture details from VideoLines and the way the records ended from EndLine,
 * while Line gives them a common indent and label column. Damage, left-out frames and an
 * incomplete end get a line only when there is something to tell.
 */
#include "cli/InfoText.h"

#include <cstdio>

#include "frontend/Quantities.h"
#include "frontend/RecordingWords.h"
#include "frontend/TerminalText.h"
#include "record/DamageReport.h"

namespace vardel {
namespace {

// "62.40 s (1:02)": exact enough to compare, and a clock reading to take in at a glance.
std::string Length(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    // The clock reading comes in from one minute on: 59.5 gives "59.50 s" alone.
    return seconds < 60 ? text : std::string(text) + " (" + FormatClock(seconds) + ")";
}

std::string Line(const char* label, const std::string& text) {
    // Two spaces, the label padded to 10 and one more space put every text after 13 characters. A
    // label longer than 10 would push its text out of the column, and the buffer cuts the head at
    // 15.
    char head[16];
    std::snprintf(head, sizeof head, "  %-10s ", label);
    return head + text + "\n";
}

// A recording whose picture size changes lists its shapes in stored order: "704x576 (pixel aspect
// not stated), then 352x288 (pixel aspect not stated)".
std::string Shapes(const VideoSurveyResult& video) {
    std::string text;
    for (const PictureShape& shape : video.shapes) {
        if (!text.empty()) text += ", then ";
        text += std::to_string(shape.width) + "x" + std::to_string(shape.height);
        const std::string aspect = PixelAspectText(shape);
        text += aspect.empty() ? " (pixel aspect not stated)" : " (pixel aspect " + aspect + ")";
    }
    return text;
}

std::string VideoLines(const VideoSurveyResult& video) {
    // Without a track this one line replaces all the others, so no rate, profile or level is shown
    // for pictures that cannot be stored.
    if (!video.hasTrack) {
        return Line("video", "no picture can be stored: no key frame with usable picture settings in " +
                                 FormatCount(video.framesBeforeSps, "frame", "frames"));
    }
    std::string lines =
        Line("video", Length(video.Seconds()) + ", " + FormatCount(video.pictures, "picture", "pictures") + " at " +
                          FrameRateText(video.timing.timing) + " frames/s (" +
                          FrameRateSourceText(video.timing.source) + ")");
    lines += Line("picture", Shapes(video));
    std::string coding = ProfileName(video.profileIdc, video.constraintFlags) + " profile, level " +
                         LevelName(video.levelIdc, video.profileIdc, video.constraintFlags);
    // fieldPictures counts only when the video is interlaced; otherwise it is ignored.
    coding +=
        video.interlaced ? (video.fieldPictures ? ", interlaced (field pictures)" : ", interlaced") : ", progressive";
    coding += video.bSlices ? ", B-frames" : ", no B-frames";
    lines += Line("coding", coding);
    // Gathers up to three reasons, with a comma only before a later one. With framesBeforeSps 3,
    // framesWithoutNalUnit 0 and spsRefused 1 the line has two parts and one comma; with all three
    // 0 it is not written.
    std::string left;
    if (video.framesBeforeSps > 0) {
        left += FormatCount(video.framesBeforeSps, "frame", "frames") +
                " before the first key frame with its picture settings";
    }
    if (video.framesWithoutNalUnit > 0) {
        if (!left.empty()) left += ", ";
        left += FormatCount(video.framesWithoutNalUnit, "frame", "frames") + " without H.264 data";
    }
    if (video.spsRefused > 0) {
        if (!left.empty()) left += ", ";
        left += FormatCount(video.spsRefused, "damaged set", "damaged sets") + " of picture settings";
    }
    if (!left.empty()) lines += Line("left out", left);
    return lines;
}

// Empty for a complete recording, so InfoBlock can append the result without a test.
std::string EndLine(const RecordingSummary& summary) {
    const std::string at = " at byte " + std::to_string(summary.endOffset);
    switch (summary.end) {
        case RecordsEnd::Cut:
            return Line("end", "the last record is cut short" + at);
        case RecordsEnd::ReadError:
            return Line("end", "reading failed" + at + " (" + summary.readFailure.Message() + ")");
        case RecordsEnd::Stopped:
            return Line("end", "stopped before the end of the file");
        case RecordsEnd::Complete:
            break;
    }
    return "";
}

}  // namespace

std::string InfoBlock(const RecordingSummary& summary) {
    std::string block = Printable(summary.path) + "\n";
    block += Line("size", FormatCount(summary.size, "byte", "bytes") + " (" + FormatBytes(summary.size) + ")");
    if (summary.videoRecords > 0) block += VideoLines(summary.video);
    // Missing sound is stated, whereas a recording without video records simply has no video
    // lines; the record counts below still show the 0.
    if (summary.audioRecords > 0) {
        block += Line("sound", Length(summary.audio.Seconds()) + ", " + AudioLawText(summary.audio.law) + " (" +
                                   AudioLawSourceText(summary.audio.lawSource) + ")");
    } else {
        block += Line("sound", "none");
    }
    block += Line("records", std::to_string(summary.videoRecords) + " video, " + std::to_string(summary.audioRecords) +
                                 " audio, " + std::to_string(summary.otherRecords) + " other");
    // One line per damaged region: begin 4096 and end 8192 with reachesEnd set start it as "bytes
    // 4096-8192 (to the end): ".
    for (const DamageSummary& damage : summary.damage) {
        const std::string where = "bytes " + std::to_string(damage.region.begin) + "-" +
                                  std::to_string(damage.region.end) +
                                  (damage.region.reachesEnd ? " (to the end)" : "") + ": ";
        block += Line("damaged", where + LossText(damage.lost));
    }
    block += EndLine(summary);
    if (!summary.nothingToConvert.Ok()) block += Line("converts", "no: " + summary.nothingToConvert.Message());
    return block + "\n";
}

}  // namespace vardel
