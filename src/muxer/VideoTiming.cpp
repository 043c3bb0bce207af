#include "muxer/VideoTiming.h"

#include <limits>
#include <numeric>

namespace vardel {
namespace {

constexpr uint64_t kPreferredTimeScale = 9000;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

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

}  // namespace vardel
