// Reads a recording record by record. Every payload length is checked against what the file
// holds before anything is allocated for it, so a damaged length can neither exhaust memory nor
// hand on bytes that were never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording/RecordFormat.h"

namespace vardel {

class RecordingReader {
public:
    RecordingReader() = default;
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;
    ~RecordingReader() { Close(); }

    // False (with Error()) when the path cannot be opened for reading or is a folder.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Called before the reader changes bytes it handed out as a payload, so that whoever still
    // refers to them can finish with them first.
    void SetBeforeReuse(std::function<void()> beforeReuse) { m_beforeReuse = std::move(beforeReuse); }

    // Reads past the file header. False when the file is shorter than that.
    bool SkipFileHeader();

    enum class Next {
        Record,         // Header() and Payload() describe the record read
        End,            // no complete record header is left (stray bytes after it are ignored)
        Cut,            // the payload reaches past the end of the file
        LengthTooLarge, // the payload length is 2^31 or more
        ReadError,      // the system failed to read (Error() says why)
    };
    Next ReadRecord();

    const RecordHeader& Header() const { return m_header; }
    // Valid until the next ReadRecord.
    const uint8_t* Payload() const { return m_payloadData; }
    uint32_t PayloadLength() const { return m_header.payloadLength; }
    // Where the record just read (or refused) starts.
    uint64_t RecordOffset() const { return m_recordOffset; }
    uint64_t Offset() const { return m_offset; }
    uint64_t FileSize() const { return m_fileSize; }
    const std::string& Error() const { return m_error; }
    // The underlying descriptor, for comparing identities with the output.
    int Descriptor() const { return m_fd; }

private:
    // Reads up to `size` bytes; fewer only at the end of the file or on an error.
    size_t Read(uint8_t* out, size_t size);
    // Makes `size` bytes (at most the read-ahead's size) lie together in the read-ahead; fewer
    // only at the end of the file or on an error. Returns how many are there.
    size_t Gather(size_t size);
    // Reads more into the read-ahead after what it holds; false at the end or on an error.
    bool Refill(uint8_t* at, size_t room, size_t& got);
    bool RefreshFileSize();

    int m_fd = -1;
    uint64_t m_offset = 0;    // bytes consumed by the caller
    uint64_t m_fileSize = 0;  // as the system reported it; looked up again if a record needs more
    uint64_t m_recordOffset = 0;
    RecordHeader m_header;
    const uint8_t* m_payloadData = nullptr;  // in the read-ahead, or in m_largePayload
    std::unique_ptr<uint8_t[]> m_largePayload;  // payloads larger than the read-ahead
    size_t m_largePayloadCapacity = 0;
    std::vector<uint8_t> m_buffer;  // read ahead of the caller
    size_t m_bufferPos = 0;
    size_t m_bufferEnd = 0;
    bool m_readFailed = false;
    std::string m_error;
    std::function<void()> m_beforeReuse;
};

}  // namespace vardel
