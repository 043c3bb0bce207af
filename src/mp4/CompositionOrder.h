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

    struct Offsets {
        uint32_t delayFrames = 0;  // how many frames the first picture shown waits
        // Per sample, in frames: display position + delay - decoding position. Empty when every
        // picture is shown in decoding order.
        std::vector<uint32_t> frames;
    };
    // Ends the counting; Add may not follow.
    Offsets Finish();

private:
    void ClosePeriod();

    std::vector<uint32_t> m_displayPosition;  // per sample
    // The samples since the last picture that starts a period: order count, decoding position.
    std::vector<std::pair<int64_t, uint32_t>> m_period;
    uint32_t m_periodStart = 0;  // display position of the period's first picture
    int64_t m_lastCount = 0;
    uint32_t m_delay = 0;
};

}  // namespace vardel
