/*
 * Passes the codec word down the batch: each new scan or reached word runs Settle, which carries
 * on from the last known entry until one cannot tell yet.
 */
#include "convert/HandedOnCodecs.h"

namespace vardel {

HandedOnCodecs::HandedOnCodecs(size_t recordings, int16_t first) : m_entries(recordings) {
    if (m_entries.empty()) return;
    m_entries.front().in = first;
    m_entries.back().scan = HandedOnCodec{HandedOnCodec::Kind::Unknown, 0};
}

void HandedOnCodecs::Scanned(size_t index, HandedOnCodec scan) {
    m_entries[index].scan = scan;
    Settle();
}

void HandedOnCodecs::Reached(size_t index, std::optional<int16_t> word) {
    m_entries[index].reached = word;
    Settle();
}

std::optional<int16_t> HandedOnCodecs::HandedOn(size_t index) const {
    const Entry& entry = m_entries[index];
    // Unscanned tells nothing, even after its conversion ended; BatchRun::Report then falls back
    // on Reached.
    if (!entry.scan) return std::nullopt;
    switch (entry.scan->kind) {
        case HandedOnCodec::Kind::Own:
            return entry.scan->word;
        case HandedOnCodec::Kind::PassedOn:
            return entry.in;
        case HandedOnCodec::Kind::Unknown:
            break;
    }
    return entry.reached;
}

void HandedOnCodecs::Settle() {
    // One call may settle several: with four recordings, the first Unknown and the next two
    // PassedOn, Reached(0, 7) gives 7 to 1, 2 and 3.
    while (m_settled + 1 < m_entries.size()) {
        const std::optional<int16_t> handedOn = HandedOn(m_settled);
        if (!handedOn) return;
        m_entries[++m_settled].in = handedOn;
    }
}

}  // namespace vardel
