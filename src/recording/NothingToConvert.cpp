/*
 * Builds the message texts for recordings that yield no output, the second chosen by its frame
 * count.
 */
#include "recording/NothingToConvert.h"

namespace vardel {

std::string NoMediaRecords() { return "no video or audio records: not a recording?"; }

std::string NoFrameAndNoSound(uint64_t framesBeforeSps) {
    if (framesBeforeSps == 0) return "no video frame and no sound could be converted";
    // A count of 1 gives "1 video frame", 3 gives "3 video frames".
    return "no sequence parameter set in its " + std::to_string(framesBeforeSps) +
           (framesBeforeSps == 1 ? " video frame" : " video frames") + ", and no sound: nothing could be converted";
}

}  // namespace vardel
