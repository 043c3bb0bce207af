// The time scale and sample duration of a video track at a given frame rate, exact for every
// rate: 9000 ticks a second wherever that gives a whole number of ticks per frame, as it does
// for the usual rates, otherwise the smallest multiple of 9000 that does.
#pragma once

#include <cstdint>
#include <optional>

#include "h264/SequenceParameterSet.h"

namespace vardel {

struct VideoTiming {
    uint32_t timeScale = 0;       // ticks per second
    uint32_t sampleDuration = 0;  // ticks per frame
};

// `frames` frames every `seconds` seconds. Nothing when either is 0 or no 32-bit time scale and
// duration give the rate exactly.
[[nodiscard]] std::optional<VideoTiming> VideoTimingFor(uint64_t frames, uint64_t seconds);

// Where a video track's frame rate came from.
enum class FrameRateSource {
    MediaHeader,   // the recording's media header (a whole number of frames a second), alone or
                   // saying what the stream's timing says
    StreamTiming,  // the SPS's own timing: no media header gave a rate, or the header's whole
                   // number is the stream's exact rate rounded (30 for 30000/1001)
    Default,       // neither: 25 frames a second
};

struct ChosenTiming {
    VideoTiming timing;
    FrameRateSource source = FrameRateSource::Default;
};

// The timing of a video track whose first SPS is `sps`, with `mediaHeaderRate` frames a second
// from the recording's media header (0: none given). The conversion and the description of a
// recording decide it here alike.
[[nodiscard]] ChosenTiming ChooseVideoTiming(int32_t mediaHeaderRate, const SpsFields& sps);

}  // namespace vardel
