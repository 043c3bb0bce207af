#include "record/ReadAhead.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vardel {
namespace {

// How long a wait for a pipe or device may go on before the stop is looked at again.
constexpr int kStopCheckMs = 100;

std::string NotRegularFile(mode_t mode) {
    const char* kind = S_ISFIFO(mode)   ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "no regular file";
    return std::string("it is ") + kind + ", and a folder batch takes regular files only";
}

// The system's words alone: the callers say what was being done.
Status SystemFailure(int errorNumber) { return Status::FromMessage(std::strerror(errorNumber), errorNumber); }

}  // namespace

bool ReadAhead::Open(const std::string& path, bool regularFilesOnly) {
    Close();
    m_failure = Status();
    m_offset = 0;
    m_readFailed = false;
    m_stopped = false;
    // The system's words for it ("No such file or directory") would leave the user looking for
    // a file that was never named.
    if (path.empty()) {
        m_failure = Status(StatusCode::NotFound, "the path is empty, and names no file", ENOENT);
        return false;
    }
    // Non-blocking: a named pipe without a writer would otherwise hold the open up for as long as
    // none comes, and no stop could end the wait.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_failure = SystemFailure(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        m_failure = SystemFailure(errno);
        close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode) || (regularFilesOnly && !S_ISREG(info.st_mode))) {
        m_failure =
            Status(StatusCode::Refused, S_ISDIR(info.st_mode) ? "it is a folder" : NotRegularFile(info.st_mode));
        close(fd);
        return false;
    }
    // Pipes and character devices are polled before each read (see WaitReadable); everything
    // else reads as a file does.
    m_waitsForData = S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!m_waitsForData) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_seekable = S_ISREG(info.st_mode);
    m_fileSize = m_seekable ? static_cast<uint64_t>(info.st_size) : UINT64_MAX;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Allocated once and kept from recording to recording: a batch of small files should not pay
    // for a fresh, zero-filled megabyte each.
    if (m_buffer.empty()) m_buffer.resize(m_capacity);
    m_bufferPos = m_bufferEnd = 0;
    return true;
}

void ReadAhead::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_bufferPos = m_bufferEnd = 0;
}

bool ReadAhead::RefreshFileSize() {
    struct stat info {};
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    m_fileSize = static_cast<uint64_t>(info.st_size);
    return true;
}

void ReadAhead::ReadFailed() {
    m_failure = SystemFailure(errno);
    m_readFailed = true;
}

bool ReadAhead::WaitReadable() {
    // Without a stop to look out for, wait as long as a blocking read would.
    const int timeout = m_stop.stop_possible() ? kStopCheckMs : -1;
    pollfd watched{m_fd, POLLIN, 0};
    for (;;) {
        if (m_stop.stop_requested()) {
            m_stopped = true;
            return false;
        }
        const int ready = poll(&watched, 1, timeout);
        // Readable, ended (POLLHUP), or an error the read is left to report. A named pipe shows no
        // end before a writer has come: until then this waits, as a blocking open would.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    }
}

bool ReadAhead::Refill(uint8_t* at, size_t room, size_t& got) {
    got = 0;
    if (m_readFailed || m_stopped) return false;
    for (;;) {
        if (m_waitsForData && !WaitReadable()) return false;
        const ssize_t n = read(m_fd, at, room);
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && m_waitsForData))) continue;
        if (n < 0) {
            ReadFailed();
            return false;
        }
        got = static_cast<size_t>(n);
        return n > 0;
    }
}

size_t ReadAhead::Gather(size_t size) {
    if (m_bufferEnd - m_bufferPos < size) {
        if (m_beforeReuse) m_beforeReuse();
        // Move what is left to the front, so that the bytes asked for fit behind it.
        std::memmove(m_buffer.data(), m_buffer.data() + m_bufferPos, m_bufferEnd - m_bufferPos);
        m_bufferEnd -= m_bufferPos;
        m_bufferPos = 0;
        size_t got = 0;
        while (m_bufferEnd < size && Refill(m_buffer.data() + m_bufferEnd, m_buffer.size() - m_bufferEnd, got)) {
            m_bufferEnd += got;
        }
    }
    return std::min(size, m_bufferEnd - m_bufferPos);
}

