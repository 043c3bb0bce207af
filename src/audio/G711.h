// G.711 expanders: turn A-law and mu-law code words (one byte per sample, as recorders store
// them) into signed 16-bit linear PCM, the decoded value left-justified in 16 bits.
#pragma once

#include <cstdint>

namespace vardel {

// G.711 law selector, as the audio route picks it from the recording's codec word.
constexpr int32_t kG711ALaw = 1;
constexpr int32_t kG711MuLaw = 2;

// Both write `count` samples (sample i from code word i) and store 2 x count through
// `byteCount`; the result is the same value. A count of 0 or less writes nothing, and the
// negative byte count of a negative count tells the caller it asked for nothing valid; so does
// -1 for a count of 2^30 or more, whose byte count 32 bits cannot hold.
// A-law: the decoder values of G.711 times 8 (range -32256 to 32256, never 0).
[[nodiscard]] int32_t AlawToPcm16(int16_t* samples, int32_t* byteCount, const uint8_t* codes, int32_t count);
// mu-law: the decoder values of G.711 times 4 (range -32124 to 32124; 0xFF and 0x7F give 0).
[[nodiscard]] int32_t UlawToPcm16(int16_t* samples, int32_t* byteCount, const uint8_t* codes, int32_t count);

}  // namespace vardel
