// Why a recording that was read to its end gives nothing to write: the same failure whether it is
// converted (and fails with it) or only described. Its code is StatusCode::Refused: the input,
// not the system, is at fault.
#pragma once

#include <cstdint>

#include "base/Status.h"

namespace vardel {

// Not a single video or audio record was found: the file is no recording.
Status NoMediaRecords();

// Video records of which no frame could be stored, and no sound; `framesBeforeSps` of them came
// before any SPS the track could start at.
Status NoFrameAndNoSound(uint64_t framesBeforeSps);

}  // namespace vardel
