// Brings an output path into the form the MP4 writer opens. Paths here are bytes and pass
// unchanged; what stays is the length limit: 253 bytes, the terminator making 254.
#pragma once

namespace vardel {

constexpr int kMaxOutputPathBytes = 253;

// Copies `path` into `out` (room for at least 254 bytes) and returns `out`; returns null for a
// null path, or for a path longer than 253 bytes, leaving `out` untouched.
[[nodiscard]] char* AnsiToUtf8Path(char* out, const char* path);

}  // namespace vardel
