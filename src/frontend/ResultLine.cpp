/*
 * Puts one recording's result into lines of text, in a fixed order: the outcome, a note on frames
 * left out, then the warnings. Each line starts with the input path, so it can be understood among
 * the lines of other recordings. Paths are shortened against the base folder first and made
 * printable last.
 */
#include "frontend/ResultLine.h"

#include <cstdio>

#include "frontend/Quantities.h"
#include "frontend/TerminalText.h"

namespace vardel {
namespace {

// Counts 8000 samples to the second, the rate of G.711: 12,000 samples give "1.5 s".
std::string Seconds(uint64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(samples) / 8000.0);
    return text;
}

void AddWarnings(const RecordingResult& result, const std::string& input, std::vector<std::string>& lines) {
    for (const std::string& warning : result.warnings) lines.push_back(input + ": warning: " + warning);
}

}  // namespace

std::string ShownPath(const std::string& path, const std::string& baseFolder) {
    std::string shown = path;
    if (!baseFolder.empty()) {
        // The closing slash makes the match end at a folder's boundary: "/rec/a" must not shorten
        // "/rec/ab/x". A base of "/" already has it.
        const std::string prefix = baseFolder.ends_with('/') ? baseFolder : baseFolder + "/";
        // A path equal to the prefix is left whole, as cutting it would leave nothing to show.
        if (path.size() > prefix.size() && path.starts_with(prefix)) shown = path.substr(prefix.size());
    }
    return Printable(std::move(shown));
}

std::string LinePath(const std::string& path, const std::string& baseFolder) {
    return path.empty() ? "''" : ShownPath(path, baseFolder);
}

std::vector<std::string> DescribeResult(const RecordingResult& result, const std::string& baseFolder) {
    std::vector<std::string> lines;
    // A result without a shown path falls back to the path itself.
    const auto shownOr = [](const std::string& shown, const std::string& path) { return shown.empty() ? path : shown; };
    const std::string input = LinePath(shownOr(result.shownInputPath, result.inputPath), baseFolder);
    if (result.status != RecordingResult::Outcome::Converted) {
        lines.push_back(input + ": " + result.failure.Message());
        // Damage met before the first record, for one, tells why there was nothing to convert.
        AddWarnings(result, input, lines);
        return lines;
    }
    const std::string output = ShownPath(shownOr(result.shownOutputPath, result.outputPath), baseFolder);
    std::string line =
        input + " -> " + output + ": " + FormatCount(result.videoFramesWritten, "video frame", "video frames");
    // Sound read but not encoded (no usable encoder) is no sound in the MP4 file.
    if (result.audioSamplesRead > 0 && result.audioFramesWritten > 0) {
        // The length comes from the samples read; the frames written only decide whether it is
        // mentioned.
        line += ", " + Seconds(result.audioSamplesRead) + " of audio";
    }
    if (result.damagedRegions > 0) {
        line += ", " + FormatCount(result.damagedRegions, "damaged region", "damaged regions") + " skipped";
    }
    lines.push_back(line);
    // These frames are not part of the count in the line above, so they get a line of their own.
    if (result.videoFramesBeforeSps > 0) {
        lines.push_back(input + ": note: " + FormatCount(result.videoFramesBeforeSps, "frame", "frames") +
                        " before the first key frame with its picture settings could not be decoded and " +
                        (result.videoFramesBeforeSps == 1 ? "was left out" : "were left out"));
    }
    AddWarnings(result, input, lines);
    return lines;
}

}  // namespace vardel
