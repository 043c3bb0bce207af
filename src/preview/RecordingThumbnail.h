// A small picture of a recording for the dialog's list: the first picture of its video that
// decodes, scaled to fit a box. Decoded by libavcodec's H.264 decoder, opened when the first
// thumbnail is asked for (as the AAC encoder is), so a program that never shows one never loads it.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "plan/ConversionPlan.h"

namespace vardel {

enum class ThumbnailOutcome {
    Decoded,     // `rgb` holds the picture
    NoDecoder,   // libavcodec or its H.264 decoder cannot be opened (`reason` says why)
    NoPicture,   // the recording was read, but no picture of it decodes
    Unreadable,  // the recording cannot be read (`reason` says why)
    Stopped,     // a stop was requested before a picture decoded
};

struct Thumbnail {
    ThumbnailOutcome outcome = ThumbnailOutcome::NoPicture;
    std::string reason;  // for NoDecoder and Unreadable
    // The picture fitted into the box asked for, its displayed shape kept (pixel aspect applied):
    // 3 bytes (R, G, B) a pixel, rows top to bottom with no padding.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Decodes the first picture of `recording` that decodes and scales it to fit within
// `boxWidth` x `boxHeight`. Safe to call from any thread, several at once.
[[nodiscard]] Thumbnail DecodeThumbnail(const PlannedRecording& recording, int boxWidth, int boxHeight,
                                        std::stop_token stop = {});

}  // namespace vardel
