/*
 * Tallies what VideoSampleRules decides for each frame, so nothing is counted here by a judgement
 * of its own beyond what the headers say. Frame splits the head into NAL units, asks the rules,
 * notes parameter sets and slice types, then counts the outcome at once or, for a streamed frame,
 * leaves it pending. A pending frame goes through FramePiece while pieces are wanted and is
 * settled by EndFrame. Finish comes last, because a held field is counted only when a later call
 * releases or pairs it.
 */
#include "muxer/VideoSurvey.h"

#include <algorithm>

#include "h264/SliceHeader.h"

namespace vardel {
namespace {

constexpr uint32_t kSliceTypeB = 1;
// Bytes behind a slice's header byte that hold every field the survey reads from it (those of
// picture order counting come within the first few dozen; a long weight table before the
// reference marking still fits).
constexpr int32_t kSliceHeaderRoom = 512;

bool IsSlice(int32_t type) { return type == kNalSlice || type == kNalIdrSlice; }

}  // namespace

// With a sample duration of 3600 in a time scale of 90000, 250 pictures last 10 seconds.
double VideoSurveyResult::Seconds() const {
    if (!hasTrack || timing.timing.timeScale == 0) return 0.0;
    return static_cast<double>(pictures) * timing.timing.sampleDuration / timing.timing.timeScale;
}

// The first slice found decides: with a head of 4096 bytes, a slice header at offset 3584 leaves
// exactly 512 and passes, one at 3585 does not.
bool VideoSurvey::HeadSuffices(const uint8_t* head, int32_t size, uint64_t length) {
    if (static_cast<uint64_t>(size) >= length) return true;
    int32_t offset = 0;
    NalUnit nal;
    while (const int32_t advance = FindNalUnit(head, size, offset, nal)) {
        if (IsSlice(nal.type)) return head + size - nal.header >= kSliceHeaderRoom;
        offset += advance;
    }
    return false;
}

void VideoSurvey::TakeParameterSets(std::span<const VideoSampleRules::ParameterSet> sets) {
    using Step = VideoSampleRules::Step;
    for (const VideoSampleRules::ParameterSet& set : sets) {
        if (set.step == Step::Pps) continue;
        // A refused set has no parsed format, so it must be left before the fields below are read.
        if (set.step == Step::SpsRefused) {
            m_result.spsRefused++;
            continue;
        }
        const SpsFields& format = set.format;
        if (set.step == Step::StartsTrack) {
            m_result.hasTrack = true;
            m_result.timing = ChooseVideoTiming(m_mediaHeaderRate, format);
            // The rules pass on only SPS units of at least four bytes, so indexes 1 to 3, just
            // behind the NAL header byte, are within the unit.
            m_result.profileIdc = set.unit->header[1];
            m_result.constraintFlags = set.unit->header[2];
            m_result.levelIdc = set.unit->header[3];
        }
        if (format.frameMbsOnly == 0) m_result.interlaced = true;
        const PictureShape shape{format.size.width, format.size.height, format.sarWidth, format.sarHeight};
        if (std::find(m_result.shapes.begin(), m_result.shapes.end(), shape) == m_result.shapes.end()) {
            m_result.shapes.push_back(shape);
        }
    }
}

void VideoSurvey::Frame(const uint8_t* head, int32_t headLength, uint64_t length, bool streamed) {
    // A streamed frame still pending here never reached EndFrame, and is dropped uncounted.
    m_framePending = false;
    m_wantsPieces = false;
    // The muxer refuses an empty frame before looking at it.
    if (head == nullptr || length == 0) return;
    FindNalUnits(head, headLength, m_nals);
    using Fate = VideoSampleRules::Fate;
    // The decision's parameter sets point into m_nals, which must stay unchanged until they are
    // taken in.
    const VideoSampleRules::Decision decision = m_rules.Frame(m_nals, streamed);
    if (decision.fate == Fate::LeftOutWithoutNalUnit) {
        m_result.framesWithoutNalUnit++;
        return;
    }
    TakeParameterSets(decision.parameterSets);
    for (const NalUnit& unit : m_nals) {
        if (!IsSlice(unit.type)) continue;
        const std::optional<uint32_t> type = ReadSliceType(unit.header, unit.size);
        // Slice types 5 to 9 repeat 0 to 4 for pictures whose slices are all alike, so 6 also
        // means B (6 % 5 = 1).
        if (type && *type % 5 == kSliceTypeB) m_result.bSlices = true;
    }
    if (decision.releasesHeldField) m_result.pictures++;  // a field without its pair is a picture of its own
    switch (decision.fate) {
        case Fate::SecondField:
            m_result.pictures++;
            m_result.fieldPictures = true;
            break;
        case Fate::LeftOutBeforeSps:
            m_result.framesBeforeSps++;
            break;
        case Fate::Sample:
            if (streamed) {
                m_framePending = true;
                m_unitInRest = false;
                // A start code that begins in the head ends after it: three bytes of the head at
                // most belong to it.
                const auto kept = static_cast<size_t>(std::min<int32_t>(headLength, 3));
                if (decision.needsUnitInRest) m_edge.assign(head + headLength - kept, head + headLength);
                m_wantsPieces = decision.needsUnitInRest;
            } else {
                m_result.pictures++;
            }
            break;
        // A first field adds nothing yet; its pair, its release or Finish counts it.
        default:
            break;
    }
}

void VideoSurvey::FramePiece(const uint8_t* piece, size_t size) {
    if (!m_wantsPieces) return;
    m_edge.insert(m_edge.end(), piece, piece + size);
    if (FindStartCode(m_edge.data(), static_cast<int64_t>(m_edge.size()), 0) >= 0) {
        m_unitInRest = true;
        m_wantsPieces = false;
        return;
    }
    // Keeping three bytes lets a start code split between pieces be found: 00 00 at the end of one
    // and 01 at the start of the next.
    m_edge.erase(m_edge.begin(), m_edge.end() - static_cast<long>(std::min<size_t>(m_edge.size(), 3)));
}

void VideoSurvey::EndFrame() {
    if (!m_framePending) return;
    m_framePending = false;
    m_wantsPieces = false;
    if (m_rules.WholeFrame(m_unitInRest) == VideoSampleRules::Fate::Sample) {
        m_result.pictures++;
    } else {
        m_result.framesWithoutNalUnit++;
    }
}

void VideoSurvey::StartAfterDamage() {
    if (m_rules.ReleaseHeldField()) m_result.pictures++;
}

VideoSurveyResult VideoSurvey::Finish() {
    if (m_rules.ReleaseHeldField()) m_result.pictures++;
    return m_result;
}

}  // namespace vardel
