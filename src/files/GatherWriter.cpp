/*
 * Gathers appended bytes into a list of pieces and hands them to a sink in one Put, in the order
 * appended. Copied and referenced data share that list, its byte count and its limit on entries.
 */
#include "files/GatherWriter.h"

#include <cstring>
#include <utility>

namespace vardel::files {

Status GatherWriter::Copy(PieceSink& sink, const void* data, size_t size) {
    if (size >= kBufferSize) {
        // A large block goes to the system directly rather than through the buffer.
        if (Status flushed = Flush(sink); !flushed.Ok()) return flushed;
        // The held pieces have gone out by now, so the block keeps its place in the file order.
        iovec piece = {const_cast<void*>(data), size};
        return sink.Put({&piece, 1});
    }
    // With 1,048,000 bytes used, a copy of 1,000 would pass 1,048,576: the flush empties the
    // buffer and the copy starts at its front.
    if (m_bufferUsed + size > kBufferSize || m_pending.size() >= kMostPieces) {
        if (Status flushed = Flush(sink); !flushed.Ok()) return flushed;
    }
    if (m_buffer == nullptr) m_buffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    uint8_t* at = m_buffer.get() + m_bufferUsed;
    std::memcpy(at, data, size);
    m_bufferUsed += size;
    // Bytes that follow the previous copy extend its piece.
    iovec* last = m_pending.empty() ? nullptr : &m_pending.back();
    // Copies of 4 and 8 bytes in a row make one piece of 12; a reference between them makes three
    // pieces.
    if (last != nullptr && static_cast<uint8_t*>(last->iov_base) + last->iov_len == at) {
        last->iov_len += size;
    } else {
        m_pending.push_back({at, size});
    }
    m_pendingBytes += size;
    return {};
}

Status GatherWriter::Reference(PieceSink& sink, const void* data, size_t size) {
    if (size < kSmallestReference) return Copy(sink, data, size);
    if (m_pending.size() >= kMostPieces) {
        if (Status flushed = Flush(sink); !flushed.Ok()) return flushed;
    }
    m_pending.push_back({const_cast<void*>(data), size});
    m_pendingBytes += size;
    return m_pendingBytes < kFlushSize ? Status() : Flush(sink);
}

Status GatherWriter::Flush(PieceSink& sink) {
    if (m_pending.empty()) return {};
    Status put = sink.Put(m_pending);
    // The sink may have changed the pieces, so they are dropped even after a failure and cannot be
    // sent twice.
    Drop();
    return put;
}

void GatherWriter::Drop() {
    m_pending.clear();
    m_pendingBytes = 0;
    m_bufferUsed = 0;
}

void GatherWriter::Release() {
    Drop();
    m_pending.shrink_to_fit();
    m_buffer.reset();
}

GatherWriter& GatherWriter::operator=(GatherWriter&& other) noexcept {
    if (this == &other) return *this;
    m_pending = std::move(other.m_pending);
    other.m_pending.clear();
    m_pendingBytes = std::exchange(other.m_pendingBytes, 0);
    m_buffer = std::move(other.m_buffer);
    m_bufferUsed = std::exchange(other.m_bufferUsed, 0);
    return *this;
}

}  // namespace vardel::files
