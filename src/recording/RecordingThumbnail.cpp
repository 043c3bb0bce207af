#include "recording/RecordingThumbnail.h"

namespace vardel {

// Stand-in until the decoder is built: every recording has no picture to show.
Thumbnail DecodeThumbnail(const PlannedRecording&, int, int, std::stop_token) {
    Thumbnail thumbnail;
    thumbnail.outcome = ThumbnailOutcome::NoDecoder;
    thumbnail.reason = "pictures are not decoded yet";
    return thumbnail;
}

}  // namespace vardel
