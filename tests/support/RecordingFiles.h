// Small real recordings on disk for batch and command-line tests: the first frames of a libx264
// stream (cached) interleaved with A-law audio records, laid out as a recorder writes them; and
// named pipes that stand in for recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/RecordingBuilder.h"

namespace vardel::testing {

constexpr size_t kFixtureFrames = 25;  // frames in the stream a recording is cut from

// Writes a recording of the stream's first `frames` frames (1 to kFixtureFrames) and
// `audioSamples` A-law code words. Different frame counts tell outputs apart.
void WriteRecording(const std::string& path, size_t frames = kFixtureFrames, const RecordingLayout& layout = {},
                    size_t audioSamples = 8000);

// The writing end of a named pipe that stands in for a recording: what reads it gets as far as
// the test has written, then waits.
class RecordingPipe {
public:
    // Makes the pipe and opens it for reading and writing, so that the open does not wait for a
    // reader.
    explicit RecordingPipe(const std::string& path);
    // The end of the recording: whatever is still reading it is let go.
    ~RecordingPipe() { Close(); }
    RecordingPipe(const RecordingPipe&) = delete;
    RecordingPipe& operator=(const RecordingPipe&) = delete;

    void Write(const std::vector<uint8_t>& bytes);
    // Bytes written that nobody has read yet.
    size_t Unread() const;
    void Close();

private:
    int m_fd = -1;
};

}  // namespace vardel::testing
