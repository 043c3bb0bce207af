// Small H.264 NAL units (with their start codes) for tests that need frames of a given shape but
// never decode them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "support/SpsBuilder.h"

namespace vardel::testing {

using Bytes = std::vector<uint8_t>;

inline const Bytes kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
inline const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0xA0};
inline const Bytes kP = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x04};
inline const Bytes kSei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0xFF, 0x80};

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A filler data unit (type 12) of `size` bytes (6 or more) with its start code: 0xFF bytes, then
// the stop bit. Decoders skip it; it never holds a start code.
inline Bytes Filler(size_t size) {
    // Made at its size and written over: GCC 12 at -O3 warns (-Warray-bounds, wrongly) when a
    // vector made from a list grows.
    Bytes filler(size, 0xFF);
    const uint8_t head[] = {0, 0, 0, 1, 0x0C};
    std::copy(std::begin(head), std::end(head), filler.begin());
    filler.back() = 0x80;
    return filler;
}

// SPS, PPS and an IDR slice: a frame that starts a stream of the given picture size.
inline Bytes KeyFrame(uint32_t width, uint32_t height) { return Cat({Sps::OfSize(width, height).Nal(), kPps, kIdr}); }

}  // namespace vardel::testing
