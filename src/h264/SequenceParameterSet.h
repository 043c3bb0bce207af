// Reads a sequence parameter set (SPS): the picture size, the sample format the MP4 configuration
// needs, the fields that picture order counts and slice headers depend on, and the pixel aspect
// and timing of its video usability information.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vardel {

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// What the SPS says beyond the size; the defaults are those H.264 infers when a field is absent.
struct SpsFields {
    PictureSize size;
    uint32_t profileIdc = 0;
    uint32_t spsId = 0;
    uint32_t chromaFormatIdc = 1;
    uint32_t separateColourPlane = 0;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;

    uint32_t log2MaxFrameNum = 4;
    uint32_t picOrderCntType = 0;
    uint32_t log2MaxPicOrderCntLsb = 4;    // type 0
    uint32_t deltaPicOrderAlwaysZero = 0;  // type 1, and its offsets:
    int64_t offsetForNonRefPic = 0;
    int64_t offsetForTopToBottomField = 0;
    std::vector<int64_t> offsetsForRefFrame;
    uint32_t frameMbsOnly = 1;

    // Sample aspect ratio; 0:0 when the SPS does not give one.
    uint32_t sarWidth = 0;
    uint32_t sarHeight = 0;
    // Timing: time_scale ticks a second, num_units_in_tick ticks a field period; 0 when absent.
    uint32_t numUnitsInTick = 0;
    uint32_t timeScale = 0;

    // 0 with the colour planes coded apart (or monochrome), else chroma_format_idc.
    uint32_t ChromaArrayType() const { return separateColourPlane == 1 ? 0 : chromaFormatIdc; }
};

// The SPS unit whose header byte is at `header`, `size` bytes from there on. Nothing when the SPS
// is refused, as FFmpeg's and GStreamer's readers refuse it: its syntax is cut short, or holds a
// value H.264 does not allow (an identifier over 31, a chroma format over 3, a bit depth over 14,
// a scaling delta beyond a signed byte, a picture order count type over 2, more than 255 offsets
// in its cycle or 16 reference frames, a picture larger than level 6.2's, a crop that leaves
// nothing). A VUI that is cut short, holds a chroma sample location over 5, or whose timing is
// zero or over a thousand frames a second, gives no aspect or timing, and the rest stands.
[[nodiscard]] std::optional<SpsFields> ParseSequenceParameterSet(const uint8_t* header, int32_t size);

}  // namespace vardel
