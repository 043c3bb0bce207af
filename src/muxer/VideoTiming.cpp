#include "muxer/VideoTiming.h"

#include <limits>
#include <numeric>

namespace vardel {
namespace {

constexpr uint64_t kPreferredTimeScale = 9000;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kDefaultFrameRate = 25;

}  // namespace

std::optional<VideoTiming> VideoTimingFor(uint64_t frames, uint64_t seconds) {
    if (frames == 0 || seconds == 0) return std::nullopt;
    const uint64_t common = std::gcd(frames, seconds);
    frames /= common;
    seconds /= common;
    // A duration of timeScale * seconds / frames ticks is whole exactly when `frames` divides
    // the time scale, the two being coprime.
    if (frames > kMax32) return std::nullopt;
    const uint64_t timeScale = std::lcm(kPreferredTimeScale, frames);
    if (timeScale > kMax32) return std::nullopt;
    const uint64_t perFrame = timeScale / frames;
    if (seconds > kMax32 / perFrame) return std::nullopt;
    return VideoTiming{static_cast<uint32_t>(timeScale), static_cast<uint32_t>(perFrame * seconds)};
}

ChosenTiming ChooseVideoTiming(int32_t mediaHeaderRate, const SpsFields& sps) {
    // A frame lasts two ticks of the stream's own clock (one per field).
    const uint64_t ticks = uint64_t{2} * sps.numUnitsInTick;
    const std::optional<VideoTiming> streamTiming = VideoTimingFor(sps.timeScale, ticks);
    if (mediaHeaderRate > 0) {
        // The media header's whole number of frames a second cannot say 29.97: where the stream's
        // own rate rounds to it, the stream's is the exact one (30 against 30000/1001 drifts 3.6 s
        // an hour from the sound).
        const auto rate = static_cast<uint64_t>(mediaHeaderRate);
        const uint64_t whole = ticks * rate;
        const bool roundsToIt = streamTiming && (sps.timeScale > whole ? sps.timeScale - whole
                                                                       : whole - sps.timeScale) < sps.numUnitsInTick;
        // Where the two say the same, the header is where the rate was read.
        if (roundsToIt)
            return {*streamTiming,
                    whole == sps.timeScale ? FrameRateSource::MediaHeader : FrameRateSource::StreamTiming};
        if (const std::optional<VideoTiming> timing = VideoTimingFor(rate, 1))
            return {*timing, FrameRateSource::MediaHeader};
    }
    if (streamTiming) return {*streamTiming, FrameRateSource::StreamTiming};
    return {*VideoTimingFor(kDefaultFrameRate, 1), FrameRateSource::Default};
}

}  // namespace vardel
