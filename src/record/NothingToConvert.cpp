/*
 * Builds the refusals for a recording that yields nothing to write, fitting the wording to how
 * many frames came too early.
 */
#include "record/NothingToConvert.h"

#include <string>

namespace vardel {

Status NoMediaRecords() { return {StatusCode::Refused, "no video or audio records: not a recording?"}; }

Status NoFrameAndNoSound(uint64_t framesBeforeSps) {
    // With a count of 0 the longer text would blame "its 0 video frames".
    if (framesBeforeSps == 0) return {StatusCode::Refused, "no video frame and no sound could be converted"};
    return {StatusCode::Refused, "no key frame with its picture settings in its " + std::to_string(framesBeforeSps) +
                                     (framesBeforeSps == 1 ? " video frame" : " video frames") +
                                     " (none can be decoded), and no sound: nothing could be converted"};
}

}  // namespace vardel
