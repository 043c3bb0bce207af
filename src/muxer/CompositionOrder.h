// Works out, from the picture order counts of a track's samples in decoding order, where each
// picture stands in display order: the composition offsets that show the pictures in that order,
// and the delay that keeps every picture from being shown before it is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "h264/PictureOrderCounter.h"

namespace vardel {

class CompositionOrder {
public:
    // The next sample in decoding order. One without an order count is shown right after the
    // sample decoded before it.
    void Add(const std::optional<PictureOrder>& order);
    // Every picture added so far is shown before any added later: those after a damaged region,
    // whose order counts cannot be compared with the counts before it.
    void ShowWaiting();

    struct Offsets {
        uint32_t delayFrames = 0;  // how many frames the first picture shown waits
        // Per sample, in frames: display position + delay - decoding position. Empty when every
        // picture is shown in decoding order.
        std::vector<uint32_t> frames;
    };
    // Ends the counting; Add may not follow.
    [[nodiscard]] Offsets Finish();

private:
    void ShowNext();

    // Per sample: display position - decoding position.
    std::vector<int32_t> m_shift;
    // Samples decoded but not yet placed in display order, by order count (then decoding
    // position). H.264 lets no picture wait for more than 16 later ones, so a picture with the
    // lowest count of 17 waiting is the next one shown: a recording of any length is placed
    // with a few waiting at a time.
    std::vector<std::pair<int64_t, uint32_t>> m_waiting;
    uint32_t m_shown = 0;  // pictures placed so far
    int64_t m_lastCount = 0;
    uint32_t m_delay = 0;
};

}  // namespace vardel
