// Reads the fields of a picture parameter set that its slices' headers depend on.
#pragma once

#include <cstdint>
#include <optional>

namespace vardel {

struct PpsFields {
    uint32_t ppsId = 0;
    uint32_t spsId = 0;
    uint32_t bottomFieldPicOrderInFramePresent = 0;
    uint32_t numRefIdxL0DefaultActiveMinus1 = 0;
    uint32_t numRefIdxL1DefaultActiveMinus1 = 0;
    uint32_t weightedPred = 0;
    uint32_t weightedBipredIdc = 0;
    uint32_t redundantPicCntPresent = 0;
};

// `nal` points at the PPS header byte, `size` bytes from there on. Nothing when the unit ends
// before those fields do or names ids H.264 does not allow.
[[nodiscard]] std::optional<PpsFields> ParsePictureParameterSet(const uint8_t* nal, int32_t size);

}  // namespace vardel
