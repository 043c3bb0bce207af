// What leaves the conversion core: progress while a recording is read, and one result per
// recording. The command line and the desktop dialog both listen through these callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vardel {

struct RecordingResult {
    enum class Status {
        Converted,  // the MP4 file is complete and in place
        NotOpened,  // the recording could not be opened (or is a folder); nothing was written
        Failed,     // the MP4 file could not be written, or would have replaced the recording
    };

    std::string inputPath;
    std::string outputPath;
    Status status = Status::Converted;
    std::string error;                  // why it was not converted
    std::vector<std::string> warnings;  // converted, but something of the input was left out

    uint64_t bytesRead = 0;
    uint32_t videoFramesWritten = 0;
    uint32_t videoFramesBeforeSps = 0;
    uint32_t videoFramesOtherPictureSize = 0;
    uint64_t audioSamplesRead = 0;  // G.711 code words, 8000 a second
    uint32_t audioFramesWritten = 0;
};

struct ConversionCallbacks {
    // A recording is about to be read; `size` is its length in bytes.
    std::function<void(const std::string& path, uint64_t size)> recordingStarted;
    // Bytes of the current recording read so far; called every megabyte or so.
    std::function<void(uint64_t bytesDone)> bytesDone;
    std::function<void(const RecordingResult& result)> recordingFinished;
};

}  // namespace vardel
