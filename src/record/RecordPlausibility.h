// What the bytes of a record look like, for telling records from damage. Nothing in a
// recording marks where a record starts, so after damage the reader looks for places where the
// bytes are what a recorder writes there:
//
// - Only the kinds recorders write media in (11, 13, 14) can start a run of records again:
//   other kinds are too rare to tell from chance.
// - A header of twelve zero bytes is no record: it is what bad sectors, a failed copy and the
//   space a recorder set aside read as.
// - A length of 2^31 or more, or one that reaches past the end of the file, is damage.
// - A video payload starts as recorders write it: a start code (00 00 01, or 00 00 00 01) and a
//   NAL unit header H.264 allows in a stream (forbidden bit clear, type 1 to 23), or a media
//   header and then the same (or nothing). Random bytes do this once in about 10^9 places, and
//   inside an H.264 payload a start code stands only where a NAL unit begins.
// - An audio payload is G.711, where any byte is a code word: it has a media header, or the
//   length of the audio records already read in this recording, or one of the lengths recorders
//   write (160 or 320 code words).
//
// None of this is asked of a record that follows a good record where its length says: such a
// record is taken as it is, whatever its payload holds, as long as the record after it is there
// in turn (see RecordingReader).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "record/RecordFormat.h"

namespace vardel {

constexpr uint32_t kMaxPayloadLength = 0x7FFFFFFF;  // lengths of 2^31 and more are damage

inline bool IsMediaRecord(uint8_t kind) { return IsVideoRecord(kind) || IsAudioRecord(kind); }

inline bool IsZeroHeader(const uint8_t* header) {
    return std::all_of(header, header + kRecordHeaderSize, [](uint8_t b) { return b == 0; });
}

// How many payload bytes VideoPayloadStartsRight needs at most.
constexpr size_t kPayloadStartSize = kMediaHeaderSize + 5;

// A start code and a NAL unit header a stream may hold, at `bytes` (`available` of them).
inline bool StartsWithNalUnit(const uint8_t* bytes, size_t available) {
    auto allowedHeader = [](uint8_t header) {
        const int type = header & 0x1F;
        return (header & 0x80) == 0 && type >= 1 && type <= 23;
    };
    if (available >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return allowedHeader(bytes[3]);
    return available >= 5 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1 &&
           allowedHeader(bytes[4]);
}

// `payload` holds the first `available` bytes (at most kPayloadStartSize are looked at) of a
// video payload of `length` bytes.
inline bool VideoPayloadStartsRight(const uint8_t* payload, size_t available, uint32_t length) {
    if (available >= kMediaHeaderSize && HasMediaHeader(payload, length)) {
        return length == kMediaHeaderSize ||
               StartsWithNalUnit(payload + kMediaHeaderSize, available - kMediaHeaderSize);
    }
    return StartsWithNalUnit(payload, available);
}

// The lengths of the audio records of one recording, learnt as they are read: a recorder writes
// the same few over and over.
class AudioRecordLengths {
public:
    void Learn(uint32_t length) {
        if (Knows(length) || m_count == m_lengths.size()) return;
        m_lengths[m_count++] = length;
    }
    bool Knows(uint32_t length) const {
        return length == 160 || length == 320 ||
               std::find(m_lengths.begin(), m_lengths.begin() + m_count, length) != m_lengths.begin() + m_count;
    }
    void Forget() { m_count = 0; }

private:
    std::array<uint32_t, 8> m_lengths{};
    size_t m_count = 0;
};

}  // namespace vardel
