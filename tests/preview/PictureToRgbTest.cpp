// A decoded picture's planes to the thumbnail's RGB: the shape it is shown in, the colours of
// each sample range and matrix, and averaging (not picking) when it shrinks.
#include "preview/PictureToRgb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardel {
namespace {

struct FitCase {
    const char* name;
    int width, height, sarWidth, sarHeight, boxWidth, boxHeight;
    int fittedWidth, fittedHeight;
};

class FitIntoBoxTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitIntoBoxTest, KeepsTheDisplayedShape) {
    const FitCase& c = GetParam();
    const FittedSize size = FitIntoBox(c.width, c.height, c.sarWidth, c.sarHeight, c.boxWidth, c.boxHeight);
    EXPECT_EQ(size.width, c.fittedWidth);
    EXPECT_EQ(size.height, c.fittedHeight);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FitIntoBoxTest,
                         ::testing::Values(FitCase{"WideInAFourByThreeBox", 1920, 1080, 1, 1, 160, 120, 160, 90},
                                           FitCase{"SquareUnknownAspect", 640, 480, 0, 0, 160, 160, 160, 120},
                                           // 704 x 576 at 12:11 is shown 768 x 576: four by three, not 11 by 9.
                                           FitCase{"WidePixels", 704, 576, 12, 11, 200, 200, 200, 150},
                                           FitCase{"TallPixels", 480, 480, 1, 2, 200, 200, 100, 200},
                                           FitCase{"SmallPictureFillsTheBox", 176, 144, 1, 1, 352, 352, 352, 288},
                                           FitCase{"ThinSliverKeepsAPixel", 16, 4096, 1, 1, 160, 120, 1, 120},
                                           FitCase{"AbsurdAspectKeepsAPixel", 64, 64, 65535, 1, 160, 120, 160, 1},
                                           FitCase{"EmptyBox", 640, 480, 1, 1, 0, 120, 0, 0},
                                           FitCase{"EmptyPicture", 0, 480, 1, 1, 160, 120, 0, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// A picture of one colour, `width` x `height`, sampled as the layout says.
struct FlatPicture {
    std::vector<uint8_t> y, cb, cr;
    PlanarPicture picture;

    FlatPicture(int width, int height, int shiftX, int shiftY, uint8_t luma,
                std::optional<std::pair<uint8_t, uint8_t>> chroma) {
        y.assign(static_cast<size_t>(width * height), luma);
        picture.width = width;
        picture.height = height;
        picture.luma = {y.data(), width};
        picture.chromaShiftX = shiftX;
        picture.chromaShiftY = shiftY;
        if (chroma) {
            const int chromaWidth = (width + (1 << shiftX) - 1) >> shiftX;
            const int chromaHeight = (height + (1 << shiftY) - 1) >> shiftY;
            cb.assign(static_cast<size_t>(chromaWidth * chromaHeight), chroma->first);
            cr.assign(static_cast<size_t>(chromaWidth * chromaHeight), chroma->second);
            picture.cb = {cb.data(), chromaWidth};
            picture.cr = {cr.data(), chromaWidth};
        }
    }
};

struct ColourCase {
    const char* name;
    int shiftX, shiftY;
    bool fullRange;
    YuvMatrix matrix;
    uint8_t y;
    std::optional<std::pair<uint8_t, uint8_t>> chroma;  // none: a grey picture
    uint8_t r, g, b;
};

class PictureColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PictureColourTest, GivesTheColourOfItsRangeAndMatrix) {
    const ColourCase& c = GetParam();
    FlatPicture flat(33, 17, c.shiftX, c.shiftY, c.y, c.chroma);  // odd sizes: a half chroma sample at the edge
    flat.picture.fullRange = c.fullRange;
    flat.picture.matrix = c.matrix;
    const RgbImage image = PictureToRgb(flat.picture, 33, 17);
    ASSERT_EQ(image.width, 33);
    ASSERT_EQ(image.height, 17);
    for (size_t at = 0; at < image.rgb.size(); at += 3) {
        ASSERT_NEAR(image.rgb[at], c.r, 2) << at;
        ASSERT_NEAR(image.rgb[at + 1], c.g, 2) << at;
        ASSERT_NEAR(image.rgb[at + 2], c.b, 2) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, PictureColourTest,
    ::testing::Values(
        ColourCase{"StudioWhite", 1, 1, false, YuvMatrix::Bt601, 235, std::pair{128, 128}, 255, 255, 255},
        ColourCase{"StudioBlack", 1, 1, false, YuvMatrix::Bt601, 16, std::pair{128, 128}, 0, 0, 0},
        // Full range: 16 is a dark grey, not black, and 255 is white.
        ColourCase{"FullRangeDarkGrey", 1, 1, true, YuvMatrix::Bt601, 16, std::pair{128, 128}, 16, 16, 16},
        ColourCase{"FullRangeWhite", 1, 0, true, YuvMatrix::Bt601, 255, std::pair{128, 128}, 255, 255, 255},
        ColourCase{"StudioRedBt601", 1, 1, false, YuvMatrix::Bt601, 81, std::pair{90, 240}, 255, 0, 0},
        ColourCase{"StudioRedBt709On422", 1, 0, false, YuvMatrix::Bt709, 63, std::pair{102, 240}, 255, 0, 0},
        ColourCase{"StudioBlueOn444", 0, 0, false, YuvMatrix::Bt601, 41, std::pair{240, 110}, 0, 0, 255},
        ColourCase{"FullRangeGreen", 1, 1, true, YuvMatrix::Bt601, 150, std::pair{44, 21}, 0, 255, 1},
        ColourCase{"GreyPlaneOnly", 1, 1, false, YuvMatrix::Bt601, 126, std::nullopt, 128, 128, 128}),
    [](const auto& test) { return std::string(test.param.name); });

// One-pixel stripes shrunk eight times: each thumbnail pixel is their average, where picking
// one sample in eight would give black or white (or a moiré of both).
TEST(PictureToRgb, AveragesWhatEachPixelCovers) {
    constexpr int kSize = 256;
    FlatPicture stripes(kSize, kSize, 1, 1, 0, std::pair{128, 128});
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) stripes.y[static_cast<size_t>(y * kSize + x)] = (x + y) % 2 == 0 ? 0 : 254;
    }
    stripes.picture.fullRange = true;
    const RgbImage image = PictureToRgb(stripes.picture, kSize / 8, kSize / 8);
    ASSERT_EQ(image.width, kSize / 8);
    for (uint8_t value : image.rgb) ASSERT_NEAR(value, 127, 1);
}

// The two halves of a 4:2:2 picture keep their colours where they are: the chroma planes are
// read at their own width and full height.
TEST(PictureToRgb, PlacesChromaOfEachSubsampling) {
    for (const auto& [shiftX, shiftY] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 0}}) {
        constexpr int kWidth = 64;
        constexpr int kHeight = 32;
        FlatPicture halves(kWidth, kHeight, shiftX, shiftY, 81, std::pair{90, 240});  // red
        const int chromaWidth = kWidth >> shiftX;
        for (size_t at = 0; at < halves.cb.size(); ++at) {
            if (static_cast<int>(at % static_cast<size_t>(chromaWidth)) >= chromaWidth / 2)
                halves.cb[at] = 240, halves.cr[at] = 110;
        }
        for (size_t at = 0; at < halves.y.size(); ++at) {
            if (static_cast<int>(at % kWidth) >= kWidth / 2) halves.y[at] = 41;  // blue
        }
        const RgbImage image = PictureToRgb(halves.picture, 16, 8);
        ASSERT_EQ(image.width, 16);
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* left = &image.rgb[static_cast<size_t>(y * 16) * 3];
            const uint8_t* right = &image.rgb[static_cast<size_t>(y * 16 + 15) * 3];
            EXPECT_GT(left[0], 240) << shiftX << shiftY;
            EXPECT_LT(left[2], 15) << shiftX << shiftY;
            EXPECT_LT(right[0], 15) << shiftX << shiftY;
            EXPECT_GT(right[2], 240) << shiftX << shiftY;
        }
    }
}

}  // namespace
}  // namespace vardel
