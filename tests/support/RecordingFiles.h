// Small real recordings on disk for batch and command-line tests: the first frames of a libx264
// stream (cached) interleaved with A-law audio records, laid out as a recorder writes them.
#pragma once

#include <cstddef>
#include <string>

#include "support/RecordingBuilder.h"

namespace vardel::testing {

constexpr size_t kFixtureFrames = 25;  // frames in the stream a recording is cut from

// Writes a recording of the stream's first `frames` frames (1 to kFixtureFrames) and
// `audioSamples` A-law code words. Different frame counts tell outputs apart.
void WriteRecording(const std::string& path, size_t frames = kFixtureFrames,
                    const RecordingLayout& layout = {}, size_t audioSamples = 8000);

}  // namespace vardel::testing
