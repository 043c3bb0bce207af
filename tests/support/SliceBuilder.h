// Composes coded slices whose headers follow the H.264 slice_header() syntax (7.3.3) for a
// given SPS and PPS, with a few bytes standing for the slice data, for tests of picture order
// counting and of composition offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/PpsBuilder.h"
#include "support/SpsBuilder.h"

namespace vardel::testing {

enum SliceType : uint32_t { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

struct Slice {
    bool idr = false;
    uint32_t nalRefIdc = 2;
    uint32_t firstMb = 0;
    uint32_t sliceType = kSliceP;  // 0 to 4, or 5 to 9 (the same types, for every slice)
    uint32_t colourPlaneId = 0;
    uint32_t frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    uint32_t idrPicId = 0;
    uint32_t pocLsb = 0;
    int deltaPocBottom = 0;
    int deltaPoc[2] = {0, 0};
    std::optional<std::pair<uint32_t, uint32_t>> refIdxActiveMinus1;  // override: l0, l1
    // ref_pic_list_modification: (modification_of_pic_nums_idc, its value), 3 is appended.
    std::vector<std::pair<uint32_t, uint32_t>> modificationsL0;
    std::vector<std::pair<uint32_t, uint32_t>> modificationsL1;
    // memory_management_control_operation with the values that follow it; 0 is appended.
    std::vector<std::vector<uint32_t>> markingOperations;
    // The macroblocks: a few bytes standing for them (the default, for tests of headers alone),
    // or coded so that any decoder decodes them: in an I slice, one I_PCM macroblock per value
    // of `pcmLuma` (every luma sample that value, chroma grey); in a P slice, `skipped`
    // macroblocks of P_Skip (the picture before, unchanged). CAVLC only.
    std::vector<uint8_t> pcmLuma;
    uint32_t skipped = 0;

    static Slice Idr(uint32_t pocLsb = 0) {
        Slice s;
        s.idr = true;
        s.nalRefIdc = 3;
        s.sliceType = kSliceI + 5;
        s.pocLsb = pocLsb;
        return s;
    }

    std::vector<uint8_t> Rbsp(const Sps& sps, const Pps& pps) const {
        const uint32_t type = sliceType % 5;
        const uint32_t chromaArrayType = !ProfileHasChromaFields(sps.profile) ? 1
                                         : sps.separateColourPlane == 1       ? 0
                                                                              : sps.chromaFormatIdc;
        BitWriter w;
        w.Ue(firstMb).Ue(sliceType).Ue(pps.ppsId);
        if (sps.separateColourPlane == 1) w.U(2, colourPlaneId);
        w.U(static_cast<int>(sps.log2MaxFrameNumMinus4 + 4), frameNum);
        if (sps.frameMbsOnly == 0) {
            w.U(1, fieldPic ? 1 : 0);
            if (fieldPic) w.U(1, bottomField ? 1 : 0);
        }
        if (idr) w.Ue(idrPicId);
        if (sps.pocType == 0) {
            w.U(static_cast<int>(sps.log2MaxPocLsbMinus4 + 4), pocLsb);
            if (pps.bottomFieldPicOrderInFramePresent == 1 && !fieldPic) w.Se(deltaPocBottom);
        }
        if (sps.pocType == 1 && sps.deltaPicOrderAlwaysZero == 0) {
            w.Se(deltaPoc[0]);
            if (pps.bottomFieldPicOrderInFramePresent == 1 && !fieldPic) w.Se(deltaPoc[1]);
        }
        if (pps.redundantPicCntPresent == 1) w.Ue(0);
        if (type == kSliceB) w.U(1, 1);  // direct_spatial_mv_pred_flag
        uint32_t l0 = pps.numRefIdxL0DefaultActiveMinus1;
        uint32_t l1 = pps.numRefIdxL1DefaultActiveMinus1;
        if (type == kSliceP || type == kSliceSP || type == kSliceB) {
            w.U(1, refIdxActiveMinus1 ? 1 : 0);
            if (refIdxActiveMinus1) {
                l0 = refIdxActiveMinus1->first;
                w.Ue(l0);
                if (type == kSliceB) {
                    l1 = refIdxActiveMinus1->second;
                    w.Ue(l1);
                }
            }
        }
        if (type != kSliceI && type != kSliceSI) WriteModifications(w, modificationsL0);
        if (type == kSliceB) WriteModifications(w, modificationsL1);
        if ((pps.weightedPred == 1 && (type == kSliceP || type == kSliceSP)) ||
            (pps.weightedBipredIdc == 1 && type == kSliceB)) {
            w.Ue(5);
            if (chromaArrayType != 0) w.Ue(5);
            WriteWeights(w, l0, chromaArrayType);
            if (type == kSliceB) WriteWeights(w, l1, chromaArrayType);
        }
        if (nalRefIdc != 0) WriteMarking(w);
        if (pps.entropyCodingMode == 1 && type != kSliceI && type != kSliceSI) w.Ue(0);  // cabac_init_idc
        w.Se(-3);                                                                        // slice_qp_delta
        w.Ue(1);  // disable_deblocking_filter_idc (the PPS says it is present)
        if (!pcmLuma.empty()) {
            for (const uint8_t luma : pcmLuma) {
                w.Ue(25).AlignWithZeros();  // mb_type I_PCM
                for (int i = 0; i < 256; ++i) w.U(8, luma);
                for (int i = 0; i < 128; ++i) w.U(8, 128);
            }
        } else if (skipped > 0) {
            w.Ue(skipped);  // mb_skip_run
        } else {
            for (int i = 0; i < 24; ++i) w.U(8, 0xA5 ^ i);  // standing for the macroblocks
        }
        return w.Finish();
    }

