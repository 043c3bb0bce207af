// Why a recording that was read to its end gives nothing to write: the same words whether it is
// converted (and fails with them) or only described.
#pragma once

#include <cstdint>
#include <string>

namespace vardel {

// Not a single video or audio record was found: the file is no recording.
std::string NoMediaRecords();

// Video records of which no frame could be stored, and no sound; `framesBeforeSps` of them came
// before any SPS the track could start at.
std::string NoFrameAndNoSound(uint64_t framesBeforeSps);

}  // namespace vardel
