#include "recording/RecordingReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vardel {
namespace {

constexpr size_t kReadAhead = size_t{1} << 20;
constexpr uint32_t kMaxPayloadLength = 0x7FFFFFFF;  // lengths of 2^31 and more are damage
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

}  // namespace

size_t RecordingReader::ReadAheadSize() { return kReadAhead; }

bool RecordingReader::Open(const std::string& path) {
    Close();
    m_error.clear();
    m_offset = 0;
    m_readFailed = false;
    m_stopped = false;
    // Non-blocking: a named pipe without a writer would otherwise hold the open up for as long as
    // none comes, and no stop could end the wait.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        m_error = std::strerror(errno);
        close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode) || (m_regularFilesOnly && !S_ISREG(info.st_mode))) {
        m_error = S_ISDIR(info.st_mode) ? "it is a folder" : NotRegularFile(info.st_mode);
        close(fd);
        return false;
    }
    // Pipes and character devices are polled before each read (see WaitReadable); everything
    // else reads as a file does.
    m_waitsForData = S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!m_waitsForData) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_fileSize = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : UINT64_MAX;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Allocated once and kept from recording to recording: a batch of small files should not pay
    // for a fresh, zero-filled megabyte each.
    if (m_buffer.empty()) m_buffer.resize(m_readAhead);
    m_bufferPos = m_bufferEnd = 0;
    return true;
}

void RecordingReader::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_payloadData = nullptr;
    m_pieceLength = 0;
    m_payloadLeft = 0;
    m_bufferPos = m_bufferEnd = 0;
}

bool RecordingReader::WaitReadable() {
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

bool RecordingReader::Refill(uint8_t* at, size_t room, size_t& got) {
    got = 0;
    if (m_readFailed || m_stopped) return false;
    for (;;) {
        if (m_waitsForData && !WaitReadable()) return false;
        const ssize_t n = read(m_fd, at, room);
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && m_waitsForData))) continue;
        if (n < 0) {
            m_error = std::strerror(errno);
            m_readFailed = true;
            return false;
        }
        got = static_cast<size_t>(n);
        return n > 0;
    }
}

size_t RecordingReader::Read(uint8_t* out, size_t size) {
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

size_t RecordingReader::Gather(size_t size) {
    if (m_bufferEnd - m_bufferPos < size) {
        if (m_beforeReuse) m_beforeReuse();
        // Move what is left to the front, so that the record fits behind it.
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

bool RecordingReader::SkipFileHeader() {
    uint8_t header[kFileHeaderSize];
    return Read(header, sizeof header) == sizeof header;
}

bool RecordingReader::RefreshFileSize() {
    struct stat info {};
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    m_fileSize = static_cast<uint64_t>(info.st_size);
    return true;
}

RecordingReader::Next RecordingReader::Shortfall() const {
    if (m_stopped) return Next::Stopped;
    return m_readFailed ? Next::ReadError : Next::Cut;
}

RecordingReader::Next RecordingReader::TakePiece(size_t size) {
    if (Gather(size) != size) return Shortfall();
    // Handed on where it lies in the read-ahead, without a copy.
    m_payloadData = m_buffer.data() + m_bufferPos;
    m_pieceLength = static_cast<uint32_t>(size);
    m_bufferPos += size;
    m_offset += size;
    return Next::Record;
}

RecordingReader::Next RecordingReader::ReadRecord() { return ReadRecordHead(m_buffer.size()); }

RecordingReader::Next RecordingReader::ReadRecordHead(size_t headLength) {
    m_recordOffset = m_offset;
    m_pieceLength = 0;
    m_payloadLeft = 0;
    uint8_t header[kRecordHeaderSize];
    if (Read(header, sizeof header) != sizeof header) {
        if (m_stopped) return Next::Stopped;
        return m_readFailed ? Next::ReadError : Next::End;
    }
    m_header = ParseRecordHeader(header);
    const uint32_t length = m_header.payloadLength;
    if (length > kMaxPayloadLength) return Next::LengthTooLarge;
    // A recorder may still be appending: look at the size again before calling the record cut.
    if (length > m_fileSize - std::min(m_fileSize, m_offset)) {
        // A size that cannot be looked at again stays as it was: the record is then cut.
        static_cast<void>(RefreshFileSize());
        if (length > m_fileSize - std::min(m_fileSize, m_offset)) return Next::Cut;
    }
    // A payload larger than the read-ahead is never held whole: its head comes now, the rest in
    // pieces (ReadPiece), so that no length, however damaged, decides how much memory is taken.
    const size_t head = std::min({size_t{length}, headLength, m_buffer.size()});
    const Next taken = TakePiece(head);
    if (taken == Next::Record) m_payloadLeft = length - static_cast<uint32_t>(head);
    return taken;
}

RecordingReader::Next RecordingReader::SkipPayload() {
    if (m_waitsForData) {
        // A pipe has no way round its bytes but reading them.
        while (m_payloadLeft > 0) {
            const Next next = ReadPiece();
            if (next != Next::Record) return next;
        }
        return Next::Record;
    }
    const size_t buffered = m_bufferEnd - m_bufferPos;
    if (m_payloadLeft <= buffered) {
        m_bufferPos += m_payloadLeft;
    } else {
        if (lseek(m_fd, static_cast<off_t>(m_payloadLeft - buffered), SEEK_CUR) < 0) {
            m_error = std::strerror(errno);
            m_readFailed = true;
            return Next::ReadError;
        }
        m_bufferPos = m_bufferEnd = 0;
    }
    m_offset += m_payloadLeft;
    m_payloadLeft = 0;
    return Next::Record;
}

RecordingReader::Next RecordingReader::ReadPiece() {
    const size_t size = std::min<size_t>(m_payloadLeft, m_buffer.size());
    const Next taken = TakePiece(size);
    if (taken == Next::Record) m_payloadLeft -= static_cast<uint32_t>(size);
    return taken;
}

}  // namespace vardel
