// What the conversion would make of a recording's video, told from the head of each frame (its
// parameter sets and first slices) without writing anything: how many pictures it would store,
// their sizes and pixel aspect, the profile and level, the frame rate and where it came from,
// whether the stream is interlaced and holds B slices. It counts what the muxer's own rules
// decide (VideoSampleRules): the track starts at the first SPS H.264 allows, the frames before it
// and those without a NAL unit are left out, two field pictures that come one a record are one
// picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "h264/NalUnit.h"
#include "muxer/VideoSampleRules.h"
#include "muxer/VideoTiming.h"

namespace vardel {

// One picture shape of a stream: a size and its pixel aspect (0:0 when the SPS states none).
struct PictureShape {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t sarWidth = 0;
    uint32_t sarHeight = 0;

    bool operator==(const PictureShape&) const = default;
};

struct VideoSurveyResult {
    uint64_t pictures = 0;              // samples the MP4 would hold (a field pair is one)
    uint64_t framesBeforeSps = 0;       // left out: no track yet
    uint64_t framesWithoutNalUnit = 0;  // left out: no start code in them
    uint64_t spsRefused = 0;            // damaged sequence parameter sets
    bool hasTrack = false;              // an SPS made the video track; the fields below hold then
    ChosenTiming timing;
    std::vector<PictureShape> shapes;  // in the order they first appear
    uint8_t profileIdc = 0;            // of the SPS that made the track
    uint8_t constraintFlags = 0;       // its constraint_set flags byte
    uint8_t levelIdc = 0;
    bool interlaced = false;     // an SPS allows field coding (frame_mbs_only_flag 0)
    bool fieldPictures = false;  // pictures came as fields, one a record
    bool bSlices = false;        // a slice of type B was seen

    // Seconds the stored pictures last; 0 without a track.
    double Seconds() const;
};

class VideoSurvey {
public:
    // Frames a second from the media header, as the conversion hands it to the muxer: it counts
    // only until the track is made.
    void SetMediaHeaderRate(int32_t rate) { m_mediaHeaderRate = rate; }
    // One frame's media data: its first `headLength` bytes of `length`. The head should hold the
    // frame's parameter sets and the start of its first slice, as the muxer's does. `streamed`:
    // the conversion would take the frame in pieces (it then holds no field back), and as the
    // muxer keeps its sample only once all of it came, it counts only at EndFrame.
    void Frame(const uint8_t* head, int32_t headLength, uint64_t length, bool streamed);
    // Whether the frame in pieces just given becomes a sample only if the rest of it, after the
    // head, holds a NAL unit, and no start code has shown in the pieces given so far.
    bool WantsPieces() const { return m_wantsPieces; }
    // The frame's bytes after its head, in order, a piece at a time (while it wants them: the
    // rest may be passed over).
    void FramePiece(const uint8_t* piece, size_t size);
    // All of the frame in pieces came. A frame whose rest never came is not counted (the muxer
    // takes its sample back).
    void EndFrame();
    // The frames from now on follow a damaged region (see CMp4Muxer::StartAfterDamage).
    void StartAfterDamage();
    // Takes in a field still waiting for its pair, and returns what was seen.
    [[nodiscard]] VideoSurveyResult Finish();

    // Whether the first `size` bytes of media data hold enough to survey the frame: a slice
    // header with room for its fields behind it, or nothing but whole units.
    [[nodiscard]] static bool HeadSuffices(const uint8_t* head, int32_t size, uint64_t length);

private:
    void TakeParameterSets(std::span<const VideoSampleRules::ParameterSet> sets);

    int32_t m_mediaHeaderRate = 0;
    VideoSurveyResult m_result;
    std::vector<NalUnit> m_nals;
    VideoSampleRules m_rules;
    bool m_framePending = false;  // a frame in pieces whose sample stands once it is whole
    bool m_wantsPieces = false;
    bool m_unitInRest = false;    // a start code showed after the head
    std::vector<uint8_t> m_edge;  // the last bytes looked at, and the piece being looked at
};

}  // namespace vardel
