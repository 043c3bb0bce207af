// Reads a recording record by record, and finds records again after damage.
//
// A record is taken when the record after it starts where its length says: a header there of a
// kind recorders write media in, whose length stays within the file, or the end of the file.
// (The first record of a file needs the one after that as well: nothing before it vouches for
// its place.) Where that fails, the reader looks for the next place where records plausibly
// start again (RecordPlausibility.h) and goes on from there; the bytes passed over are a damaged
// region. The record at the damage is kept when no record starts inside it (the damage lies
// behind it: its payload may be hit, its header was intact), and given up when one does (its
// length was wrong: the records it would have swallowed are read instead).
//
// Nothing is allocated for what a length claims: a payload larger than the read-ahead is handed
// out in pieces of it, so memory stays bounded whatever a damaged length says. A pipe can only be
// looked ahead in as far as the read-ahead reaches: a record larger than that is taken on trust.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "record/ReadAhead.h"
#include "record/RecordFormat.h"
#include "record/RecordPlausibility.h"

namespace vardel {

// Bytes passed over because no record could be read in them.
struct DamagedRegion {
    uint64_t begin = 0;
    uint64_t end = 0;         // one past the last byte passed over
    bool reachesEnd = false;  // no record was found after it
    // A record found at its start whose length proved wrong; it was given up.
    uint32_t videoRecordsGivenUp = 0;
    uint32_t audioRecordsGivenUp = 0;
};

// The records handed out so far, for judging how much a damaged region held.
struct RecordsTaken {
    uint64_t video = 0;
    uint64_t audio = 0;
    uint64_t bytes = 0;  // of every record taken, headers included
};

class RecordingReader {
public:
    RecordingReader() : m_in(ReadAheadSize()) {}
    // Reads `readAhead` bytes at a time instead of ReadAheadSize(): a small read-ahead suits a
    // look at the records' heads only (ReadRecordHead, SkipPayload). Which records are read does
    // not depend on it, in a regular file.
    explicit RecordingReader(size_t readAhead) : m_in(readAhead) {}
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // False (with Failure()) when the path cannot be opened for reading or is a folder, or, with
    // RequireRegularFiles, when it is anything but a regular file. Opening never waits for a
    // pipe's writer: reading does.
    [[nodiscard]] bool Open(const std::string& path);
    // Whether Open takes only regular files (a folder batch), or pipes and devices too (a path
    // the user named).
    void RequireRegularFiles(bool required) { m_regularFilesOnly = required; }
    // Waiting for a pipe or a device, and a long look for records after damage, end within a
    // fraction of a second of a stop being requested: the record being read then ends with
    // Next::Stopped.
    void SetStop(std::stop_token stop);
    // Told, every few megabytes, how far a look for records after damage has used up the data:
    // a long run of damage (gigabytes of zeros a failed copy left) is read without a record
    // to show progress by.
    void SetScanProgress(std::function<void(uint64_t offset)> progress) { m_scanProgress = std::move(progress); }
    void Close();
    bool IsOpen() const { return m_in.IsOpen(); }

    // Called before the reader changes bytes it handed out as a payload, so that whoever still
    // refers to them can finish with them first.
    void SetBeforeReuse(std::function<void()> beforeReuse) { m_in.SetBeforeReuse(std::move(beforeReuse)); }

    // Reads past the file header. False when the file is shorter than that.
    [[nodiscard]] bool SkipFileHeader();

