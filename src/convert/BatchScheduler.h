// Which recording of a batch a job converts next. New recordings go in run order, while not too
// many wait converted ahead of the first one not settled; a recording that failed for lack of
// space beside others waits to be converted again alone, and those given up for it are claimed
// again before any new one. It also knows which recordings are being converted, and which of
// them had another conversion beside them. Plain state; the batch holds its lock.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace vardel {

// Recordings converted ahead of the first one not yet settled, beyond one per job: their MP4s
// wait complete until the ones before them are put in place. Enough that a long recording does
// not hold the other jobs up over a folder of short ones; few enough that the files held open
// stay far below the system's limit. (The registry of temporaries, which the signal clean-up
// empties, has room for them: keep the two in step.)
constexpr size_t kMostWaitingAhead = 32;

class BatchScheduler {
public:
    BatchScheduler(size_t recordings, size_t jobs) : m_recordings(recordings), m_jobs(jobs), m_company(recordings) {}

    // Whether a job that asks now is answered: a recording given back comes first, or a new one
    // may be claimed (or none is left, which the job is then told) while none waits to run alone
    // and fewer than a job each and kMostWaitingAhead wait ahead of `firstUnsettled`.
    bool MayClaim(size_t firstUnsettled) const;
    // The recording given back that goes next, taken from the queue; nothing when none goes
    // before every new one.
    std::optional<size_t> ClaimGivenBack();
    // The first recording never claimed; nothing when every one was.
    std::optional<size_t> ClaimNew();
    // How many recordings were ever claimed: they come first in the run, those after them were
    // never reached.
    size_t Claimed() const { return m_next; }

    void BeginConverting(size_t index);
    void EndConverting(size_t index);
    const std::vector<size_t>& Converting() const { return m_converting; }
    // Whether another conversion ran beside `index` at some time since it was last claimed.
    bool HadCompany(size_t index) const { return m_company[index]; }

    // `index` is to be claimed again, before any recording not claimed yet.
    void GiveBack(size_t index);
    // Every recording given back and not claimed again, in run order; the queue is left empty.
    std::vector<size_t> TakeGivenBack();

    // `index` waits to be converted again alone; no recording starts meanwhile.
    void WaitAlone(size_t index);
    void EndWaitingAlone(size_t index);
    // Whether `index`, waiting, may now run alone: nothing is converted, and no recording before
    // it waits to run alone or was given back (one job would have had those first).
    bool MayRunAlone(size_t index) const;
    // `index` runs alone from now: what ran beside it before does not count.
    void BeginAlone(size_t index);

private:
    // Whether a recording given back is the next to convert: before any new one, and before one
    // waiting to run alone that comes after it in the run.
    bool GivenBackFirst() const;
    // The first in the run of those waiting to run alone.
    size_t FirstWaitingAlone() const;

    size_t m_recordings;
    size_t m_jobs;
    size_t m_next = 0;                 // the first recording no job has claimed
    std::vector<size_t> m_converting;  // the recordings being converted right now
    std::vector<size_t> m_waitingAlone;
    std::vector<size_t> m_givenBack;  // in run order
    std::vector<bool> m_company;
};

}  // namespace vardel
