// A decoded picture (8-bit planes as an H.264 decoder gives them) turned into a small RGB image
// of its displayed shape: pixel aspect applied, fitted into a box, each output pixel the average
// of the area of the picture it covers, so that fine detail turns grey instead of into moiré.
#pragma once

#include <cstdint>
#include <vector>

namespace vardel {

// One 8-bit plane: `height` rows of `width` samples, `stride` bytes apart.
struct PicturePlane {
    const uint8_t* data = nullptr;
    int stride = 0;
};

enum class YuvMatrix { Bt601, Bt709 };

struct PlanarPicture {
    int width = 0;  // of the luma plane
    int height = 0;
    PicturePlane luma;
    PicturePlane cb;  // both null for a grey picture
    PicturePlane cr;
    int chromaShiftX = 1;  // log2 of the chroma subsampling: 1, 1 for 4:2:0; 1, 0 for 4:2:2
    int chromaShiftY = 1;
    bool fullRange = false;  // samples 0-255 instead of 16-235 (luma) and 16-240 (chroma)
    YuvMatrix matrix = YuvMatrix::Bt601;
    // Sample aspect ratio; 0 in either when unknown (square pixels are assumed).
    int sarWidth = 0;
    int sarHeight = 0;
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // R, G, B a pixel, rows top to bottom, no padding
};

// The size the picture takes in the box: its displayed width and height scaled by one factor
// so that it fills the box in one dimension, each at least 1. Nothing (0 x 0) for an empty box
// or picture.
struct FittedSize {
    int width = 0;
    int height = 0;
};
[[nodiscard]] FittedSize FitIntoBox(int width, int height, int sarWidth, int sarHeight, int boxWidth, int boxHeight);

[[nodiscard]] RgbImage PictureToRgb(const PlanarPicture& picture, int boxWidth, int boxHeight);

}  // namespace vardel
