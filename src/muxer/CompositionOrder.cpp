#include "muxer/CompositionOrder.h"

#include <algorithm>

namespace vardel {
namespace {

constexpr size_t kMaxReorderedPictures = 16;  // the most frames an H.264 decoder may hold

}  // namespace

void CompositionOrder::Add(const std::optional<PictureOrder>& order) {
    const auto position = static_cast<uint32_t>(m_shift.size());
    if (order) {
        // Every picture before a period's first one is shown before it.
        if (order->startsPeriod) ShowWaiting();
        m_lastCount = order->count;
    }
    m_shift.push_back(0);
    // Ties (samples without a count of their own) keep their decoding order.
    const std::pair<int64_t, uint32_t> sample(m_lastCount, position);
    m_waiting.insert(std::upper_bound(m_waiting.begin(), m_waiting.end(), sample), sample);
    if (m_waiting.size() > kMaxReorderedPictures) ShowNext();
}

void CompositionOrder::ShowWaiting() {
    while (!m_waiting.empty()) ShowNext();
}

void CompositionOrder::ShowNext() {
    const uint32_t decoded = m_waiting.front().second;
    m_waiting.erase(m_waiting.begin());
    const uint32_t shown = m_shown++;
    m_shift[decoded] = static_cast<int32_t>(int64_t{shown} - decoded);
    if (decoded > shown) m_delay = std::max(m_delay, decoded - shown);
}

CompositionOrder::Offsets CompositionOrder::Finish() {
    ShowWaiting();
    Offsets offsets;
    // Without any picture shown before one decoded earlier, display order is decoding order.
    if (m_delay == 0) return offsets;
    offsets.delayFrames = m_delay;
    offsets.frames.reserve(m_shift.size());
    for (int32_t shift : m_shift) offsets.frames.push_back(static_cast<uint32_t>(shift + int64_t{m_delay}));
    return offsets;
}

}  // namespace vardel
