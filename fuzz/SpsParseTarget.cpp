// The SPS parse on any bytes behind an SPS header byte, as the muxer, the video survey and the
// picture order counter call it on each SPS unit.
#include <optional>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "h264/SequenceParameterSet.h"

namespace vardel::fuzz {

int SpsParse(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<uint8_t> unit = {0x67};
    unit.insert(unit.end(), data, data + size);
    const std::optional<SpsFields> sps = ParseSequenceParameterSet(unit.data(), static_cast<int32_t>(unit.size()));
    // An SPS taken holds a picture H.264 allows, never a size of 0 or one that wrapped.
    if (sps) {
        Check(sps->size.width > 0 && sps->size.width <= 16880 && sps->size.height > 0 && sps->size.height <= 16880,
              "a picture size H.264 does not allow");
    }
    return 0;
}

}  // namespace vardel::fuzz
