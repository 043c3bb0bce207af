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

double VideoSurveyResult::Seconds() const {
    if (!hasTrack || timing.timing.timeScale == 0) return 0.0;
    return static_cast<double>(pictures) * timing.timing.sampleDuration / timing.timing.timeScale;
}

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

void VideoSurvey::TakeParameterSets() {
    for (const NalUnit& nal : m_nals) {
        if (nal.type != kNalSps || nal.size < 4) continue;
        const std::optional<SpsFields> format = ParseSequenceParameterSet(nal.header, nal.size);
        if (!format) {
            m_result.spsRefused++;
            continue;
        }
        if (!m_result.hasTrack) {
            m_result.hasTrack = true;
            m_result.timing = ChooseVideoTiming(m_mediaHeaderRate, *format);
            m_result.profileIdc = nal.header[1];
            m_result.constraintFlags = nal.header[2];
            m_result.levelIdc = nal.header[3];
        }
        if (format->frameMbsOnly == 0) m_result.interlaced = true;
        const PictureShape shape{format->size.width, format->size.height, format->sarWidth, format->sarHeight};
        if (std::find(m_result.shapes.begin(), m_result.shapes.end(), shape) == m_result.shapes.end()) {
            m_result.shapes.push_back(shape);
        }
    }
}

void VideoSurvey::ReleaseHeldField() {
    if (!m_heldField) return;
    m_heldField.reset();
    m_result.pictures++;  // a field without its pair is a picture of its own
}

void VideoSurvey::Frame(const uint8_t* head, int32_t headLength, uint64_t length, bool streamed) {
    // The muxer refuses an empty frame before looking at it.
    if (head == nullptr || length == 0) return;
    FindNalUnits(head, headLength, m_nals);
    if (m_nals.empty() && m_result.hasTrack && !streamed) {
        m_result.framesWithoutNalUnit++;
        return;
    }
    TakeParameterSets();
    for (const NalUnit& unit : m_nals) {
        if (!IsSlice(unit.type)) continue;
        const std::optional<uint32_t> type = ReadSliceType(unit.header, unit.size);
        if (type && *type % 5 == kSliceTypeB) m_result.bSlices = true;
    }
    const std::optional<PictureOrder> order = m_pictureOrder.Frame(m_nals.data(), m_nals.size());

    const bool secondField = m_heldField && !streamed && order && IsSecondFieldOf(*order, *m_heldField);
    if (m_heldField && !secondField) ReleaseHeldField();
    if (secondField) {
        m_heldField.reset();
        m_result.pictures++;
        m_result.fieldPictures = true;
        return;
    }
    if (!m_result.hasTrack) {
        m_result.framesBeforeSps++;
        return;
    }
    if (!streamed && order && order->field) {
        m_heldField = order;
        return;
    }
    m_result.pictures++;
}

VideoSurveyResult VideoSurvey::Finish() {
    ReleaseHeldField();
    return m_result;
}

}  // namespace vardel
