#include "mp4/CompositionOrder.h"

#include <algorithm>

namespace vardel {

void CompositionOrder::Add(const std::optional<PictureOrder>& order) {
    const auto position = static_cast<uint32_t>(m_displayPosition.size());
    if (order) {
        // Every picture before a period's first one is shown before it.
        if (order->startsPeriod) ClosePeriod();
        m_lastCount = order->count;
    }
    m_displayPosition.push_back(0);
    m_period.emplace_back(m_lastCount, position);
}

void CompositionOrder::ClosePeriod() {
    // Ties (samples without a count of their own) keep their decoding order.
    std::sort(m_period.begin(), m_period.end());
    for (size_t rank = 0; rank < m_period.size(); ++rank) {
        const uint32_t decoded = m_period[rank].second;
        const auto shown = static_cast<uint32_t>(m_periodStart + rank);
        m_displayPosition[decoded] = shown;
        if (decoded > shown) m_delay = std::max(m_delay, decoded - shown);
    }
    m_periodStart += static_cast<uint32_t>(m_period.size());
    m_period.clear();
}

CompositionOrder::Offsets CompositionOrder::Finish() {
    ClosePeriod();
    Offsets offsets;
    // Without any picture shown before one decoded earlier, display order is decoding order.
    if (m_delay == 0) return offsets;
    offsets.delayFrames = m_delay;
    offsets.frames.resize(m_displayPosition.size());
    for (size_t i = 0; i < m_displayPosition.size(); ++i) {
        offsets.frames[i] = static_cast<uint32_t>(m_displayPosition[i] + m_delay - i);
    }
    return offsets;
}

}  // namespace vardel
