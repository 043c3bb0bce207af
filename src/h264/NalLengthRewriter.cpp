#include "h264/NalLengthRewriter.h"

#include <algorithm>

#include "base/BigEndian.h"
#include "h264/NalUnit.h"

namespace vardel {
namespace {

constexpr size_t kStartCodeSize = 3;
constexpr size_t kLengthFieldSize = 4;
// Coded video never holds more than two zero bytes in a row; a longer run is padding or damage,
// of which this much at most is held back.
constexpr size_t kMostHeldZeros = 4096;

}  // namespace

size_t NalLengthRewriter::HeldBack(const uint8_t* head, size_t length) {
    size_t end = length;
    for (size_t zeros = 0;;) {
        while (end > 0 && zeros < kMostHeldZeros && head[end - 1] == 0) {
            --end;
            ++zeros;
        }
        // 00 00 01 whose header byte is held, or has not come: a start code the rest decides on.
        if (end < kStartCodeSize || head[end - 1] != 1 || head[end - 2] != 0 || head[end - 3] != 0) break;
        end -= kStartCodeSize;
    }
    return length - end;
}

void NalLengthRewriter::Start(const uint8_t* held, size_t heldLength, uint64_t sampleLength,
                              std::optional<uint64_t> openLengthField) {
    m_held.assign(held, held + heldLength);
    m_appended = sampleLength;
    m_openLengthField = openLengthField;
    m_sawIdr = false;
    m_sawUnit = false;
}

void NalLengthRewriter::CloseUnit(std::vector<Patch>& patches) {
    if (!m_openLengthField) return;
    const uint64_t field = *m_openLengthField;
    const uint64_t end = m_appended + m_out.size();
    const std::array<uint8_t, 4> size = BigEndian32(static_cast<uint32_t>(end - field - kLengthFieldSize));
    if (field >= m_appended) {
        std::copy(size.begin(), size.end(), m_out.begin() + static_cast<long>(field - m_appended));
    } else {
        patches.push_back({field, size});
    }
    m_openLengthField.reset();
}

std::span<const uint8_t> NalLengthRewriter::Rewrite(const uint8_t* piece, size_t size, std::vector<Patch>& patches) {
    m_appended += m_out.size();
    m_out.clear();
    m_scratch.assign(m_held.begin(), m_held.end());
    m_scratch.insert(m_scratch.end(), piece, piece + size);
    const uint8_t* bytes = m_scratch.data();
    const auto length = static_cast<int64_t>(m_scratch.size());

    int64_t cursor = 0;  // what is rewritten so far
    for (int64_t code; (code = FindStartCode(bytes, length, cursor)) >= 0;) {
        int64_t zeros = code;
        while (zeros > cursor && bytes[zeros - 1] == 0) --zeros;
        Emit(bytes + cursor, static_cast<size_t>(zeros - cursor));
        CloseUnit(patches);
        m_openLengthField = m_appended + m_out.size();
        m_sawUnit = true;
        m_out.insert(m_out.end(), kLengthFieldSize, 0);  // the size, once known
        cursor = code + static_cast<int64_t>(kStartCodeSize);
        if ((bytes[cursor] & 0x1F) == kNalIdrSlice) m_sawIdr = true;
    }
    const size_t hold =
        std::min(HeldBack(bytes + cursor, static_cast<size_t>(length - cursor)), static_cast<size_t>(length - cursor));
    Emit(bytes + cursor, static_cast<size_t>(length - cursor) - hold);
    m_held.assign(bytes + length - static_cast<int64_t>(hold), bytes + length);
    return m_out;
}

std::span<const uint8_t> NalLengthRewriter::Finish(std::vector<Patch>& patches) {
    m_appended += m_out.size();
    m_out.clear();
    // The last unit runs to the end of the frame, whatever its last bytes are.
    Emit(m_held.data(), m_held.size());
    m_held.clear();
    CloseUnit(patches);
    return m_out;
}

}  // namespace vardel
