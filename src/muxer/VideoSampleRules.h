// What becomes of each video frame of a recording in the H.264 track: left out (no track yet, or
// no NAL unit in it), a sample of its own, the first field of a pair that waits for its second,
// or that second field, stored with the first as one sample; and what each SPS does to the track
// (starts it, starts a sample entry for a new picture size, takes up an earlier entry again, or is
// refused as damaged). The track builder carries each decision out, the survey of `--info` counts
// it: the two read the same frames the same way because neither decides for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "h264/NalUnit.h"
#include "h264/PictureOrderCounter.h"
#include "h264/SequenceParameterSet.h"

namespace vardel {

class VideoSampleRules {
public:
    // What a frame becomes.
    enum class Fate {
        LeftOutBeforeSps,       // no track yet: a decoder could not start here
        LeftOutWithoutNalUnit,  // no start code anywhere in it: no unit a player could read
        Sample,                 // a sample of its own
        FirstField,             // a field picture, held until the next frame says whether its pair came
        SecondField,            // the other field of the held one: the two are one sample
    };

    // What one parameter set of a frame does, in the frame's order.
    enum class Step {
        SpsRefused,    // damaged: it neither makes the track nor changes its picture size
        StartsTrack,   // the first SPS H.264 allows: the track, and its first sample entry
        NewEntry,      // another picture size: a sample entry of its own
        EarlierEntry,  // the picture size of an earlier entry, whose first SPS it is: back to that one
        SameEntry,     // the size of the entry in use (or no room for another entry): nothing changes
        Ignored,       // an SPS after the track could not be made
        Pps,           // a PPS, for the entry in use
    };
    struct ParameterSet {
        Step step = Step::Pps;
        const NalUnit* unit = nullptr;  // into the caller's units
        SpsFields format;               // of an SPS that was not refused
        uint32_t entry = 0;             // EarlierEntry: which (1-based)
    };

    struct Decision {
        Fate fate = Fate::Sample;
        // The field held before becomes a sample of its own first, after the parameter sets.
        bool releasesHeldField = false;
        // A frame in pieces whose head holds no NAL unit: its sample stands only if the rest of
        // the frame holds one (WholeFrame).
        bool needsUnitInRest = false;
        std::optional<PictureOrder> order;            // of the frame's picture, when its slice could be read
        std::span<const ParameterSet> parameterSets;  // in the frame's order; valid until the next frame
    };

    // The decision for one frame whose NAL units (FindNalUnits) are `units`, given the frames
    // before it. `inPieces`: the frame is too large to be held whole and `units` are those of its
    // head; it then holds no field back, and pairs with none.
    [[nodiscard]] Decision Frame(const std::vector<NalUnit>& units, bool inPieces);
    // A frame in pieces, once all of it came: Sample, or LeftOutWithoutNalUnit when its head held
    // no NAL unit and neither did the rest (`unitInRest`).
    [[nodiscard]] Fate WholeFrame(bool unitInRest) const;

    // The track could not be made: the frames from now on are left out as before the first SPS.
    void TrackRefused();
    // The frames from now on follow a damaged region, or no frame follows: true when a field held
    // becomes a sample of its own now.
    [[nodiscard]] bool ReleaseHeldField();

private:
    enum class Track { None, Made, Refused };

    bool HasTrack() const { return m_track == Track::Made; }

    // What the SPS `unit` does to the track; its fields in `set`.
    void TakeSps(const NalUnit& unit, ParameterSet& set);

    Track m_track = Track::None;
    PictureOrderCounter m_pictureOrder;
    std::optional<PictureOrder> m_heldField;
    // The first SPS of each sample entry, and the picture size of the entry in use.
    std::vector<std::vector<uint8_t>> m_entries;
    PictureSize m_entrySize;
    bool m_headHeldUnit = true;  // of the last frame in pieces
    std::vector<ParameterSet> m_parameterSets;
};

}  // namespace vardel
