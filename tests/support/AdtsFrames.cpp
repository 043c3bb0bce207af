/*
 * Steps through back-to-back ADTS frames, moving the caller's offset on by one frame per success.
 */
#include "support/AdtsFrames.h"

#include "audio/CAacTranscoder.h"

namespace vardel {
namespace {

// Without CRC, as the encoder stage writes it.
constexpr int32_t kHeaderSize = CAacTranscoder::kAdtsHeaderBytes;

}  // namespace

// Thirteen bits over three bytes: 0x01, 0x00, 0x40 give 2048 + 0 + 2 = 2050.
int32_t AdtsFrameLength(const uint8_t* header) { return (header[3] & 0x03) << 11 | header[4] << 3 | header[5] >> 5; }

bool NextAdtsFrame(const uint8_t* frames, int32_t size, int32_t& at, AdtsFrame& frame) {
    if (frames == nullptr || at < 0 || at > size || size - at < kHeaderSize) return false;
    const int32_t length = AdtsFrameLength(frames + at);
    // The length counts the header too; on false neither offset nor frame changes.
    if (length < kHeaderSize || length > size - at) return false;
    frame.payload = frames + at + kHeaderSize;
    frame.payloadSize = length - kHeaderSize;
    at += length;
    return true;
}

}  // namespace vardel
