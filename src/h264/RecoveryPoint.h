// Whether an SEI unit holds a recovery point (H.264 D.1.8, D.2.8): the picture it comes with is
// one a decoder can start from, without an IDR picture before it (open groups of pictures, intra
// refresh). ffmpeg's parser takes such pictures for key frames, and so do we.
#pragma once

#include "h264/NalUnit.h"

namespace vardel {

// `sei` is an SEI unit (type 6).
[[nodiscard]] bool HoldsRecoveryPoint(const NalUnit& sei);

}  // namespace vardel
