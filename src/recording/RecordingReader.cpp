#include "recording/RecordingReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vardel {
namespace {

constexpr size_t kReadAhead = size_t{1} << 20;
constexpr uint32_t kMaxPayloadLength = 0x7FFFFFFF;  // lengths of 2^31 and more are damage

}  // namespace

bool RecordingReader::Open(const std::string& path) {
    Close();
    m_error.clear();
    m_offset = 0;
    m_readFailed = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        m_error = S_ISDIR(info.st_mode) ? "it is a folder" : std::strerror(errno);
        close(fd);
        return false;
    }
    m_fd = fd;
    m_fileSize = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : UINT64_MAX;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Allocated once and kept from recording to recording: a batch of small files should not pay
    // for a fresh, zero-filled megabyte each.
    if (m_buffer.empty()) m_buffer.resize(kReadAhead);
    m_bufferPos = m_bufferEnd = 0;
    return true;
}

void RecordingReader::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_largePayload.reset();
    m_largePayloadCapacity = 0;
    m_payloadData = nullptr;
    m_bufferPos = m_bufferEnd = 0;
}

bool RecordingReader::Refill(uint8_t* at, size_t room, size_t& got) {
    got = 0;
    if (m_readFailed) return false;
    for (;;) {
        const ssize_t n = read(m_fd, at, room);
        if (n < 0 && errno == EINTR) continue;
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
        // A large remainder goes straight to its destination; small reads go through the buffer.
        size_t got = 0;
        if (size - done >= m_buffer.size()) {
            if (!Refill(out + done, size - done, got)) break;
            done += got;
        } else {
            if (m_beforeReuse) m_beforeReuse();
            if (!Refill(m_buffer.data(), m_buffer.size(), got)) break;
            m_bufferPos = 0;
            m_bufferEnd = got;
        }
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

RecordingReader::Next RecordingReader::ReadRecord() {
    m_recordOffset = m_offset;
    uint8_t header[kRecordHeaderSize];
    if (Read(header, sizeof header) != sizeof header) {
        return m_readFailed ? Next::ReadError : Next::End;
    }
    m_header = ParseRecordHeader(header);
    const uint32_t length = m_header.payloadLength;
    if (length > kMaxPayloadLength) return Next::LengthTooLarge;
    // A recorder may still be appending: look at the size again before calling the record cut.
    if (length > m_fileSize - std::min(m_fileSize, m_offset)) {
        RefreshFileSize();
        if (length > m_fileSize - std::min(m_fileSize, m_offset)) return Next::Cut;
    }
    // Most payloads are handed on where they lie in the read-ahead, without a copy.
    if (length <= m_buffer.size()) {
        if (Gather(length) != length) return m_readFailed ? Next::ReadError : Next::Cut;
        m_payloadData = m_buffer.data() + m_bufferPos;
        m_bufferPos += length;
        m_offset += length;
        return Next::Record;
    }
    if (m_beforeReuse) m_beforeReuse();
    if (length > m_largePayloadCapacity) {
        m_largePayload = std::make_unique_for_overwrite<uint8_t[]>(length);
        m_largePayloadCapacity = length;
    }
    if (Read(m_largePayload.get(), length) != length) return m_readFailed ? Next::ReadError : Next::Cut;
    m_payloadData = m_largePayload.get();
    return Next::Record;
}

}  // namespace vardel
