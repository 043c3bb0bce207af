// Reads a recording record by record. Nothing is allocated for what a length claims: a payload
// larger than the read-ahead is handed out in pieces of it, so memory stays bounded whatever a
// damaged length says, also where the file's size is unknown (a pipe). Pipes and devices are read
// without ever blocking a stop for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "recording/RecordFormat.h"

namespace vardel {

class RecordingReader {
public:
    RecordingReader() = default;
    // Reads `readAhead` bytes at a time instead of ReadAheadSize(): a small read-ahead suits a
    // look at the records' heads only (ReadRecordHead, SkipPayload).
    explicit RecordingReader(size_t readAhead) : m_readAhead(readAhead) {}
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;
    ~RecordingReader() { Close(); }

    // False (with Error()) when the path cannot be opened for reading or is a folder, or, with
    // RequireRegularFiles, when it is anything but a regular file. Opening never waits for a
    // pipe's writer: reading does.
    [[nodiscard]] bool Open(const std::string& path);
    // Whether Open takes only regular files (a folder batch), or pipes and devices too (a path
    // the user named).
    void RequireRegularFiles(bool required) { m_regularFilesOnly = required; }
    // Waiting for a pipe or a device ends within a fraction of a second of a stop being
    // requested: the record being read then ends with Next::Stopped.
    void SetStop(std::stop_token stop) { m_stop = std::move(stop); }
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Called before the reader changes bytes it handed out as a payload, so that whoever still
    // refers to them can finish with them first.
    void SetBeforeReuse(std::function<void()> beforeReuse) { m_beforeReuse = std::move(beforeReuse); }

    // Reads past the file header. False when the file is shorter than that.
    [[nodiscard]] bool SkipFileHeader();

    enum class Next {
        Record,         // Header() and Payload() describe the record read
        End,            // no complete record header is left (stray bytes after it are ignored)
        Cut,            // the payload reaches past the end of the file
        LengthTooLarge, // the payload length is 2^31 or more
        ReadError,      // the system failed to read (Error() says why)
        Stopped,        // a stop was requested while the reader waited
    };
    [[nodiscard]] Next ReadRecord();
    // The same, handing out at most `headLength` bytes of the payload as its head (to look at a
    // media header, say); the rest is left for ReadPiece or SkipPayload. Whether a record is
    // there, cut short or impossibly long is decided by the same rules as in ReadRecord.
    [[nodiscard]] Next ReadRecordHead(size_t headLength);
    // Passes over what is left of the payload. A regular file's bytes are not read at all: its
    // size already told that they are there.
    [[nodiscard]] Next SkipPayload();
    // The next piece of a payload larger than the read-ahead, while PayloadLeft() is not 0:
    // Record with the piece in Payload() and PieceLength(), or why the payload ends early (Cut,
    // ReadError, Stopped).
    [[nodiscard]] Next ReadPiece();

    const RecordHeader& Header() const { return m_header; }
    // The payload, or for a payload larger than the read-ahead the piece of it read last (its
    // first piece, the head, fills the read-ahead). Valid until the next ReadRecord or ReadPiece.
    const uint8_t* Payload() const { return m_payloadData; }
    uint32_t PieceLength() const { return m_pieceLength; }
    uint32_t PayloadLength() const { return m_header.payloadLength; }
    // Bytes of the payload not handed out yet; 0 once the payload was handed out whole.
    uint32_t PayloadLeft() const { return m_payloadLeft; }
    // The largest piece, and the size of every head, of a reader made without a read-ahead size.
    static size_t ReadAheadSize();
    // Where the record just read (or refused) starts.
    uint64_t RecordOffset() const { return m_recordOffset; }
    uint64_t Offset() const { return m_offset; }
    uint64_t FileSize() const { return m_fileSize; }
    const std::string& Error() const { return m_error; }
    // The underlying descriptor, for comparing identities with the output.
    int Descriptor() const { return m_fd; }

private:
    // Reads up to `size` bytes; fewer only at the end of the file, on an error or a stop.
    size_t Read(uint8_t* out, size_t size);
    // Makes `size` bytes (at most the read-ahead's size) lie together in the read-ahead; fewer
    // only at the end of the file or on an error. Returns how many are there.
    size_t Gather(size_t size);
    // Reads more into the read-ahead after what it holds; false at the end, on an error or a stop.
    [[nodiscard]] bool Refill(uint8_t* at, size_t room, size_t& got);
    // Waits until a pipe or device has something to read (or has ended). False on a stop.
    [[nodiscard]] bool WaitReadable();
    // Reads the file's size again; false (the size unchanged) when it is no regular file now.
    [[nodiscard]] bool RefreshFileSize();
    // Hands out the next `size` bytes as a piece; why not, when they are not all there.
    [[nodiscard]] Next TakePiece(size_t size);
    [[nodiscard]] Next Shortfall() const;

    int m_fd = -1;
    uint64_t m_offset = 0;    // bytes consumed by the caller
    uint64_t m_fileSize = 0;  // as the system reported it; looked up again if a record needs more
    uint64_t m_recordOffset = 0;
    RecordHeader m_header;
    const uint8_t* m_payloadData = nullptr;  // in the read-ahead
    uint32_t m_pieceLength = 0;
    uint32_t m_payloadLeft = 0;
    size_t m_readAhead = ReadAheadSize();
    std::vector<uint8_t> m_buffer;  // read ahead of the caller
    size_t m_bufferPos = 0;
    size_t m_bufferEnd = 0;
    bool m_regularFilesOnly = false;
    bool m_waitsForData = false;  // a pipe or device: opened non-blocking, polled before reads
    std::stop_token m_stop;
    bool m_stopped = false;
    bool m_readFailed = false;
    std::string m_error;
    std::function<void()> m_beforeReuse;
};

}  // namespace vardel
