#include "app/BatchProgress.h"

#include <algorithm>
#include <filesystem>

namespace vardel {

void BatchProgress::Planned(uint32_t recordings, uint64_t bytes) {
    *this = BatchProgress();
    m_total = recordings;
    m_bytesTotal = bytes;
}

void BatchProgress::Started(const std::string& path, uint64_t size) {
    m_currentName = std::filesystem::path(path).filename().string();
    // The bar measures the bytes the batch was planned with. A recording of no known size (a
    // pipe), or larger than what is left of the plan (grown since the folder was listed), is not
    // measured at all: its bytes would run the bar to the end before the batch is there.
    const uint64_t left = m_bytesTotal - std::min(m_bytesTotal, m_bytesOfFinished);
    m_currentSize = size <= left ? size : 0;
    m_currentDone = 0;
}

void BatchProgress::BytesDone(uint64_t bytes) { m_currentDone = std::min(bytes, m_currentSize); }

void BatchProgress::Finished() {
    m_done++;
    // A recording given up early counts with its whole size, so the bar moves on past it.
    m_bytesOfFinished += m_currentSize;
    m_currentSize = m_currentDone = 0;
}

ProgressState BatchProgress::State() const {
    ProgressState state;
    state.recordingsDone = m_done;
    state.recordingsTotal = m_total;
    state.bytesDone = m_bytesOfFinished + m_currentDone;
    state.bytesTotal = m_bytesTotal;
    return state;
}

double BatchProgress::Fraction() const {
    // Recordings not measured (not opened, or of no known size) leave bytes of the plan unread.
    if (m_total > 0 && m_done >= m_total) return 1.0;
    return ProgressFraction(State());
}

}  // namespace vardel
