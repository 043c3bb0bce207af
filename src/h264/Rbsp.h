// Takes the emulation-prevention bytes out of the start of a NAL unit, so that its syntax can be
// read bit by bit. Only as much as a parse needs is unescaped: frames carry whole pictures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardel {

// Unescapes data[from..length) into `out`, stopping once `capacity` bytes are produced; returns
// how many were. A 00 00 03 counts only when at least one more byte of the data follows it.
[[nodiscard]] size_t UnescapeRbsp(const uint8_t* data, int64_t length, int64_t from, uint8_t* out, size_t capacity);

}  // namespace vardel
