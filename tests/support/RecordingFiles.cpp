#include "support/RecordingFiles.h"

#include <stdexcept>

#include "support/TestEnvironment.h"

namespace vardel::testing {

void WriteRecording(const std::string& path, size_t frames, const RecordingLayout& layout,
                    size_t audioSamples) {
    // x264 writes its SPS into the first frame only, so every prefix of the stream decodes.
    static const std::vector<AccessUnit> units =
        SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1", "-preset", "veryfast"})));
    if (frames == 0 || frames > units.size()) throw std::invalid_argument("frames out of range");
    const std::vector<AccessUnit> video(units.begin(), units.begin() + static_cast<long>(frames));
    const std::vector<uint8_t> audio(audioSamples, 0xD5);  // A-law silence
    WriteFileBytes(path, BuildRecording(video, audio, 25, layout));
}

}  // namespace vardel::testing
