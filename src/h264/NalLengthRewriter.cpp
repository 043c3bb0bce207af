#include "h264/NalLengthRewriter.h"

#include <algorithm>
#include <cstring>

#include "base/BigEndian.h"
#include "h264/NalUnit.h"

namespace vardel {
namespace {

constexpr int64_t kStartCodeSize = 4;

}  // namespace

void NalLengthRewriter::Start(const uint8_t* head, uint32_t headLength, uint32_t frameLength) {
    m_frameLength = frameLength;
    m_given = headLength;
    m_pending = -1;
    m_sawIdr = false;
    // The head's units were sized within the head: only the last start code found there is still
    // open. One in its last four bytes has no header byte inside the head, so the head's rewriting
    // did not take it for one; the tail brings it into the next piece's search.
    for (int64_t at = 0; (at = FindStartCode(head, headLength, at)) >= 0; at += kStartCodeSize) m_pending = at;
    m_tailLength = std::min<uint32_t>(headLength, 4);
    std::memcpy(m_tail.data(), head + headLength - m_tailLength, m_tailLength);
}

void NalLengthRewriter::Resolve(int64_t startCode, int64_t next, uint64_t rewrittenFrom,
                                std::vector<Patch>& patches) {
    const std::array<uint8_t, 4> size = BigEndian32(static_cast<uint32_t>(next - startCode - kStartCodeSize));
    if (static_cast<uint64_t>(startCode) >= rewrittenFrom) {
        // Inside the piece being rewritten, which the scratch holds from the tail on.
        const uint64_t scratchStart = rewrittenFrom - m_tailLength;
        std::memcpy(m_scratch.data() + (static_cast<uint64_t>(startCode) - scratchStart), size.data(), size.size());
    } else {
        patches.push_back({static_cast<uint64_t>(startCode), size});
    }
}

const uint8_t* NalLengthRewriter::Rewrite(const uint8_t* piece, uint32_t size, std::vector<Patch>& patches) {
    const uint64_t pieceStart = m_given;
    const uint64_t scratchStart = pieceStart - m_tailLength;
    m_scratch.resize(m_tailLength + size);
    std::memcpy(m_scratch.data(), m_tail.data(), m_tailLength);
    std::memcpy(m_scratch.data() + m_tailLength, piece, size);
    const auto length = static_cast<int64_t>(m_scratch.size());
    // The next tail, taken before any size is written over a start code.
    const uint32_t nextTail = std::min<uint32_t>(static_cast<uint32_t>(length), 4);
    std::array<uint8_t, 4> tail{};
    std::memcpy(tail.data(), m_scratch.data() + length - nextTail, nextTail);

    // Start codes accepted before end at least five bytes before the old tail's end, so none of
    // them can be found again in it; 00 00 00 01 cannot overlap itself either.
    for (int64_t at = 0; (at = FindStartCode(m_scratch.data(), length, at)) >= 0; at += kStartCodeSize) {
        const auto startCode = static_cast<int64_t>(scratchStart) + at;
        if (m_pending >= 0) Resolve(m_pending, startCode, pieceStart, patches);
        if ((m_scratch[static_cast<size_t>(at + kStartCodeSize)] & 0x1F) == kNalIdrSlice) m_sawIdr = true;
        m_pending = startCode;
    }
    m_given += size;
    m_tail = tail;
    m_tailLength = nextTail;
    return m_scratch.data() + (m_scratch.size() - size);
}

std::optional<NalLengthRewriter::Patch> NalLengthRewriter::Finish() {
    if (m_pending < 0) return std::nullopt;
    const auto startCode = static_cast<uint64_t>(m_pending);
    m_pending = -1;
    return Patch{startCode, BigEndian32(static_cast<uint32_t>(m_frameLength - startCode - kStartCodeSize))};
}

}  // namespace vardel
