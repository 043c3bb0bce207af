/*
 * Decides which conversions a full disk makes run again: CrowdedOut judges a failed one,
 * GiveUpLaterOnes then frees the space taken after it, and TakeYielded tells a job that its
 * recording must be given back.
 */
#include "convert/FullDiskReplay.h"

#include <utility>

namespace vardel {

// Clearing the mark as it is read keeps the next conversion from being taken for a given-up one.
bool FullDiskReplay::TakeYielded(size_t index) { return std::exchange(m_entries[index].yielding, false); }

bool FullDiskReplay::CrowdedOut(size_t index, const RecordingResult& result) const {
    if (!m_entries[index].rereadable || result.status != RecordingResult::Outcome::Failed ||
        result.failure.Code() != StatusCode::NoSpace) {
        return false;
    }
    if (m_scheduler.HadCompany(index)) return true;
    // Only recordings claimed after the first unsettled one can wait with a finished file.
    for (size_t later = index + 1; later < m_scheduler.Claimed(); ++later) {
        if (m_entries[later].rereadable && m_settler.HoldsFinished(later)) return true;
    }
    return false;
}

void FullDiskReplay::GiveUpLaterOnes(size_t index) {
    for (const size_t later : m_scheduler.Converting()) {
        Entry& entry = m_entries[later];
        if (later < index || !entry.rereadable) continue;
        entry.yielding = true;
        entry.giveUp.request_stop();
    }
    // These have ended, so no job would give them back; those above are only asked to stop, and
    // their own job does it in BatchRun::Convert.
    for (size_t later = index + 1; later < m_scheduler.Claimed(); ++later) {
        if (!m_entries[later].rereadable || !m_settler.HoldsFinished(later)) continue;
        m_settler.Withdraw(later);
        m_scheduler.GiveBack(later);
    }
}

}  // namespace vardel
