// The AAC frames of the encoder stage as it makes them: raw data blocks without a header, back
// to back, each with its size, which the MP4 track stores as they are; and the ADTS form the same
// frames take in a stream of their own (CAacTranscoder::Encode and the ADTS copy), a 7-byte
// header in front of each.
#pragma once

#include <cstdint>
#include <vector>

namespace vardel {

// The ADTS header without CRC, and the largest ADTS frame: its 13-bit length field counts header
// and payload together.
inline constexpr int32_t kAdtsHeaderBytes = 7;
inline constexpr int32_t kMaxAdtsFrameBytes = 8191;

struct AacPackets {
    std::vector<uint8_t> bytes;  // the packets back to back
    std::vector<int32_t> sizes;  // the size of each, in order

    void Append(const uint8_t* data, int32_t size);
    void Append(const AacPackets& more);
    void Clear();
    bool Empty() const { return sizes.empty(); }
};

// The ADTS header of a frame of `frameBytes` bytes, header included: MPEG-4, AAC-LC, 8000 Hz,
// one channel, one raw data block.
void WriteAdtsHeader(uint8_t* at, int32_t frameBytes);

// The packets as ADTS frames, appended to `out`.
void AppendAsAdts(const AacPackets& packets, std::vector<uint8_t>& out);

}  // namespace vardel
