#include "frontend/BatchProgress.h"

#include <algorithm>
#include <filesystem>

namespace vardel {

void BatchProgress::Planned(uint32_t recordings, uint64_t bytes) {
    *this = BatchProgress();
    m_total = recordings;
    m_bytesTotal = bytes;
}

void BatchProgress::Started(uint32_t index, const std::string& path, uint64_t size) {
    m_currentNumber = index + 1;
    m_currentName = std::filesystem::path(path).filename().string();
    // The bar measures the bytes the batch was planned with. A recording of no known size (a
    // pipe), or larger than what is left of the plan (grown since the folder was listed), is not
    // measured at all: its bytes would run the bar to the end before the batch is there.
    uint64_t left = m_bytesTotal - std::min(m_bytesTotal, m_bytesOfFinished);
    for (const auto& [other, running] : m_running) left -= std::min(left, running.size);
    m_running[index] = {size <= left ? size : 0, 0};
}

void BatchProgress::BytesDone(uint32_t index, uint64_t bytes) {
    const auto running = m_running.find(index);
    if (running != m_running.end()) running->second.done = std::min(bytes, running->second.size);
}

void BatchProgress::Finished() {
    // A recording given up early counts with its whole size, so the bar moves on past it.
    const auto running = m_running.find(m_done);
    if (running != m_running.end()) {
        m_bytesOfFinished += running->second.size;
        m_running.erase(running);
    }
    m_done++;
}

ProgressState BatchProgress::State() const {
    ProgressState state;
    state.recordingsDone = m_done;
    state.recordingsTotal = m_total;
    state.bytesDone = m_bytesOfFinished;
    for (const auto& [index, running] : m_running) state.bytesDone += running.done;
    state.bytesTotal = m_bytesTotal;
    return state;
}

double BatchProgress::Fraction() const {
    // Recordings not measured (not opened, or of no known size) leave bytes of the plan unread.
    if (m_total > 0 && m_done >= m_total) return 1.0;
    return ProgressFraction(State());
}

}  // namespace vardel
