/*
 * Holds the content of a file's first bytes in memory: a write reaching into that range is split,
 * the part inside copied here and the rest left to the caller, and reads are patched from the same
 * array.
 */
#include "files/KeptHead.h"

#include <algorithm>
#include <cstring>

namespace vardel::files {

uint64_t KeptHead::TakeFrom(std::span<iovec>& pieces, uint64_t position) {
    while (!pieces.empty() && position < kTemporaryMarkSize) {
        iovec& piece = pieces.front();
        // With 10 bytes of the head left, a piece of 30 gives 10 and stays in the list with 20.
        const size_t n = std::min<size_t>(piece.iov_len, kTemporaryMarkSize - position);
        std::memcpy(m_bytes + position, piece.iov_base, n);
        position += n;
        piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + n;
        piece.iov_len -= n;
        if (piece.iov_len == 0) pieces = pieces.subspan(1);
    }
    return position;
}

size_t KeptHead::TakeFrom(const uint8_t* data, size_t size, uint64_t offset) {
    if (offset >= kTemporaryMarkSize) return 0;
    // The subtraction cannot wrap, as offsets at or past the head's end have already returned.
    const size_t n = std::min<size_t>(size, kTemporaryMarkSize - offset);
    std::memcpy(m_bytes + offset, data, n);
    return n;
}

void KeptHead::Overlay(uint8_t* data, size_t size, uint64_t offset) const {
    for (size_t i = 0; i < size && offset + i < kTemporaryMarkSize; ++i) data[i] = m_bytes[offset + i];
}

void KeptHead::Cut(uint64_t size) {
    if (size < kTemporaryMarkSize) std::memset(m_bytes + size, 0, kTemporaryMarkSize - static_cast<size_t>(size));
}

std::span<const uint8_t> KeptHead::For(uint64_t fileSize) const {
    return {m_bytes, static_cast<size_t>(std::min<uint64_t>(fileSize, kTemporaryMarkSize))};
}

}  // namespace vardel::files
