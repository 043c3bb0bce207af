// Reads what picture order counting needs from the header of a picture's first slice: frame
// number, field parity, the order count fields, and whether the picture resets the counting
// (memory_management_control_operation 5).
#pragma once

#include <cstdint>
#include <optional>

#include "h264/ParameterSets.h"

namespace vardel {

struct SliceHeader {
    const SpsFields* sps = nullptr;  // the active sets, from the table the header was read with
    const PpsFields* pps = nullptr;
    bool idr = false;
    uint32_t nalRefIdc = 0;
    uint32_t frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    uint32_t picOrderCntLsb = 0;
    int64_t deltaPicOrderCntBottom = 0;
    int64_t deltaPicOrderCnt[2] = {0, 0};
    bool resetsPictureOrder = false;  // memory_management_control_operation 5
};

// `nal` points at the header byte of a coded slice (NAL unit type 1 or 5), `size` bytes from
// there on. Nothing when the slice names a parameter set not in `sets`, or the header is cut
// short or out of H.264's ranges.
[[nodiscard]] std::optional<SliceHeader> ParseSliceHeader(const uint8_t* nal, int32_t size, const ParameterSets& sets);

// The slice_type of a coded slice (0 P, 1 B, 2 I, 3 SP, 4 SI), read without its parameter sets;
// nothing when the header is cut short or the type out of range.
[[nodiscard]] std::optional<uint32_t> ReadSliceType(const uint8_t* nal, int32_t size);

}  // namespace vardel