    enum class Next {
        Record,     // Header() and Payload() describe the record read
        End,        // no further record (stray bytes and damage after the last one are passed over)
        Cut,        // the last record reaches past the end of the file
        ReadError,  // the system failed to read (Failure() says why)
        Stopped,    // a stop was requested while the reader waited
    };
    [[nodiscard]] Next ReadRecord();
    // The same, handing out at most `headLength` bytes of the payload as its head (to look at a
    // media header, say); the rest is left for ReadPiece or SkipPayload. Which records are
    // read, and which damage is passed over, is decided by the same rules as in ReadRecord.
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
    // The record just read (ReadRecord, ReadRecordHead) without its media header: call it before
    // ReadPiece, whose pieces are all media.
    RecordMedia Media() const { return MediaOfRecord(m_payloadData, m_pieceLength, m_header.payloadLength); }
    // Bytes of the payload not handed out yet; 0 once the payload was handed out whole.
    uint32_t PayloadLeft() const { return m_payloadLeft; }
    // The largest piece, and the size of every head, of a reader made without a read-ahead size.
    static size_t ReadAheadSize();
    // Where the record just read (or found cut short) starts.
    uint64_t RecordOffset() const { return m_recordOffset; }
    uint64_t Offset() const { return m_in.Offset(); }
    uint64_t FileSize() const { return m_in.FileSize(); }
    // Why opening or reading failed (see ReadAhead::Failure), OK while nothing did.
    const Status& Failure() const { return m_in.Failure(); }
    // The underlying descriptor, for comparing identities with the output.
    int Descriptor() const { return m_in.Descriptor(); }

    // The damaged regions passed over so far, in the order of the file. Space a recorder set
    // aside at the end of a file (zero bytes up to its end) is no damage and is not listed.
    const std::vector<DamagedRegion>& DamagedRegions() const { return m_damage; }
    const RecordsTaken& Taken() const { return m_taken; }

private:
    enum class Check { Yes, No, Unsure, Failed };  // Unsure: beyond what a pipe lets be seen
    enum class Search { Found, NotFound, Failed };

    // Whether the record at `at` is taken as it stands, or the damage rules must decide.
    [[nodiscard]] Check Confirmed(uint64_t at, const RecordHeader& header, bool zero);
    // Whether the records from `at` on chain up where their lengths say: the end of the data, or
    // `depth` + 1 media records in a row (with a few records of other kinds between them).
    [[nodiscard]] Check ChainHolds(uint64_t at, int depth);
    // Whether the record at `at` ends within the data.
    [[nodiscard]] Check Fits(uint64_t at, uint32_t length);
    // Whether a payload starts as its record kind's does (RecordPlausibility.h).
    [[nodiscard]] Check PayloadLooksRight(uint64_t at, const RecordHeader& header);
    // A place where records plausibly start again: a media record whose payload looks right,
    // confirmed by the two records after it.
    [[nodiscard]] Check IsResumePoint(uint64_t at);
    // Looks for a resume point in [from, until). With `consume` the bytes looked at are used
    // up; without, the look stops where the read-ahead ends (a pipe) or goes on by reading
    // further on its own (a regular file, which is then read from Offset() again).
    [[nodiscard]] Search FindResumePoint(uint64_t from, uint64_t until, bool consume, uint64_t& found);

    enum class Outcome { Take, Resumed, Cut, End, Failed };
    // What to do at a record whose chain did not hold.
    [[nodiscard]] Outcome Resolve(uint64_t at, const RecordHeader& header, bool zero);
    void PassOver(uint64_t begin, uint64_t end, uint8_t givenUpKind);

    [[nodiscard]] Next Take(const RecordHeader& header, size_t headLength);
    // Hands out the next `size` bytes as a piece; why not, when they are not all there.
    [[nodiscard]] Next TakePiece(size_t size);
    [[nodiscard]] Next Shortfall() const;

    ReadAhead m_in;
    bool m_regularFilesOnly = false;
    std::stop_token m_stop;
    std::function<void(uint64_t offset)> m_scanProgress;
    uint64_t m_recordOffset = 0;
    RecordHeader m_header;
    const uint8_t* m_payloadData = nullptr;  // in the read-ahead
    uint32_t m_pieceLength = 0;
    uint32_t m_payloadLeft = 0;

    // Whether the place being read is vouched for: a record was taken just before it, or the
    // records were found again there.
    bool m_placeVouched = false;
    uint64_t m_lastNonZero = 0;  // where the last FindResumePoint last saw a byte other than 0
    AudioRecordLengths m_audioLengths;
    RecordsTaken m_taken;
    std::vector<DamagedRegion> m_damage;
};

}  // namespace vardel
