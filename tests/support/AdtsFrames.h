// Splits a stream of ADTS frames back to back (CAacTranscoder::Encode's, the ADTS copy's) into
// single frames, by the length field of each frame's header: how the tests and the fuzzer read
// ADTS back. The program itself never parses ADTS: the muxer gets raw packets with their sizes
// from the encoder stage (AacPackets.h).
#pragma once

#include <cstdint>

namespace vardel {

struct AdtsFrame {
    const uint8_t* payload = nullptr;  // the raw AAC data behind the header, inside the caller's bytes
    int32_t payloadSize = 0;
};

// aac_frame_length: 13 bits of header bytes 3 to 5, the whole frame with its header.
[[nodiscard]] int32_t AdtsFrameLength(const uint8_t* header);

// Takes the frame that starts `at` bytes into frames[0..size) and moves `at` past it. False, with
// `at` and `frame` unchanged, when no whole frame starts there: fewer bytes than a header are
// left, or the length field is shorter than a header or reaches past `size`.
[[nodiscard]] bool NextAdtsFrame(const uint8_t* frames, int32_t size, int32_t& at, AdtsFrame& frame);

}  // namespace vardel
