/*
 * Decides which recording a job takes next, using a counter for new ones and lists of those given
 * back, waiting alone and converting. A job first asks MayClaim, then tries ClaimGivenBack before
 * ClaimNew, and brackets its work with BeginConverting and EndConverting. Nothing here blocks or
 * locks, so the caller repeats a refused question once the state has changed.
 */
#include "convert/BatchScheduler.h"

#include <algorithm>
#include <utility>

namespace vardel {

bool BatchScheduler::MayClaim(size_t firstUnsettled) const {
    // With 4 jobs and recording 10 the first unsettled, 45 may be claimed (35 < 36) but 46 must
    // wait.
    return GivenBackFirst() ||
           (m_waitingAlone.empty() && (m_next == m_recordings || m_next - firstUnsettled < m_jobs + kMostWaitingAhead));
}

std::optional<size_t> BatchScheduler::ClaimGivenBack() {
    if (!GivenBackFirst()) return std::nullopt;
    const size_t index = m_givenBack.front();
    m_givenBack.erase(m_givenBack.begin());
    return index;
}

std::optional<size_t> BatchScheduler::ClaimNew() {
    if (m_next == m_recordings) return std::nullopt;
    return m_next++;
}

void BatchScheduler::BeginConverting(size_t index) {
    m_converting.push_back(index);
    if (m_converting.size() > 1) {
        // Marks the newcomer and those already running; the mark outlasts the company, until
        // GiveBack or BeginAlone clears it.
        for (const size_t other : m_converting) m_company[other] = true;
    }
}

void BatchScheduler::EndConverting(size_t index) { std::erase(m_converting, index); }

void BatchScheduler::GiveBack(size_t index) {
    m_company[index] = false;
    // Keeps the list sorted, since other methods take its front as the earliest.
    m_givenBack.insert(std::upper_bound(m_givenBack.begin(), m_givenBack.end(), index), index);
}

std::vector<size_t> BatchScheduler::TakeGivenBack() { return std::exchange(m_givenBack, {}); }

void BatchScheduler::WaitAlone(size_t index) { m_waitingAlone.push_back(index); }

void BatchScheduler::EndWaitingAlone(size_t index) { std::erase(m_waitingAlone, index); }

bool BatchScheduler::MayRunAlone(size_t index) const {
    return m_converting.empty() && !m_waitingAlone.empty() && FirstWaitingAlone() == index &&
           (m_givenBack.empty() || m_givenBack.front() > index);
}

void BatchScheduler::BeginAlone(size_t index) {
    m_company[index] = false;
    BeginConverting(index);
}

bool BatchScheduler::GivenBackFirst() const {
    if (m_givenBack.empty()) return false;
    return m_waitingAlone.empty() || m_givenBack.front() < FirstWaitingAlone();
}

size_t BatchScheduler::FirstWaitingAlone() const {
    // Needs a non-empty list, which both callers check first; it is in order of arrival, hence the
    // search.
    return *std::min_element(m_waitingAlone.begin(), m_waitingAlone.end());
}

}  // namespace vardel
