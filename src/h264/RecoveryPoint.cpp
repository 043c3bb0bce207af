#include "h264/RecoveryPoint.h"

#include <cstddef>

#include "h264/Rbsp.h"

namespace vardel {
namespace {

constexpr int kRecoveryPointPayload = 6;
// SEI messages before a recovery point are few and short (buffering period, picture timing);
// what lies beyond this is not looked at.
constexpr size_t kMostSeiBytes = 512;

}  // namespace

bool HoldsRecoveryPoint(const NalUnit& sei) {
    if (sei.header == nullptr || sei.size < 2) return false;
    uint8_t rbsp[kMostSeiBytes];
    const size_t size = UnescapeRbsp(sei.header, sei.size, 1, rbsp, sizeof rbsp);
    size_t at = 0;
    // sei_message()s until the rbsp_trailing_bits (a byte 0x80) or the end.
    while (at < size && rbsp[at] != 0x80) {
        // payloadType and payloadSize: a run of 0xFF bytes, each adding 255, and a last byte.
        int type = 0;
        while (at < size && rbsp[at] == 0xFF) type += rbsp[at++];
        if (at >= size) return false;
        type += rbsp[at++];
        size_t payload = 0;
        while (at < size && rbsp[at] == 0xFF) payload += rbsp[at++];
        if (at >= size) return false;
        payload += rbsp[at++];
        if (type == kRecoveryPointPayload) return payload > 0;
        at += payload;
    }
    return false;
}

}  // namespace vardel
