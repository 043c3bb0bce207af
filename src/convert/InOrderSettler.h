// What the recordings of a batch ended with, held until every recording before them is settled:
// a conversion that ends early waits for those before it, and so does its MP4 file, complete but
// not yet in place, so that a full disk keeps the files one job would have kept and the results
// are told in run order. Plain state; the batch holds its lock, and lets it go while a file is
// put in place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/ConversionReport.h"
#include "muxer/FinishedMp4.h"

namespace vardel {

struct EndedRecording {
    RecordingResult result;
    std::string diagnostics;  // what its conversion printed, kept until its turn
    FinishedMp4 output;       // its complete MP4 file, until it is put in place
};

class InOrderSettler {
public:
    explicit InOrderSettler(size_t recordings) : m_entries(recordings) {}

    // `index` ended with `ended`; it waits for its turn.
    void Ended(size_t index, EndedRecording ended);
    // Whether `index` ended and waits for its turn with a complete MP4 file.
    bool HoldsFinished(size_t index) const { return m_entries[index].ended && m_entries[index].output.Holds(); }
    // Gives up what `index` ended with (its file removed, the target left as it was): it is to
    // end again.
    void Withdraw(size_t index);

    // The recording whose turn it is, once it ended, with its MP4 file handed over to be put in
    // place; false when it has not ended yet, or while another thread settles (that thread comes
    // to it too). Settled must follow.
    [[nodiscard]] bool TakeTurn(size_t& index, FinishedMp4& output);
    // The recording TakeTurn handed out is settled; `placed`: its file, if any, is in place, else
    // it failed for `failure` when it was put in place.
    void Settled(size_t index, bool placed, const Status& failure);
    // The first recording not settled.
    size_t FirstUnsettled() const { return m_unsettled; }

    // What a settled recording ended with, not touched again until Forget.
    const EndedRecording& Outcome(size_t index) const { return m_entries[index]; }
    // Told: the batch keeps of it nothing, so that a run of many recordings holds no more than a
    // short one.
    void Forget(size_t index);

private:
    struct Entry : EndedRecording {
        bool ended = false;  // its outcome is in, waiting for those before it to be settled
    };

    std::vector<Entry> m_entries;
    size_t m_unsettled = 0;
    bool m_settling = false;  // a thread is between TakeTurn and Settled
};

}  // namespace vardel
