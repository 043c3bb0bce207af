// A full disk fails whichever conversions are writing when it fills up. One at a time, the
// recordings before a large one would have had the space they needed, and a large one that
// cannot fit frees its space for those after it; side by side, a recording that would have fitted
// may fail only because another was writing at the same time. So a recording that failed for
// lack of space while others were converting (or held their finished files) is converted again
// once it can run alone, and every recording after it that was being written or waiting to be
// put in place gives its space up and is converted again after it, as one job would have had
// them. Only a regular file can be converted a second time: a pipe's bytes are gone once read (a
// FIFO whose writer left gives nothing again, standard input gives what follows), so a pipe goes
// on and keeps whatever it gets. Plain state; the batch holds its lock.
#pragma once

#include <cstddef>
#include <stop_token>
#include <vector>

#include "convert/BatchScheduler.h"
#include "convert/ConversionReport.h"
#include "convert/InOrderSettler.h"

namespace vardel {

class FullDiskReplay {
public:
    FullDiskReplay(size_t recordings, BatchScheduler& scheduler, InOrderSettler& settler)
        : m_scheduler(scheduler), m_settler(settler), m_entries(recordings) {}

    // `index` was claimed for the first time; `rereadable`: a second conversion reads it as the
    // first did.
    void Claimed(size_t index, bool rereadable) { m_entries[index].rereadable = rereadable; }
    // A conversion of `index` begins: what gives it up is a new one.
    void Begin(size_t index) { m_entries[index].giveUp = std::stop_source(); }
    // What gives the conversion of `index` up; not replaced before the next Begin.
    std::stop_source& GiveUp(size_t index) { return m_entries[index].giveUp; }
    // Whether the conversion of `index` just ended was given up for a recording before it, even
    // when it got to its end first: its file would hold the space that one needs. Asked once.
    [[nodiscard]] bool TakeYielded(size_t index);

    // Whether `result` of `index` failed only for the company it had: it ran out of space, can be
    // read again, and others converted beside it or hold their finished files after it.
    bool CrowdedOut(size_t index, const RecordingResult& result) const;
    // The recordings after `index` being converted now are given up, and those waiting to be put
    // in place lose their files; each is given back, to be converted again after it.
    void GiveUpLaterOnes(size_t index);

private:
    struct Entry {
        bool rereadable = false;
        bool yielding = false;  // given up for a recording before it that ran out of space
        std::stop_source giveUp;
    };

    BatchScheduler& m_scheduler;
    InOrderSettler& m_settler;
    std::vector<Entry> m_entries;
};

}  // namespace vardel
