// Puts the damaged regions a recording's reader passed over into words, one warning each: where
// they lie and about how much they held. What a damaged region held cannot be read from it, so it
// is judged by the rest of the recording: as many video frames and audio records as the same
// number of bytes held elsewhere in it, and never fewer than the records given up at its start.
#pragma once

#include <string>
#include <vector>

#include "record/RecordingReader.h"

namespace vardel {

// About how many records a damaged region held.
struct DamageLoss {
    uint64_t videoFrames = 0;
    uint64_t audioRecords = 0;
};

[[nodiscard]] DamageLoss EstimateLoss(const DamagedRegion& region, const RecordsTaken& taken);

// The loss in words, leaving out a kind of which none was lost: "about 3 video frames and 1 audio
// record lost", "about 1 audio record lost", "less than a record lost". The conversion's warning
// and the description before converting both say it so.
std::string LossText(const DamageLoss& lost);

std::vector<std::string> DescribeDamage(const std::vector<DamagedRegion>& regions, const RecordsTaken& taken);

}  // namespace vardel
