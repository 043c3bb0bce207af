// The words and numbers both front ends show for a recording's description: profile and level
// names, the frame rate, the G.711 law, and where each came from.
#pragma once

#include <cstdint>
#include <string>

#include "describe/RecordingSummary.h"

namespace vardel {

// "Baseline", "Constrained Baseline", "Main", "High", "High 10", ...; "profile 99" for others.
std::string ProfileName(uint8_t profileIdc, uint8_t constraintFlags);
// "3.1", "4.0", "1b".
std::string LevelName(uint8_t levelIdc, uint8_t profileIdc, uint8_t constraintFlags);
// Frames a second, as short as exact to a thousandth: "25", "29.97", "12.5".
std::string FrameRateText(const VideoTiming& timing);
// The rate as a reduced fraction of frames and seconds: "25/1", "30000/1001".
std::string FrameRateFraction(const VideoTiming& timing);
double FramesPerSecond(const VideoTiming& timing);
// The words of the source, as keys: "media_header", "stream_timing", "default".
const char* FrameRateSourceKey(FrameRateSource source);
// For people: "from the media header", "from the stream's timing", "the default".
const char* FrameRateSourceText(FrameRateSource source);
const char* AudioLawKey(AudioLaw law);                 // "a-law", "mu-law"
const char* AudioLawText(AudioLaw law);                // "A-law", "mu-law"
const char* AudioLawSourceKey(AudioLawSource source);  // "media_header", "earlier_recording", "default"
const char* AudioLawSourceText(AudioLawSource source);
const char* RecordsEndKey(RecordsEnd end);  // "complete", "cut", "read_error", "stopped"
// "12:11"; "" when the SPS states none.
std::string PixelAspectText(const PictureShape& shape);

}  // namespace vardel
