/*
 * Resamples the planes of a picture straight to the output size and only then converts them to
 * RGB, so the colour arithmetic runs once per output pixel. PictureToRgb takes the size from
 * FitIntoBox and passes each plane through ScalePlane, which gets the weights of each axis from
 * TapsOf. Chroma goes from its own coarser grid to the same size as luma, so one index addresses
 * all the scaled planes. Values stay in float until ToByte rounds them.
 */
#include "preview/PictureToRgb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vardel {
namespace {

// The source samples one output sample covers along an axis, each weighted by how much of it is
// covered; the weights add up to 1.
struct AreaTaps {
    int first = 0;
    std::vector<float> weights;
};

// `count` source samples (sample i covers [i, i + 1)) spread over `extent` of them: a chroma
// plane of an odd-sized picture covers half a sample less than it holds.
std::vector<AreaTaps> TapsOf(double extent, int count, int outputs) {
    // Weights start as covered lengths and are then divided by their sum. With 3 samples, an
    // extent of 2.5 and 2 outputs, step is 1.25: output 0 covers 1 and 0.25, giving 0.8 and 0.2;
    // output 1 starts at sample 1 and covers 0.75 and 0.5, giving 0.6 and 0.4.
    std::vector<AreaTaps> taps(static_cast<size_t>(outputs));
    const double step = extent / outputs;
    for (int j = 0; j < outputs; ++j) {
        const double from = j * step;
        const double to = std::min((j + 1) * step, static_cast<double>(count));
        AreaTaps& tap = taps[static_cast<size_t>(j)];
        tap.first = std::min(static_cast<int>(from), count - 1);
        double total = 0;
        for (int i = tap.first; i < count && i < to; ++i) {
            const double covered = std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
            tap.weights.push_back(static_cast<float>(std::max(covered, 0.0)));
            total += std::max(covered, 0.0);
        }
        // A span that covers nothing has no sum to divide by, so sample `first` stands alone.
        if (total <= 0) {
            tap.weights.assign(1, 1.0F);
            continue;
        }
        for (float& weight : tap.weights) weight = static_cast<float>(weight / total);
    }
    return taps;
}

// A plane of `width` x `height` samples covering `extentX` x `extentY` of them, averaged down (or
// spread up) to `outWidth` x `outHeight`.
std::vector<float> ScalePlane(const PicturePlane& plane, int width, int height, double extentX, double extentY,
                              int outWidth, int outHeight) {
    // Each axis is averaged on its own: a sample's share of the output rectangle is the product of
    // its shares across and down, so two short passes equal one over the whole area.
    const std::vector<AreaTaps> across = TapsOf(extentX, width, outWidth);
    const std::vector<AreaTaps> down = TapsOf(extentY, height, outHeight);
    // Rows first, only those a tap reads.
    std::vector<float> rows(static_cast<size_t>(height) * static_cast<size_t>(outWidth));
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying, so the product cannot overflow an int and a negative stride
        // works too.
        const uint8_t* row = plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride;
        float* out = &rows[static_cast<size_t>(y) * static_cast<size_t>(outWidth)];
        for (int x = 0; x < outWidth; ++x) {
            const AreaTaps& tap = across[static_cast<size_t>(x)];
            float sum = 0;
            for (size_t k = 0; k < tap.weights.size(); ++k)
                sum += tap.weights[k] * row[tap.first + static_cast<int>(k)];
            out[x] = sum;
        }
    }
    std::vector<float> scaled(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight), 0.0F);
    for (int y = 0; y < outHeight; ++y) {
        const AreaTaps& tap = down[static_cast<size_t>(y)];
        float* out = &scaled[static_cast<size_t>(y) * static_cast<size_t>(outWidth)];
        for (size_t k = 0; k < tap.weights.size(); ++k) {
            const float* in =
                &rows[static_cast<size_t>(tap.first + static_cast<int>(k)) * static_cast<size_t>(outWidth)];
            for (int x = 0; x < outWidth; ++x) out[x] += tap.weights[k] * in[x];
        }
    }
    return scaled;
}

