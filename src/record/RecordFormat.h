// The recording format: a 512-byte file header, then records of a 12-byte header and a payload.
// A payload may start with a 32-byte media header that carries the frame rate and audio codec.
#pragma once

#include <cstdint>
#include <optional>

namespace vardel {

constexpr int kFileHeaderSize = 512;
constexpr int kRecordHeaderSize = 12;
constexpr int kMediaHeaderSize = 32;

enum RecordKind : uint8_t {
    kRecordVideo = 11,
    kRecordAudio = 13,
    kRecordVideoAlt = 14,  // handled exactly as kRecordVideo
};

inline bool IsVideoRecord(uint8_t kind) { return kind == kRecordVideo || kind == kRecordVideoAlt; }
inline bool IsAudioRecord(uint8_t kind) { return kind == kRecordAudio; }

struct RecordHeader {
    uint8_t kind = 0;
    uint32_t payloadLength = 0;
};

inline uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline RecordHeader ParseRecordHeader(const uint8_t* bytes) { return RecordHeader{bytes[3], ReadLe32(bytes + 4)}; }

// The codec word of an audio media header that selects mu-law; every other word selects A-law.
constexpr int16_t kMuLawCodecWord = 7;
inline bool SelectsMuLaw(int16_t codecWord) { return codecWord == kMuLawCodecWord; }

// The fields of a media header that anything reads.
struct MediaHeader {
    uint16_t audioCodec = 0;  // audio records: the codec word (SelectsMuLaw)
    uint8_t frameRate = 0;    // video records: frames per second, 0 when not given
};

// A payload carries a media header exactly when it is long enough and both magic numbers
// (09 08 07 06 at its start, 0d 0c 0b 0a at byte 28) are in place; the record kind plays no part.
inline bool HasMediaHeader(const uint8_t* payload, uint32_t length) {
    return length >= kMediaHeaderSize && ReadLe32(payload) == 0x06070809u && ReadLe32(payload + 28) == 0x0A0B0C0Du;
}

inline MediaHeader ParseMediaHeader(const uint8_t* payload) { return MediaHeader{ReadLe16(payload + 8), payload[16]}; }

// What a record carries once its media header, when it has one, is passed over: the one reading
// of a record's head that the conversion, the summary and the thumbnail share.
struct RecordMedia {
    std::optional<MediaHeader> header;
    const uint8_t* bytes = nullptr;  // the media in the piece at hand (the payload, or its head)
    uint32_t pieceLength = 0;        // of them in that piece
    uint32_t length = 0;             // of the whole record's media
};

// `piece` is the payload's first piece (its head, or all of it), `payloadLength` the whole
// payload's length.
inline RecordMedia MediaOfRecord(const uint8_t* piece, uint32_t pieceLength, uint32_t payloadLength) {
    if (!HasMediaHeader(piece, pieceLength)) return RecordMedia{std::nullopt, piece, pieceLength, payloadLength};
    return RecordMedia{ParseMediaHeader(piece), piece + kMediaHeaderSize, pieceLength - kMediaHeaderSize,
                       payloadLength - kMediaHeaderSize};
}

}  // namespace vardel
