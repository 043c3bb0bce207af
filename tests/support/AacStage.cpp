/*
 * Runs a whole sound through the transcoder record by record, then drains it into the same stream.
 */
#include "support/AacStage.h"

#include <algorithm>

namespace vardel::testing {

void AppendDrained(CAacTranscoder& transcoder, std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out(2 * CAacTranscoder::kMaxAdtsFrameBytes);
    for (;;) {
        auto capacity = static_cast<int32_t>(out.size());
        const int32_t produced = transcoder.Flush(out.data(), capacity);
        // Zero or a negative result ends the drain.
        if (produced <= 0) break;
        stream.insert(stream.end(), out.begin(), out.begin() + produced);
    }
}

std::vector<uint8_t> EncodeWholeSound(CAacTranscoder& transcoder, const std::vector<uint8_t>& codes, int32_t recordSize,
                                      int32_t law) {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> out;
    // At least one, or a size of zero would never advance the loop.
    const auto step = static_cast<size_t>(std::max(recordSize, 1));
    for (size_t at = 0; at < codes.size(); at += step) {
        // The last record may be short: 500 codes at 320 give 320, then 180.
        const auto count = static_cast<int32_t>(std::min(step, codes.size() - at));
        int32_t capacity = transcoder.RoomFor(count);
        out.resize(static_cast<size_t>(capacity));
        const int32_t produced = transcoder.Encode(out.data(), capacity, &codes[at], count, law);
        // A negative result adds nothing, and the next record is still encoded.
        stream.insert(stream.end(), out.begin(), out.begin() + std::max(produced, 0));
    }
    AppendDrained(transcoder, stream);
    return stream;
}

}  // namespace vardel::testing
