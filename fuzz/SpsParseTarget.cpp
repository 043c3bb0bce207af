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
    const SpsFormat format = ParseSpsFormat(frame.data(), static_cast<int32_t>(frame.size()));
    PictureSize size2;
    Check(ParseSpsPictureSize(frame.data(), static_cast<int32_t>(frame.size()), size2), "the parse refused");
    Check(size2.width == format.size.width && size2.height == format.size.height,
          "the two entries disagree on the size");
    if (size >= 5) ParseSpsFormat(data, static_cast<int32_t>(size));
    return 0;
}

}  // namespace vardel::fuzz
