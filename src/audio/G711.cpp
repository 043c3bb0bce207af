#include "audio/G711.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vardel {
namespace {

constexpr int16_t ExpandAlaw(uint8_t code) {
    const int32_t v = code ^ 0x55;  // the even bits are sent inverted
    const int32_t segment = (v >> 4) & 7;
    int32_t t = (v & 0x0F) * 16;
    if (segment == 0) {
        t += 8;
    } else {
        t = (t + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>((v & 0x80) != 0 ? t : -t);
}

constexpr int16_t ExpandUlaw(uint8_t code) {
    const int32_t v = static_cast<uint8_t>(~code);
    const int32_t segment = (v >> 4) & 7;
    const int32_t t = ((v & 0x0F) * 8 + 0x84) << segment;  // 0x84: the bias of 33, times four
    return static_cast<int16_t>((v & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

// One lookup per sample: the expansion runs once per code word of every recording.
template <int16_t (*expand)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[code] = expand(static_cast<uint8_t>(code));
    return table;
}

constexpr std::array<int16_t, 256> kAlawTable = MakeTable<ExpandAlaw>();
constexpr std::array<int16_t, 256> kUlawTable = MakeTable<ExpandUlaw>();

int32_t Expand(const std::array<int16_t, 256>& table, int16_t* samples, int32_t* byteCount, const uint8_t* codes,
               int32_t count) {
    // 2 x count in 64 bits: a count of 2^30 or more has no byte count in 32 bits and is refused
    // (-1) rather than wrapped into a wrong one; a negative count stays negative.
    const int64_t bytes = int64_t{2} * count;
    const int32_t result = bytes > INT32_MAX ? -1 : static_cast<int32_t>(std::max<int64_t>(bytes, INT32_MIN));
    if (result > 0) {
        for (int32_t i = 0; i < count; ++i) samples[i] = table[codes[i]];
    }
    *byteCount = result;
    return result;
}

}  // namespace

int32_t AlawToPcm16(int16_t* samples, int32_t* byteCount, const uint8_t* codes, int32_t count) {
    return Expand(kAlawTable, samples, byteCount, codes, count);
}

int32_t UlawToPcm16(int16_t* samples, int32_t* byteCount, const uint8_t* codes, int32_t count) {
    return Expand(kUlawTable, samples, byteCount, codes, count);
}

}  // namespace vardel
