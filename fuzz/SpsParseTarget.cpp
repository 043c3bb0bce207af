// The SPS parse on any bytes behind a start code and an SPS header byte, as the muxer calls it
// on the first NAL unit of a frame; also on the bytes as they come, start code and all.
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "h264/SpsPictureSize.h"

namespace vardel::fuzz {

int SpsParse(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x67};
    frame.insert(frame.end(), data, data + size);
    const std::optional<SpsFormat> format = ParseSpsFormat(frame.data(), static_cast<int32_t>(frame.size()));
    const PictureSize size2 = ParseSpsPictureSize(frame.data(), static_cast<int32_t>(frame.size()));
    const PictureSize size1 = format ? format->size : PictureSize{};
    Check(size2.width == size1.width && size2.height == size1.height, "the two entries disagree on the size");
    // An SPS taken holds a picture H.264 allows, never a size of 0 or one that wrapped.
    if (format) {
        Check(format->size.width > 0 && format->size.width <= 16880 && format->size.height > 0 && format->size.height <= 16880,
              "a picture size H.264 does not allow");
    }
    // The bytes as they come: only that the parse ends, without a fault, counts.
    if (size >= 5) static_cast<void>(ParseSpsFormat(data, static_cast<int32_t>(size)));
    return 0;
}

}  // namespace vardel::fuzz
