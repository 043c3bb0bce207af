// The AAC encoder stage run over a whole sound the way the muxer drives it: one call per record
// with the room RoomFor gives, then the drain. For tests and tools that need the stage's own
// output to compare with.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/CAacTranscoder.h"

namespace vardel::testing {

// Drains `transcoder` and appends what the drain produces to `stream`.
void AppendDrained(CAacTranscoder& transcoder, std::vector<uint8_t>& stream);

// `codes` in records of `recordSize` code words, drained at the end: the whole ADTS stream.
std::vector<uint8_t> EncodeWholeSound(CAacTranscoder& transcoder, const std::vector<uint8_t>& codes, int32_t recordSize,
                                      int32_t law);

}  // namespace vardel::testing
