// The time scale and sample duration of a video track at a given frame rate, exact for every
// rate: 9000 ticks a second wherever that gives a whole number of ticks per frame, as it does
// for the usual rates, otherwise the smallest multiple of 9000 that does.
#pragma once

#include <cstdint>
#include <optional>

namespace vardel {

struct VideoTiming {
    uint32_t timeScale = 0;       // ticks per second
    uint32_t sampleDuration = 0;  // ticks per frame
};

// `frames` frames every `seconds` seconds. Nothing when either is 0 or no 32-bit time scale and
// duration give the rate exactly.
[[nodiscard]] std::optional<VideoTiming> VideoTimingFor(uint64_t frames, uint64_t seconds);

}  // namespace vardel