// Clamped after rounding, because YUV values can describe colours outside RGB: -3.2 becomes 0 and
// 260 becomes 255.
uint8_t ToByte(float value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

FittedSize FitIntoBox(int width, int height, int sarWidth, int sarHeight, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
    const double aspect = sarWidth > 0 && sarHeight > 0 ? static_cast<double>(sarWidth) / sarHeight : 1.0;
    const double shownWidth = width * aspect;
    // The tighter dimension decides: 1440 x 1080 at 4:3 is shown 1920 wide, so a 160 x 160 box
    // gives min(0.083, 0.148) and a size of 160 x 90.
    const double factor = std::min(boxWidth / shownWidth, static_cast<double>(boxHeight) / height);
    const auto fit = [](double size, int box) {
        // The lower bound keeps a very flat picture visible: 1000 x 2 in a 100 x 100 box would
        // round to height 0.
        return static_cast<int>(std::clamp(std::lround(size), 1L, static_cast<long>(box)));
    };
    return {fit(shownWidth * factor, boxWidth), fit(height * factor, boxHeight)};
}

RgbImage PictureToRgb(const PlanarPicture& picture, int boxWidth, int boxHeight) {
    RgbImage image;
    const FittedSize size =
        FitIntoBox(picture.width, picture.height, picture.sarWidth, picture.sarHeight, boxWidth, boxHeight);
    // FitIntoBox gives both dimensions or neither, so width alone tells.
    if (size.width == 0 || picture.luma.data == nullptr) return image;
    image.width = size.width;
    image.height = size.height;

    const std::vector<float> luma =
        ScalePlane(picture.luma, picture.width, picture.height, picture.width, picture.height, size.width, size.height);
    const bool colour = picture.cb.data != nullptr && picture.cr.data != nullptr;
    std::vector<float> cb;
    std::vector<float> cr;
    if (colour) {
        // Rounded up, as an odd width still has a chroma sample for its last column: width 5 at
        // shift 1 holds 3 samples but covers 2.5.
        const int chromaWidth = (picture.width + (1 << picture.chromaShiftX) - 1) >> picture.chromaShiftX;
        const int chromaHeight = (picture.height + (1 << picture.chromaShiftY) - 1) >> picture.chromaShiftY;
        const double extentX = static_cast<double>(picture.width) / (1 << picture.chromaShiftX);
        const double extentY = static_cast<double>(picture.height) / (1 << picture.chromaShiftY);
        cb = ScalePlane(picture.cb, chromaWidth, chromaHeight, extentX, extentY, size.width, size.height);
        cr = ScalePlane(picture.cr, chromaWidth, chromaHeight, extentX, extentY, size.width, size.height);
    }

    // Studio range stretched to 0-255; chroma about its middle.
    const float lumaScale = picture.fullRange ? 1.0F : 255.0F / 219.0F;
    // Taken off before scaling: 16 becomes 0 and 235 becomes 219 * 255 / 219 = 255.
    const float lumaOffset = picture.fullRange ? 0.0F : 16.0F;
    const float chromaScale = picture.fullRange ? 1.0F : 255.0F / 224.0F;
    const bool bt709 = picture.matrix == YuvMatrix::Bt709;
    const float crToR = bt709 ? 1.5748F : 1.402F;
    const float cbToG = bt709 ? 0.187324F : 0.344136F;
    const float crToG = bt709 ? 0.468124F : 0.714136F;
    const float cbToB = bt709 ? 1.8556F : 1.772F;

    image.rgb.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3);
    uint8_t* out = image.rgb.data();
    // Without chroma, u and v are 0 and all three bytes equal y, which gives grey.
    for (size_t i = 0; i < luma.size(); ++i) {
        const float y = (luma[i] - lumaOffset) * lumaScale;
        const float u = colour ? (cb[i] - 128.0F) * chromaScale : 0.0F;
        const float v = colour ? (cr[i] - 128.0F) * chromaScale : 0.0F;
        *out++ = ToByte(y + crToR * v);
        *out++ = ToByte(y - cbToG * u - crToG * v);
        *out++ = ToByte(y + cbToB * u);
    }
    return image;
}

}  // namespace vardel
