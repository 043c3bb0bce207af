/*
 * Packets lie in one byte buffer with no separators, so the list of sizes alone tells where each
 * ends, and both vectors must change together. AppendAsAdts walks that list and puts a header from
 * WriteAdtsHeader before each payload it copies.
 */
#include "audio/AacPackets.h"

#include <algorithm>
#include <cstddef>

namespace vardel {
namespace {

constexpr uint32_t kSamplingFrequencyIndex = 11;  // 8000 Hz in the MPEG-4 audio table
constexpr uint32_t kAacLcProfile = 1;             // ADTS profile field: audio object type 2 - 1

}  // namespace

void AacPackets::Append(const uint8_t* data, int32_t size) {
    bytes.insert(bytes.end(), data, data + size);
    sizes.push_back(size);
}

void AacPackets::Append(const AacPackets& more) {
    bytes.insert(bytes.end(), more.bytes.begin(), more.bytes.end());
    sizes.insert(sizes.end(), more.sizes.begin(), more.sizes.end());
}

void AacPackets::Clear() {
    bytes.clear();
    sizes.clear();
}

void WriteAdtsHeader(uint8_t* at, int32_t frameBytes) {
    const auto length = static_cast<uint32_t>(frameBytes);
    constexpr uint32_t kBufferFullnessVbr = 0x7FF;
    at[0] = 0xFF;  // syncword
    at[1] = 0xF1;  // syncword, MPEG-4, layer 0, no CRC
    at[2] = static_cast<uint8_t>(kAacLcProfile << 6 | kSamplingFrequencyIndex << 2);  // 0x6C
    // The 13-bit length is split 2, 8 and 3 bits over three bytes: 307 gives 0x40, 0x26 and 0x7F
    // here. Above 8191 it would spill into the bits beside it.
    at[3] = static_cast<uint8_t>(1 << 6 | length >> 11);                              // one channel
    at[4] = static_cast<uint8_t>(length >> 3);
    at[5] = static_cast<uint8_t>((length & 7) << 5 | kBufferFullnessVbr >> 6);
    at[6] = static_cast<uint8_t>((kBufferFullnessVbr & 0x3F) << 2);  // one raw data block
}

void AppendAsAdts(const AacPackets& packets, std::vector<uint8_t>& out) {
    size_t at = 0;
    for (const int32_t size : packets.sizes) {
        // An offset, not a pointer, since the resize may move the buffer; frames already in `out`
        // stay in front.
        const size_t start = out.size();
        out.resize(start + kAdtsHeaderBytes + static_cast<size_t>(size));
        WriteAdtsHeader(out.data() + start, kAdtsHeaderBytes + size);
        std::copy(packets.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  packets.bytes.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(size)),
                  out.begin() + static_cast<std::ptrdiff_t>(start + kAdtsHeaderBytes));
        // Sizes 300 and 200 start at 0 and 300.
        at += static_cast<size_t>(size);
    }
}

}  // namespace vardel
