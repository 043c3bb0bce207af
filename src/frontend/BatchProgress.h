// How far a batch has come, worked out from the converter's callbacks: for the command line's
// progress bar, and the dialog's bar, its line about the recording being converted and the line
// of figures below the bar. The recordings of a batch may run several at once: the bytes of
// every one running count.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "frontend/ProgressLine.h"

namespace vardel {

class BatchProgress {
public:
    void Planned(uint32_t recordings, uint64_t bytes);
    // The `index`th recording of the batch (from 0) starts, or reads on.
    void Started(uint32_t index, const std::string& path, uint64_t size);
    void BytesDone(uint32_t index, uint64_t bytes);
    // The next recording in run order has ended.
    void Finished();

    // Recordings and bytes done of all; the time taken is the caller's to fill in.
    ProgressState State() const;
    // 0 to 1, by bytes (by recordings when the batch's size is not known).
    double Fraction() const;
    // The recording started last: its number in the batch (from 1) and its file name.
    uint32_t CurrentNumber() const { return m_currentNumber; }
    uint32_t Total() const { return m_total; }
    const std::string& CurrentName() const { return m_currentName; }

private:
    struct Running {
        uint64_t size = 0;  // as measured: 0 for a recording the bar does not measure
        uint64_t done = 0;
    };

    uint32_t m_total = 0;
    uint64_t m_bytesTotal = 0;
    uint32_t m_done = 0;
    uint64_t m_bytesOfFinished = 0;
    std::map<uint32_t, Running> m_running;  // by index
    uint32_t m_currentNumber = 0;
    std::string m_currentName;
};

}  // namespace vardel
