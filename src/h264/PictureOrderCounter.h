// Follows a stream's parameter sets and picture order counts (H.264 8.2.1, types 0, 1 and 2),
// so that pictures coded out of display order can be shown in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "h264/NalUnit.h"
#include "h264/ParameterSets.h"
#include "h264/SliceHeader.h"

namespace vardel {

struct PictureOrder {
    int64_t count = 0;  // the picture's order count: lower is shown earlier
    // An IDR picture, or one that resets the counting: every earlier picture is shown before it,
    // and the counts start again.
    bool startsPeriod = false;
    // A field alone (not with the other field of its frame): which one, and the frame number
    // the two fields of a frame share.
    bool field = false;
    bool bottomField = false;
    uint32_t frameNum = 0;
};

// Whether `field` is the second field of the frame whose first field is `first`: the other
// parity, the same frame number, and no IDR picture of its own (H.264 3.30). The two are then
// one picture of the stream, shown as one frame.
[[nodiscard]] inline bool IsSecondFieldOf(const PictureOrder& field, const PictureOrder& first) {
    return field.field && first.field && field.bottomField != first.bottomField && field.frameNum == first.frameNum &&
           !field.startsPeriod;
}

class PictureOrderCounter {
public:
    // Takes the parameter sets among the NAL units of one frame, in order, and reads the order
    // count of the frame's picture from its first slice. Nothing for a frame without a slice or
    // whose slice cannot be read (its parameter sets not seen, say).
    [[nodiscard]] std::optional<PictureOrder> Frame(const NalUnit* nals, size_t count);

private:
    struct State {
        // Type 0: the counts' high part and low bits of the previous reference picture.
        int64_t prevPicOrderCntMsb = 0;
        int64_t prevPicOrderCntLsb = 0;
        // Types 1 and 2: the frame number offset and frame number of the previous picture.
        int64_t prevFrameNumOffset = 0;
        int64_t prevFrameNum = 0;
    };

    PictureOrder Count(const SliceHeader& h);

    ParameterSets m_sets;
    State m_state;
};

}  // namespace vardel
