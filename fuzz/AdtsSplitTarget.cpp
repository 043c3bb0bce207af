// The split of the encoder stage's output into ADTS frames: every frame lies inside the bytes,
// the frames follow each other without gaps, and the split always ends.
#include <limits>

#include "fuzz/FuzzTargets.h"
#include "support/AdtsFrames.h"

namespace vardel::fuzz {

int AdtsSplit(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
    const auto length = static_cast<int32_t>(size);
    int32_t at = 0;
    AdtsFrame frame;
    for (;;) {
        const int32_t before = at;
        if (!NextAdtsFrame(data, length, at, frame)) {
            Check(at == before, "a refused frame moved the position");
            break;
        }
        Check(at > before, "the split does not move on");
        Check(frame.payload == data + before + 7, "the payload does not follow its header");
        Check(frame.payloadSize >= 0 && frame.payload + frame.payloadSize == data + at,
              "the payload does not end where the next frame starts");
        Check(at <= length, "a frame reaches past the bytes");
    }
    return 0;
}

}  // namespace vardel::fuzz