ReadAhead::View ReadAhead::Peek(uint64_t at, size_t size) {
    if (at >= BufferStart() && at + size <= BufferStart() + m_bufferEnd) {
        return {Seen::Bytes, m_buffer.data() + (at - BufferStart())};
    }
    // A size that cannot be looked at again stays as it was.
    if (m_seekable && at + size > m_fileSize && (!RefreshFileSize() || at + size > m_fileSize)) return {Seen::End};
    if (at >= m_offset && at + size - m_offset <= m_capacity) {
        const size_t wanted = static_cast<size_t>(at + size - m_offset);
        if (Gather(wanted) == wanted) return {Seen::Bytes, m_buffer.data() + m_bufferPos + (at - m_offset)};
        return {m_stopped || m_readFailed ? Seen::Failed : Seen::End};
    }
    if (!m_seekable) return {Seen::TooFar};
    // Far ahead in a regular file: read on their own, leaving the read-ahead as it is.
    m_peeked.resize(size);
    for (size_t done = 0; done < size;) {
        const ssize_t n = pread(m_fd, m_peeked.data() + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ReadFailed();
            return {Seen::Failed};
        }
        if (n == 0) return {Seen::End};
        done += static_cast<size_t>(n);
    }
    return {Seen::Bytes, m_peeked.data()};
}

std::span<const uint8_t> ReadAhead::Window(uint64_t at, size_t want) {
    if (at < BufferStart()) return {};
    if (at + want > BufferStart() + m_bufferEnd && at >= m_offset && at - m_offset < m_capacity) {
        // As much as the read-ahead holds from `at` on; fewer at the end.
        static_cast<void>(Gather(static_cast<size_t>(std::min<uint64_t>(at - m_offset + want, m_capacity))));
    }
    const uint64_t start = BufferStart();
    const uint64_t end = start + m_bufferEnd;
    if (at >= end) return {};
    return {m_buffer.data() + (at - start), static_cast<size_t>(end - at)};
}

const uint8_t* ReadAhead::Take(size_t size) {
    if (Gather(size) != size) return nullptr;
    const uint8_t* bytes = m_buffer.data() + m_bufferPos;
    m_bufferPos += size;
    m_offset += size;
    return bytes;
}

size_t ReadAhead::Read(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (m_bufferPos < m_bufferEnd) {
            const size_t n = std::min(size - done, m_bufferEnd - m_bufferPos);
            std::memcpy(out + done, m_buffer.data() + m_bufferPos, n);
            m_bufferPos += n;
            done += n;
            continue;
        }
        if (m_beforeReuse) m_beforeReuse();
        size_t got = 0;
        if (!Refill(m_buffer.data(), m_buffer.size(), got)) break;
        m_bufferPos = 0;
        m_bufferEnd = got;
    }
    m_offset += done;
    return done;
}

bool ReadAhead::MoveTo(uint64_t at) {
    if (at >= BufferStart() && at <= BufferStart() + m_bufferEnd) {
        m_bufferPos = static_cast<size_t>(at - BufferStart());
        m_offset = at;
        return true;
    }
    if (m_seekable) {
        // Passed over without being read; the read-ahead starts again there.
        if (lseek(m_fd, static_cast<off_t>(at), SEEK_SET) < 0) {
            ReadFailed();
            return false;
        }
        m_bufferPos = m_bufferEnd = 0;
        m_offset = at;
        return true;
    }
    if (at < m_offset) return false;  // a pipe's bytes cannot be had twice
    // A pipe has no way round its bytes but reading them.
    m_offset += m_bufferEnd - m_bufferPos;
    m_bufferPos = m_bufferEnd = 0;
    while (m_offset < at) {
        if (m_beforeReuse) m_beforeReuse();
        size_t got = 0;
        if (!Refill(m_buffer.data(), m_buffer.size(), got)) return false;
        const size_t used = static_cast<size_t>(std::min<uint64_t>(got, at - m_offset));
        m_offset += used;
        m_bufferPos = used;
        m_bufferEnd = got;
    }
    return true;
}

}  // namespace vardel
