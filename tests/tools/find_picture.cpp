// find-picture: where a small picture shows on a screenshot, and how closely. Both are read as
// binary PPM (P6, 8 bits), as ffmpeg writes them; prints "X Y MEAN" for the place whose pixels
// differ least from the picture's, MEAN their mean absolute difference per colour sample. The
// dialog test on X11 uses it to find a row's thumbnail and compare it with ffmpeg's own decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool ReadPpm(const char* path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> image.width >> image.height >> maxValue) || magic != "P6" || maxValue != 255 ||
        image.width <= 0 || image.height <= 0) {
        return false;
    }
    in.get();  // the one white-space byte before the samples
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size())));
}

}  // namespace

int main(int argc, char** argv) {
    Image screen;
    Image picture;
    if (argc != 3 || !ReadPpm(argv[1], screen) || !ReadPpm(argv[2], picture)) {
        std::fputs("Usage: find-picture SCREEN.ppm PICTURE.ppm (binary PPM, 8 bits)\n", stderr);
        return 2;
    }
    if (picture.width > screen.width || picture.height > screen.height) {
        std::fputs("find-picture: the picture is larger than the screen\n", stderr);
        return 1;
    }
    const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
    uint64_t best = std::numeric_limits<uint64_t>::max();
    int bestX = 0;
    int bestY = 0;
    for (int y = 0; y + picture.height <= screen.height; ++y) {
        for (int x = 0; x + picture.width <= screen.width; ++x) {
            uint64_t sum = 0;
            // A place already worse than the best is left at once: most are after one row.
            for (int row = 0; row < picture.height && sum < best; ++row) {
                const uint8_t* on = &screen.rgb[(static_cast<size_t>(y + row) * screen.width + x) * 3];
                const uint8_t* want = &picture.rgb[static_cast<size_t>(row) * rowBytes];
                for (size_t i = 0; i < rowBytes; ++i) sum += static_cast<uint64_t>(std::abs(on[i] - want[i]));
            }
            if (sum < best) {
                best = sum;
                bestX = x;
                bestY = y;
            }
        }
    }
    std::printf("%d %d %.2f\n", bestX, bestY, static_cast<double>(best) / static_cast<double>(picture.rgb.size()));
    return 0;
}
