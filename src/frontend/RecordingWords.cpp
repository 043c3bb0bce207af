/*
 * Turns the codes and figures of a recording's description into short strings for display. Each
 * function works from its arguments alone and keeps no state, so they can be called in any order.
 * The frame rate goes two ways: FrameRateText rounds the quotient from FramesPerSecond, while
 * FrameRateFraction stays with whole numbers and loses nothing. The sources, the law and the
 * records' end are mapped from enum values to fixed strings, which the caller must not free.
 */
#include "frontend/RecordingWords.h"

#include <cmath>
#include <cstdio>
#include <numeric>

namespace vardel {

// The flags byte holds constraint_set0 in its top bit, so set1 is 0x40 and set3 is 0x10. A flag
// counts only where a case below asks for it: 66 with 0x40 gives "Constrained Baseline", while 100
// with 0x10 stays "High".
std::string ProfileName(uint8_t profileIdc, uint8_t constraintFlags) {
    const bool set1 = (constraintFlags & 0x40) != 0;
    const bool set3 = (constraintFlags & 0x10) != 0;
    switch (profileIdc) {
        case 66:
            return set1 ? "Constrained Baseline" : "Baseline";
        case 77:
            return "Main";
        case 88:
            return "Extended";
        case 100:
            return "High";
        case 110:
            return set3 ? "High 10 Intra" : "High 10";
        case 122:
            return set3 ? "High 4:2:2 Intra" : "High 4:2:2";
        case 244:
            return set3 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
        case 44:
            return "CAVLC 4:4:4 Intra";
        case 83:
            return "Scalable Baseline";
        case 86:
            return "Scalable High";
        case 118:
            return "Multiview High";
        case 128:
            return "Stereo High";
        default:
            return "profile " + std::to_string(profileIdc);
    }
}

std::string LevelName(uint8_t levelIdc, uint8_t profileIdc, uint8_t constraintFlags) {
    // Level 1b: level_idc 11 with constraint_set3 in the profiles before High, 9 in the others.
    const bool early = profileIdc == 66 || profileIdc == 77 || profileIdc == 88;
    // Level 11 with 0x10 set is "1b" for profile 66 but "1.1" for profile 100; level 9 is "1b"
    // whatever the profile.
    if (levelIdc == 9 || (levelIdc == 11 && early && (constraintFlags & 0x10) != 0)) return "1b";
    // The code is ten times the level: 31 gives "3.1", and 40 keeps its zero as "4.0".
    return std::to_string(levelIdc / 10) + "." + std::to_string(levelIdc % 10);
}

// A duration of zero gives 0.0 instead of a division by zero, which FrameRateText then shows as
// "0".
double FramesPerSecond(const VideoTiming& timing) {
    return timing.sampleDuration == 0 ? 0.0 : static_cast<double>(timing.timeScale) / timing.sampleDuration;
}

std::string FrameRateText(const VideoTiming& timing) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::round(FramesPerSecond(timing) * 1000.0) / 1000.0);
    // Three decimals are printed even for a whole rate, so the stripping of zeros stops at the
    // point and cannot reach the whole part: "30.000" becomes "30." and then "30", "29.970"
    // becomes "29.97".
    std::string rate = text;
    while (rate.back() == '0') rate.pop_back();
    if (rate.back() == '.') rate.pop_back();
    return rate;
}

std::string FrameRateFraction(const VideoTiming& timing) {
    const uint32_t common = std::gcd(timing.timeScale, timing.sampleDuration);
    // The common divisor is 0 only when both numbers are, and dividing by it below would fail.
    // Otherwise 90000 and 3600 share 3600 and give "25/1".
    if (common == 0) return "0/1";
    return std::to_string(timing.timeScale / common) + "/" + std::to_string(timing.sampleDuration / common);
}

// Default leaves the switch for the return after it, so a value outside the enum still gets a
// string. Without a default label, the compiler can warn when a new enumerator is not handled
// here.
const char* FrameRateSourceKey(FrameRateSource source) {
    switch (source) {
        case FrameRateSource::MediaHeader:
            return "media_header";
        case FrameRateSource::StreamTiming:
            return "stream_timing";
        case FrameRateSource::Default:
            break;
    }
    return "default";
}

const char* FrameRateSourceText(FrameRateSource source) {
    switch (source) {
        case FrameRateSource::MediaHeader:
            return "from the media header";
        case FrameRateSource::StreamTiming:
            return "from the stream's timing";
        case FrameRateSource::Default:
            break;
    }
    return "the default: no media header or stream timing gives one";
}

// Any value other than MuLaw comes out as A-law, in both functions.
const char* AudioLawKey(AudioLaw law) { return law == AudioLaw::MuLaw ? "mu-law" : "a-law"; }
const char* AudioLawText(AudioLaw law) { return law == AudioLaw::MuLaw ? "mu-law" : "A-law"; }

const char* AudioLawSourceKey(AudioLawSource source) {
    switch (source) {
        case AudioLawSource::MediaHeader:
            return "media_header";
        case AudioLawSource::EarlierRecording:
            return "earlier_recording";
        case AudioLawSource::Default:
            break;
    }
    return "default";
}

const char* AudioLawSourceText(AudioLawSource source) {
    switch (source) {
        case AudioLawSource::MediaHeader:
            return "from its media header";
        case AudioLawSource::EarlierRecording:
            return "as the recording before it in this run";
        case AudioLawSource::Default:
            break;
    }
    return "the default: no media header says";
}

// Stopped is the fallback here, so a value outside the enum reads as "stopped".
const char* RecordsEndKey(RecordsEnd end) {
    switch (end) {
        case RecordsEnd::Complete:
            return "complete";
        case RecordsEnd::Cut:
            return "cut";
        case RecordsEnd::ReadError:
            return "read_error";
        case RecordsEnd::Stopped:
            break;
    }
    return "stopped";
}

// One zero term is enough to make the ratio meaningless. Square pixels still give "1:1", so an
// empty result is distinct from them.
std::string PixelAspectText(const PictureShape& shape) {
    if (shape.sarWidth == 0 || shape.sarHeight == 0) return "";
    return std::to_string(shape.sarWidth) + ":" + std::to_string(shape.sarHeight);
}

}  // namespace vardel
