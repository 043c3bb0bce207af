#include "app/ResultLine.h"

#include <cstdio>

namespace vardel {
namespace {

std::string Plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Seconds(uint64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(samples) / 8000.0);
    return text;
}

}  // namespace

std::vector<std::string> DescribeResult(const RecordingResult& result) {
    std::vector<std::string> lines;
    if (result.status != RecordingResult::Status::Converted) {
        lines.push_back(result.inputPath + ": " + result.error);
        return lines;
    }
    std::string line = result.inputPath + " -> " + result.outputPath + ": " +
                       Plural(result.videoFramesWritten, "video frame", "video frames");
    if (result.audioSamplesRead > 0) line += ", " + Seconds(result.audioSamplesRead) + " of audio";
    lines.push_back(line);
    if (result.videoFramesBeforeSps > 0) {
        lines.push_back(result.inputPath + ": note: " +
                        Plural(result.videoFramesBeforeSps, "frame", "frames") +
                        " before the first sequence parameter set could not be decoded and were left out");
    }
    if (result.videoFramesOtherPictureSize > 0) {
        lines.push_back(result.inputPath + ": warning: " +
                        Plural(result.videoFramesOtherPictureSize, "frame", "frames") +
                        " with another picture size were left out");
    }
    for (const std::string& warning : result.warnings) {
        lines.push_back(result.inputPath + ": warning: " + warning);
    }
    return lines;
}

}  // namespace vardel
