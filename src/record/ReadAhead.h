// The bytes of one recording as they are read: a read-ahead of fixed size in front of the file,
// pipe or device. Bytes are consumed in order; bytes not consumed yet can be looked at first,
// as far ahead as the read-ahead reaches (and, in a regular file, anywhere), which is what
// finding records again after damage needs. Pipes and devices are read without ever blocking a
// stop for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "base/Status.h"

namespace vardel {

class ReadAhead {
public:
    explicit ReadAhead(size_t capacity) : m_capacity(capacity) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { Close(); }

    // False (with Failure()) when the path cannot be opened for reading or is a folder, or, with
    // `regularFilesOnly`, when it is anything but a regular file. Opening never waits for a
    // pipe's writer: reading does.
    [[nodiscard]] bool Open(const std::string& path, bool regularFilesOnly);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // Waiting for a pipe or a device ends within a fraction of a second of a stop being requested.
    void SetStop(std::stop_token stop) { m_stop = std::move(stop); }
    // Called before bytes handed out by Take change, so that whoever still refers to them can
    // finish with them first.
    void SetBeforeReuse(std::function<void()> beforeReuse) { m_beforeReuse = std::move(beforeReuse); }

    size_t Capacity() const { return m_capacity; }
    // A regular file: its size is known and any of its bytes can be read again.
    bool Seekable() const { return m_seekable; }
    // The size the system reported; UINT64_MAX where there is none (a pipe).
    uint64_t FileSize() const { return m_fileSize; }
    // Reads a regular file's size again (a recorder may still be appending). False, the size
    // unchanged, when it is no regular file now.
    [[nodiscard]] bool RefreshFileSize();
    // Bytes consumed so far: where the next Take or Read starts.
    uint64_t Offset() const { return m_offset; }

    enum class Seen {
        Bytes,   // all the bytes asked for
        End,     // the data ends before them
        TooFar,  // a pipe's bytes further ahead than the read-ahead reaches
        Failed,  // reading failed or a stop was requested (Stopped(), Failure())
    };
    struct View {
        Seen seen = Seen::Failed;
        const uint8_t* bytes = nullptr;  // valid until the next call that reads
    };
    // `size` bytes (at most a few dozen, or what the read-ahead holds) at `at`, without
    // consuming anything.
    [[nodiscard]] View Peek(uint64_t at, size_t size);
    // The bytes from `at` on that can be had without consuming anything, at least `want` of them
    // unless the data ends first: for running over many bytes quickly. Empty when `at` lies
    // beyond what the read-ahead reaches (a pipe) or nothing is there.
    [[nodiscard]] std::span<const uint8_t> Window(uint64_t at, size_t want);

    // Consumes `size` bytes (at most the capacity) and hands them out where they lie, without a
    // copy, valid until the read-ahead is reused; nullptr when they are not all there.
    [[nodiscard]] const uint8_t* Take(size_t size);
    // Consumes up to `size` bytes into `out`; fewer only at the end, on an error or a stop.
    size_t Read(uint8_t* out, size_t size);
    // Consumes everything up to `at`, which must not lie behind Offset() unless the file is
    // seekable. A regular file's bytes are passed over without being read. False when the data
    // ends first, reading fails or a stop is requested.
    [[nodiscard]] bool MoveTo(uint64_t at);

    bool Stopped() const { return m_stopped; }
    bool Failed() const { return m_readFailed; }
    // Why opening or reading failed, OK while nothing did: the system's words alone (the callers
    // say what was being done), its code and error number.
    const Status& Failure() const { return m_failure; }

private:
    uint64_t BufferStart() const { return m_offset - m_bufferPos; }
    // Makes `size` bytes (at most the capacity) lie together from Offset() on; fewer only at the
    // end of the data, on an error or a stop. Returns how many are there.
    size_t Gather(size_t size);
    // Reads more into the read-ahead after what it holds; false at the end, on an error or a stop.
    [[nodiscard]] bool Refill(uint8_t* at, size_t room, size_t& got);
    // Waits until a pipe or device has something to read (or has ended). False on a stop.
    [[nodiscard]] bool WaitReadable();
    void ReadFailed();

    int m_fd = -1;
    size_t m_capacity;
    bool m_seekable = false;
    bool m_waitsForData = false;  // a pipe or device: opened non-blocking, polled before reads
    uint64_t m_fileSize = 0;
    uint64_t m_offset = 0;
    std::vector<uint8_t> m_buffer;
    size_t m_bufferPos = 0;  // m_buffer[m_bufferPos] is the byte at Offset()
    size_t m_bufferEnd = 0;
    std::vector<uint8_t> m_peeked;  // far bytes of a regular file, read on their own
    std::stop_token m_stop;
    bool m_stopped = false;
    bool m_readFailed = false;
    Status m_failure;
    std::function<void()> m_beforeReuse;
};

}  // namespace vardel
