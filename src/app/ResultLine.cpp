/*
 * Words one recording's result as lines without program name or line end. The order is a rule
 * callers rely on: the outcome comes first, and what follows is a note or warning.
 */
#include "app/ResultLine.h"

#include <cstdio>

namespace vardel {
namespace {

std::string Plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Counts 8000 samples to the second: 12000 samples give "1.5 s".
std::string Seconds(uint64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(samples) / 8000.0);
    return text;
}

}  // namespace

std::string ShownPath(const std::string& path, const std::string& baseFolder) {
    std::string shown = path;
    if (!baseFolder.empty()) {
        // The closing "/" keeps base "/data" from matching "/database/a.264", while "/data/a.264"
        // becomes "a.264". The base folder itself is shown in full.
        const std::string prefix = baseFolder.ends_with('/') ? baseFolder : baseFolder + "/";
        if (path.size() > prefix.size() && path.starts_with(prefix)) shown = path.substr(prefix.size());
    }
    // Names come from whatever medium the recordings are on: a control character in one must
    // neither steer the terminal nor break the one line a recording gets.
    for (char& c : shown) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass
        // for control characters and UTF-8 names would turn into "?".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return shown;
}

std::vector<std::string> DescribeResult(const RecordingResult& result, const std::string& baseFolder) {
    std::vector<std::string> lines;
    const std::string input = ShownPath(result.inputPath, baseFolder);
    // A failure gets this one line; its frame counts and warnings are not listed.
    if (result.status != RecordingResult::Status::Converted) {
        lines.push_back(input + ": " + result.error);
        return lines;
    }
    std::string line = input + " -> " + ShownPath(result.outputPath, baseFolder) + ": " +
                       Plural(result.videoFramesWritten, "video frame", "video frames");
    if (result.audioSamplesRead > 0) line += ", " + Seconds(result.audioSamplesRead) + " of audio";
    lines.push_back(line);
    if (result.videoFramesBeforeSps > 0) {
        lines.push_back(input + ": note: " +
                        Plural(result.videoFramesBeforeSps, "frame", "frames") +
                        " before the first sequence parameter set could not be decoded and were left out");
    }
    for (const std::string& warning : result.warnings) {
        lines.push_back(input + ": warning: " + warning);
    }
    return lines;
}

}  // namespace vardel
