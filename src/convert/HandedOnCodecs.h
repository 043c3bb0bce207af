// The audio codec words the recordings of a batch hand on, settled in run order as far as the
// look ahead (ScanHandedOnCodec) and the conversions ended so far tell them: a recording can
// start as soon as the word handed on to it is known. Plain state; the batch holds its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "convert/AudioCodecScan.h"

namespace vardel {

class HandedOnCodecs {
public:
    // `first`: the word the run handed on before the first of `recordings`. The last recording
    // hands on to none of the batch: its conversion tells the word, which costs no look at a
    // recording that may have no sound at all.
    HandedOnCodecs(size_t recordings, int16_t first);

    // What the look ahead found in `index`.
    void Scanned(size_t index, HandedOnCodec scan);
    // Whether the look ahead is through with `index` (the last: always).
    bool IsScanned(size_t index) const { return m_entries[index].scan.has_value(); }
    // The word the conversion of `index` ended with; nothing when it ended before it began.
    void Reached(size_t index, std::optional<int16_t> word);
    std::optional<int16_t> Reached(size_t index) const { return m_entries[index].reached; }

    // The word handed on to `index`, once the recordings before it tell it.
    std::optional<int16_t> In(size_t index) const { return m_entries[index].in; }
    // The word `index` hands on to the recording after it, once that is known.
    std::optional<int16_t> HandedOn(size_t index) const;

private:
    struct Entry {
        std::optional<HandedOnCodec> scan;
        std::optional<int16_t> in;
        std::optional<int16_t> reached;
    };

    // Carries the words on as far as they are known.
    void Settle();

    std::vector<Entry> m_entries;
    size_t m_settled = 0;  // the last recording whose word in is known
};

}  // namespace vardel
