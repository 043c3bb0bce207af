// Writes recordings for tests, the demo sample and the benchmark: a file header, then records
// with optional media headers, exactly as a recorder lays them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/AnnexB.h"

namespace vardel::testing {

std::vector<uint8_t> MakeMediaHeader(uint16_t audioCodec, uint8_t frameRate);

class RecordingBuilder {
public:
    RecordingBuilder();

    // Appends a record of any kind with the payload as given.
    RecordingBuilder& Record(uint8_t kind, const std::vector<uint8_t>& payload);
    // A record whose header claims `claimedLength` bytes, followed by `payload` (damage tests).
    RecordingBuilder& RecordClaiming(uint8_t kind, uint32_t claimedLength, const std::vector<uint8_t>& payload);
    // A video record (kind 11 unless told), with a media header when a frame rate is given.
    RecordingBuilder& Video(const std::vector<uint8_t>& accessUnit, std::optional<uint8_t> frameRate = std::nullopt,
                            uint8_t kind = 11);
    // An audio record (kind 13), with a media header when a codec word is given.
    RecordingBuilder& Audio(const std::vector<uint8_t>& codes, std::optional<uint16_t> codec = std::nullopt);
    RecordingBuilder& Bytes(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& Data() const { return m_bytes; }
    void WriteTo(const std::string& path) const { WriteFileBytes(path, m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// How a stream becomes a recording, as a recorder would write it.
struct RecordingLayout {
    std::optional<uint8_t> frameRate = 25;   // media header on every key frame; none when empty
    std::optional<uint16_t> audioCodec = 0;  // media header on the first audio record of a second
    int audioRecordSize = 320;               // code words per audio record
    bool alternateVideoKinds = true;         // kinds 11 and 14 by turns, as some recorders do
    bool otherRecords = true;                // a kind-12 record now and then
    int strayBytes = 5;                      // after the last record
};

// Interleaves video access units and G.711 code words (8000 a second, `fps` frames a second)
// into one recording.
std::vector<uint8_t> BuildRecording(const std::vector<AccessUnit>& video, const std::vector<uint8_t>& audio, double fps,
                                    const RecordingLayout& layout);

}  // namespace vardel::testing
