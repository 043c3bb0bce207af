// GStreamer as an independent reader of what we write: its MP4 demuxer, H.264 parser and libav
// decoder, the way a GStreamer player takes a file apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardel::testing {

struct GStreamerPlayback {
    int exitStatus = -1;
    // Errors of any element, and the warnings of the parser and the decoders (a timestamp going
    // back, a corrupt picture): "" when they had nothing to say.
    std::string complaints;
    std::vector<int64_t> pictureTimes;  // of the decoded pictures in output order, nanoseconds
    // When each is shown (its segment's running time): where the pictures start, edits included.
    std::vector<int64_t> runningTimes;
    std::vector<std::string> demuxedFormats;  // what the MP4 demuxer declares, as it changes
    std::vector<std::string> pictureFormats;  // the decoder's output caps, as they change
};

// Decodes the first video track of `mp4` with qtdemux ! h264parse ! avdec_h264.
GStreamerPlayback PlayWithGStreamer(const std::string& mp4);

}  // namespace vardel::testing