    // The slice with its start code, as NAL unit type 5 (IDR) or 1.
    std::vector<uint8_t> Nal(const Sps& sps, const Pps& pps) const {
        return NalWithStartCode(static_cast<uint8_t>(nalRefIdc << 5 | (idr ? 5 : 1)), Rbsp(sps, pps));
    }

private:
    static void WriteModifications(BitWriter& w, const std::vector<std::pair<uint32_t, uint32_t>>& list) {
        w.U(1, list.empty() ? 0 : 1);
        if (list.empty()) return;
        for (const auto& [idc, value] : list) w.Ue(idc).Ue(value);
        w.Ue(3);
    }
    static void WriteWeights(BitWriter& w, uint32_t refIdxActiveMinus1, uint32_t chromaArrayType) {
        for (uint32_t i = 0; i <= refIdxActiveMinus1; ++i) {
            w.U(1, 1).Se(3).Se(-2);  // luma weight and offset
            if (chromaArrayType != 0) w.U(1, 1).Se(1).Se(0).Se(-1).Se(2);
        }
    }
    void WriteMarking(BitWriter& w) const {
        if (idr) {
            w.U(1, 0).U(1, 0);  // no_output_of_prior_pics_flag, long_term_reference_flag
            return;
        }
        w.U(1, markingOperations.empty() ? 0 : 1);
        if (markingOperations.empty()) return;
        for (const std::vector<uint32_t>& operation : markingOperations) {
            for (uint32_t value : operation) w.Ue(value);
        }
        w.Ue(0);
    }
};

// A reference field picture's slice (an IDR one, or a P one): a frame coded as two fields has
// one of each parity with the same frame number.
inline std::vector<uint8_t> FieldSlice(const Sps& sps, const Pps& pps, bool bottom, uint32_t frameNum,
                                       bool idr = false) {
    Slice s;
    s.idr = idr;
    s.nalRefIdc = 3;
    s.sliceType = idr ? kSliceI : kSliceP;
    s.frameNum = frameNum;
    s.fieldPic = true;
    s.bottomField = bottom;
    return s.Nal(sps, pps);
}

}  // namespace vardel::testing
