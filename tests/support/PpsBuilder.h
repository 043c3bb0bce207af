// Composes picture parameter sets field by field, in the order and under the conditions of the
// H.264 pic_parameter_set_rbsp() syntax (7.3.2.2), for parser and muxer tests.
#pragma once

#include <cstdint>
#include <vector>

#include "support/SpsBuilder.h"

namespace vardel::testing {

struct Pps {
    uint32_t ppsId = 0;
    uint32_t spsId = 0;
    uint32_t entropyCodingMode = 0;
    uint32_t bottomFieldPicOrderInFramePresent = 0;
    // Slice groups (flexible macroblock ordering): num_slice_groups_minus1, then the map.
    uint32_t numSliceGroupsMinus1 = 0;
    uint32_t sliceGroupMapType = 0;
    uint32_t picSizeInMapUnitsMinus1 = 0;  // map type 6
    uint32_t numRefIdxL0DefaultActiveMinus1 = 0;
    uint32_t numRefIdxL1DefaultActiveMinus1 = 0;
    uint32_t weightedPred = 0;
    uint32_t weightedBipredIdc = 0;
    uint32_t redundantPicCntPresent = 0;
    bool transform8x8Fields = false;  // the fields the High profiles may add at the end

    std::vector<uint8_t> Rbsp() const {
        BitWriter w;
        w.Ue(ppsId).Ue(spsId).U(1, entropyCodingMode).U(1, bottomFieldPicOrderInFramePresent);
        w.Ue(numSliceGroupsMinus1);
        if (numSliceGroupsMinus1 > 0) WriteSliceGroups(w);
        w.Ue(numRefIdxL0DefaultActiveMinus1).Ue(numRefIdxL1DefaultActiveMinus1);
        w.U(1, weightedPred).U(2, weightedBipredIdc);
        w.Se(0).Se(0).Se(-2);  // pic_init_qp_minus26, pic_init_qs_minus26, chroma_qp_index_offset
        w.U(1, 1).U(1, 0).U(1, redundantPicCntPresent);
        if (transform8x8Fields) w.U(1, 1).U(1, 0).Se(-2);
        return w.Finish();
    }

    // 00 00 00 01 68 ...
    std::vector<uint8_t> Nal() const { return NalWithStartCode(0x68, Rbsp()); }

private:
    void WriteSliceGroups(BitWriter& w) const {
        w.Ue(sliceGroupMapType);
        if (sliceGroupMapType == 0) {
            for (uint32_t i = 0; i <= numSliceGroupsMinus1; ++i) w.Ue(3);  // run_length_minus1
        } else if (sliceGroupMapType == 2) {
            for (uint32_t i = 0; i < numSliceGroupsMinus1; ++i) w.Ue(0).Ue(5);  // top_left, bottom_right
        } else if (sliceGroupMapType >= 3 && sliceGroupMapType <= 5) {
            w.U(1, 1).Ue(2);  // slice_group_change_direction_flag, slice_group_change_rate_minus1
        } else if (sliceGroupMapType == 6) {
            int bits = 0;
            while ((1u << bits) < numSliceGroupsMinus1 + 1) ++bits;
            w.Ue(picSizeInMapUnitsMinus1);
            for (uint32_t i = 0; i <= picSizeInMapUnitsMinus1; ++i) w.U(bits, i % (numSliceGroupsMinus1 + 1));
        }
    }
};

}  // namespace vardel::testing
