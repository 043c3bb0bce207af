// How far a batch has come, worked out from the converter's callbacks for the dialog's progress
// bar, its line about the recording being converted and the line of figures below the bar.
#pragma once

#include <cstdint>
#include <string>

#include "app/ProgressLine.h"

namespace vardel {

class BatchProgress {
public:
    void Planned(uint32_t recordings, uint64_t bytes);
    void Started(const std::string& path, uint64_t size);
    void BytesDone(uint64_t bytes);
    void Finished();

    // Recordings and bytes done of all, as the command line's progress line counts them; the
    // time taken is the caller's to fill in.
    ProgressState State() const;
    // 0 to 1, by bytes (by recordings when the batch's size is not known).
    double Fraction() const;
    // The recording being converted: its number in the batch (from 1) and its file name.
    uint32_t CurrentNumber() const { return m_done + 1; }
    uint32_t Total() const { return m_total; }
    const std::string& CurrentName() const { return m_currentName; }

private:
    uint32_t m_total = 0;
    uint64_t m_bytesTotal = 0;
    uint32_t m_done = 0;
    uint64_t m_bytesOfFinished = 0;
    uint64_t m_currentSize = 0;
    uint64_t m_currentDone = 0;
    std::string m_currentName;
};

}  // namespace vardel
