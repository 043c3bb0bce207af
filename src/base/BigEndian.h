// Big-endian stores, the byte order of the MP4 boxes and of the length fields in front of the
// NAL units: one form for every layer that writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vardel {

// The four bytes of `value`, most significant first.
constexpr std::array<uint8_t, 4> BigEndian32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// Stores `value` most significant byte first at `at`, which has room for four bytes.
constexpr void StoreBigEndian32(uint8_t* at, uint32_t value) {
    const std::array<uint8_t, 4> bytes = BigEndian32(value);
    for (size_t i = 0; i < bytes.size(); ++i) at[i] = bytes[i];
}

}  // namespace vardel
