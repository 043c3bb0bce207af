#include "muxer/VideoSampleRules.h"

#include <algorithm>

namespace vardel {
namespace {

// ffmpeg, and the browsers built on it, refuse a track of more sample entries than this.
constexpr size_t kMaxSampleEntries = 1024;

bool SameSize(const PictureSize& a, const PictureSize& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

// A decoder must be told of a new picture size before the first frame of that size: such an SPS
// starts a sample entry of its own, with its own parameter sets, or takes up again the entry of
// an earlier SPS just like it (a camera that switches between two sizes needs two entries). An
// SPS that H.264 does not allow (damage) is refused: it neither makes the track nor changes its
// picture size.
void VideoSampleRules::TakeSps(const NalUnit& unit, ParameterSet& set) {
    const std::optional<SpsFields> format = ParseSequenceParameterSet(unit.header, unit.size);
    if (!format) {
        set.step = Step::SpsRefused;
        return;
    }
    set.format = *format;
    const auto sameBytes = [&](const std::vector<uint8_t>& first) {
        return std::equal(first.begin(), first.end(), unit.header, unit.header + unit.size);
    };
    if (m_track == Track::Refused) {
        set.step = Step::Ignored;
    } else if (m_track == Track::None) {
        m_track = Track::Made;
        m_entries.emplace_back(unit.header, unit.header + unit.size);
        m_entrySize = format->size;
        set.step = Step::StartsTrack;
    } else if (SameSize(format->size, m_entrySize)) {
        set.step = Step::SameEntry;
    } else if (const auto earlier = std::find_if(m_entries.begin(), m_entries.end(), sameBytes);
               earlier != m_entries.end()) {
        set.step = Step::EarlierEntry;
        set.entry = static_cast<uint32_t>(earlier - m_entries.begin() + 1);
        m_entrySize = format->size;
    } else if (m_entries.size() < kMaxSampleEntries) {
        set.step = Step::NewEntry;
        m_entries.emplace_back(unit.header, unit.header + unit.size);
        m_entrySize = format->size;
    } else {
        set.step = Step::SameEntry;  // the frames keep the current entry; their own parameter sets tell the new size
    }
}

VideoSampleRules::Decision VideoSampleRules::Frame(const std::vector<NalUnit>& units, bool inPieces) {
    Decision decision;
    m_parameterSets.clear();
    if (units.empty() && HasTrack() && !inPieces) {
        // Bytes without a start code hold no NAL unit: as a sample, a player would read their
        // first four as the length of a unit that is not there. Before the track exists such a
        // frame counts with the others that could not be decoded (they delay the pictures). A
        // frame in pieces may have its first unit after its head: WholeFrame tells.
        decision.fate = Fate::LeftOutWithoutNalUnit;
        return decision;
    }
    for (const NalUnit& unit : units) {
        if (unit.type == kNalSps && unit.size >= 4) {
            ParameterSet& set = m_parameterSets.emplace_back();
            set.unit = &unit;
            TakeSps(unit, set);
        } else if (unit.type == kNalPps) {
            m_parameterSets.push_back({Step::Pps, &unit, {}, 0});
        }
    }
    decision.parameterSets = m_parameterSets;
    decision.order = m_pictureOrder.Frame(units.data(), units.size());
    const std::optional<PictureOrder>& order = decision.order;

    // A frame coded as two field pictures that come one a record is one sample: the first field
    // waits for the second.
    const bool secondField = m_heldField && !inPieces && order && IsSecondFieldOf(*order, *m_heldField);
    decision.releasesHeldField = m_heldField && !secondField;
    m_heldField.reset();
    if (secondField) {
        decision.fate = Fate::SecondField;
    } else if (!HasTrack()) {
        decision.fate = Fate::LeftOutBeforeSps;
    } else if (!inPieces && order && order->field) {
        decision.fate = Fate::FirstField;
        m_heldField = order;
    } else {
        decision.fate = Fate::Sample;
        decision.needsUnitInRest = inPieces && units.empty();
        m_headHeldUnit = !units.empty();
    }
    return decision;
}

VideoSampleRules::Fate VideoSampleRules::WholeFrame(bool unitInRest) const {
    return m_headHeldUnit || unitInRest ? Fate::Sample : Fate::LeftOutWithoutNalUnit;
}

void VideoSampleRules::TrackRefused() {
    m_track = Track::Refused;
    m_heldField.reset();  // the frame that would have made the track is not stored
}

bool VideoSampleRules::ReleaseHeldField() {
    const bool held = m_heldField.has_value();
    m_heldField.reset();
    return held;
}

}  // namespace vardel
