// Appended bytes held as pieces until they are handed to the system in one go: small ones copied
// into a buffer of its own, larger ones referenced where the caller holds them (a frame in the
// reader's memory, which stays as it is until the reader reads on, when the caller flushes). A
// 10-minute recording so costs a few hundred system calls instead of one per length field.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/Status.h"

namespace vardel::files {

// Where the gathered pieces go: the end of a file.
class PieceSink {
public:
    // Writes `pieces` in order at the end, changing them on the way as it likes (a short write
    // steps over what was written).
    virtual Status Put(std::span<iovec> pieces) = 0;

protected:
    ~PieceSink() = default;
};

class GatherWriter {
public:
    // Large enough that a 10-minute recording costs a few hundred system calls, small enough to
    // keep the memory of a conversion low. A copy this large or larger goes to the sink at once.
    static constexpr size_t kBufferSize = size_t{1} << 20;
    // Referenced pieces are handed over at this size even without being asked, and pieces below
    // the smallest reference are copied: for a few bytes a copy is cheaper than an entry in the
    // list.
    static constexpr size_t kFlushSize = size_t{1} << 20;
    static constexpr size_t kSmallestReference = 512;
    static constexpr size_t kMostPieces = 512;  // well below IOV_MAX

    GatherWriter() = default;
    GatherWriter(const GatherWriter&) = delete;
    GatherWriter& operator=(const GatherWriter&) = delete;
    // The pieces point into the buffer, which moves whole.
    GatherWriter(GatherWriter&& other) noexcept { *this = std::move(other); }
    GatherWriter& operator=(GatherWriter&& other) noexcept;

    // Appends a copy of the bytes; what is held already goes to `sink` first where they would not
    // fit beside it.
    Status Copy(PieceSink& sink, const void* data, size_t size);
    // Appends the bytes without copying them: they must stay as they are until the next Flush.
    Status Reference(PieceSink& sink, const void* data, size_t size);
    // Hands everything held to `sink`; nothing is held afterwards, whether or not it took it.
    Status Flush(PieceSink& sink);
    // Forgets what is held without handing it over.
    void Drop();
    // Drops what is held and gives back the buffer's memory (taken again by the next copy).
    void Release();

    size_t PendingBytes() const { return m_pendingBytes; }

private:
    // What is appended but not yet handed over, in file order.
    std::vector<iovec> m_pending;
    size_t m_pendingBytes = 0;
    std::unique_ptr<uint8_t[]> m_buffer;  // owned copies; never moves while pieces point into it
    size_t m_bufferUsed = 0;
};

}  // namespace vardel::files
