/*
 * Hands out ended recordings in run order, one at a time: Ended fills an entry, TakeTurn takes its
 * file once it is the first unsettled, and Settled moves the turn on.
 */
#include "convert/InOrderSettler.h"

#include <utility>

namespace vardel {

void InOrderSettler::Ended(size_t index, EndedRecording ended) {
    Entry& entry = m_entries[index];
    static_cast<EndedRecording&>(entry) = std::move(ended);
    entry.ended = true;
}

void InOrderSettler::Withdraw(size_t index) {
    Entry& entry = m_entries[index];
    entry.output.Discard();
    // The turn cannot pass this recording until Ended is called for it again.
    entry.ended = false;
    entry.result = {};
    entry.diagnostics = {};
}

bool InOrderSettler::TakeTurn(size_t& index, FinishedMp4& output) {
    if (m_settling || m_unsettled == m_entries.size() || !m_entries[m_unsettled].ended) return false;
    m_settling = true;
    index = m_unsettled;
    output = std::move(m_entries[index].output);
    return true;
}

void InOrderSettler::Settled(size_t index, bool placed, const Status& failure) {
    Entry& entry = m_entries[index];
    // A recording without a file comes from SettleInOrder as placed, and so keeps its own failure.
    if (!placed) {
        entry.result.status = RecordingResult::Outcome::Failed;
        entry.result.failure = failure;
    }
    entry.ended = false;
    ++m_unsettled;
    m_settling = false;
}

void InOrderSettler::Forget(size_t index) {
    Entry& entry = m_entries[index];
    entry.result = {};
    entry.diagnostics = {};
}

}  // namespace vardel
