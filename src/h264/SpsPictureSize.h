// Reads the picture size (and the sample format the MP4 configuration needs) out of the sequence
// parameter set at the head of an Annex-B frame.
#pragma once

#include <cstdint>

namespace vardel {

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// What the SPS says beyond the size; the defaults are those of profiles below 100.
struct SpsFormat {
    PictureSize size;
    uint32_t chromaFormatIdc = 1;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
};

// `frame` starts with a four-byte start code and the SPS header byte (offset 4); `length` is at
// least 5. Every input gives a defined result: missing bits read as zeros, and the syntax may run
// on into the NAL units that follow the SPS in the frame. The sizes wrap in 32 bits, unchecked.
SpsFormat ParseSpsFormat(const uint8_t* frame, int32_t length);

// Always true; `size` is always written.
bool ParseSpsPictureSize(const uint8_t* frame, int32_t length, PictureSize& size);

}  // namespace vardel
