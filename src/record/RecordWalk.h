// One walk over a recording's records, for everything that reads them: the conversion, the
// description, the look ahead for the audio codec word, the thumbnail. The walk drives the reader
// and applies the rules that hold for every record once: the media header is read once per record;
// the first video media header sets the frame rate and the first audio media header the codec
// word, and no later header changes either; the records found again after damage are announced
// before the first of them; a stop is seen before every record and every piece of a payload; the
// end says why the records ended. What a reader makes of a record is its consumer's: it takes
// the head of each payload and asks for the rest piece by piece, or has it passed over unread,
// or ends the walk.
//
// What the walk tells its consumers about a record's place (its offset, the rules in force) is
// where a recording's own clock, a join of several recordings or a time window would be told too:
// as more of WalkedRecord, not as a loop of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "record/RecordFormat.h"
#include "record/RecordingReader.h"

namespace vardel {

// A record as the walk hands it out: its head, with the rules of the recording applied.
struct WalkedRecord {
    uint8_t kind = 0;
    uint64_t offset = 0;  // where its record header starts
    // Its media header, when it has one, and the media in its head.
    RecordMedia media;
    // The head is the whole payload: no piece follows.
    bool whole = true;
    // Set on the one video record that gives the recording its frame rate: the first with a media
    // header, when that header's rate is not 0 (a 0 keeps the default, for good).
    std::optional<uint8_t> frameRate;
    // Set on the first audio record with a media header: the codec word of the recording.
    std::optional<int16_t> codecWord;
};

// What a consumer wants once it was handed a record or a piece of one.
enum class Go {
    On,        // the next piece of this payload, if one is left; then the next record
    PassOver,  // the rest of this payload passed over unread; then the next record
    Stop,      // no more: the walk ends
};

// Why the walk ended.
enum class WalkEnd {
    NoFileHeader,  // the file is shorter than its header, or reading that failed (the reader's
                   // Failure() tells which) or was stopped
    Complete,      // no further record (stray bytes and damage at the end are passed over)
    Cut,           // the last record reaches past the end of the file
    ReadError,     // the system failed to read (the reader's Failure() says why)
    Stopped,       // a stop was requested, of the walk or of the reader
    ByConsumer,    // the consumer said Stop
};

// Handed the records in the order of the file. For a video, audio or other record, Go::On asks
// for the pieces of the payload after its head (Piece, `last` on the one that completes it);
// Handled follows once the record was read or passed over whole. For Damage and Handled,
// anything but Go::Stop goes on.
class RecordConsumer {
public:
    virtual ~RecordConsumer() = default;
    // The damaged regions passed over just before the record handed out next.
    virtual Go Damage(std::span<const DamagedRegion> regions);
    virtual Go Video(const WalkedRecord& record);
    virtual Go Audio(const WalkedRecord& record);
    virtual Go Other(const WalkedRecord& record);
    virtual Go Piece(const uint8_t* bytes, uint32_t length, bool last);
    virtual Go Handled();
    virtual void End(WalkEnd end);
};

struct WalkSettings {
    std::stop_token stop;
    // How much of each payload is handed out as its head: all of it that the read-ahead holds by
    // default; a media header's worth, or a little more, for a look at the heads only.
    size_t headLength = SIZE_MAX;
};

// Walks the records of the recording open in `reader`, from its file header to the end of its
// records or until the consumer stops, handing each to `consumer`; End is called last, with what
// is returned.
WalkEnd WalkRecords(RecordingReader& reader, RecordConsumer& consumer, const WalkSettings& settings = {});

}  // namespace vardel
