// Finds the NAL units of one Annex-B video frame by their start codes: 00 00 01, and zero bytes
// in front of it (00 00 00 01, the form recorders write, is one zero byte and 00 00 01). The zero
// bytes in front of a start code belong to no unit: a unit runs from its header byte to the zero
// bytes of the next start code, or to the end of the frame.
#pragma once

#include <cstdint>
#include <vector>

namespace vardel {

// The NAL unit types the converter looks at.
constexpr int32_t kNalSlice = 1;     // a coded slice of a picture other than an IDR picture
constexpr int32_t kNalIdrSlice = 5;  // a coded slice of an IDR picture
constexpr int32_t kNalSei = 6;
constexpr int32_t kNalSps = 7;
constexpr int32_t kNalPps = 8;

// One NAL unit inside a caller's frame; the pointers refer into that frame and are not owned.
struct NalUnit {
    int32_t type = 0;  // low five bits of the header byte (7 SPS, 8 PPS, 5 IDR slice)
    int32_t size = 0;  // from the header byte up to the next start code or the end
    const uint8_t* header = nullptr;
    // Where its start code begins, the zero bytes in front of it included: the bytes from here to
    // the header belong to no unit.
    const uint8_t* startCode = nullptr;
};

// Where the first 00 00 01 at or after `from` stands that has at least one byte after it (a
// start code), or -1.
[[nodiscard]] int64_t FindStartCode(const uint8_t* data, int64_t length, int64_t from);

// Looks for the next NAL unit at or after `start`. Returns 0 when there is none (and leaves `out`
// untouched); otherwise the advance from `start` to the end of the unit found: the zero bytes of
// the start code that follows it, or the end of the data. The advance is never below 3, so adding
// it to the offset always moves on.
[[nodiscard]] int32_t FindNalUnit(const uint8_t* data, int32_t length, int32_t start, NalUnit& out);

// All the NAL units of a frame in order, in `units` (emptied first; its room is kept for the
// next frame).
void FindNalUnits(const uint8_t* data, int32_t length, std::vector<NalUnit>& units);

}  // namespace vardel
