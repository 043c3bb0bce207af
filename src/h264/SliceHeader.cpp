#include "h264/SliceHeader.h"

#include <cstddef>

#include "h264/BitReader.h"
#include "h264/NalUnit.h"
#include "h264/Rbsp.h"

namespace vardel {
namespace {

constexpr uint32_t kMaxRefIdxActiveMinus1 = 31;
constexpr uint32_t kMaxSliceType = 9;
// Most slice headers fit in the first few dozen bytes; only long weight tables and lists of
// reference operations need more, and those are read again from a larger window.
constexpr size_t kFirstWindow = 64;
// Two weight tables of 32 entries with every weight present (25,088 bits), up to 66 list
// modifications (8,580 bits), a few hundred reference marking operations and the fields before.
constexpr size_t kLargestWindow = 8192;

enum SliceType { kP = 0, kB = 1, kI = 2, kSP = 3, kSI = 4 };

// Each of these ends early (false) when the data runs out or makes no sense: garbage must not
// loop for long.
[[nodiscard]] bool SkipRefPicListModification(BitReader& reader) {
    if (reader.ReadBits(1) == 0) return true;  // ref_pic_list_modification_flag
    for (;;) {
        if (reader.AtEnd()) return false;
        const uint32_t idc = reader.ReadUe();
        if (idc == 3) return true;
        if (idc > 5) return false;
        reader.ReadUe();  // abs_diff_pic_num_minus1, long_term_pic_num or abs_diff_view_idx_minus1
    }
}

[[nodiscard]] bool SkipPredWeights(BitReader& reader, uint32_t refIdxActiveMinus1, uint32_t chromaArrayType) {
    for (uint32_t i = 0; i <= refIdxActiveMinus1; ++i) {
        if (reader.AtEnd()) return false;
        if (reader.ReadBits(1) == 1) {  // luma_weight_flag: weight and offset
            reader.ReadUe();
            reader.ReadUe();
        }
        if (chromaArrayType != 0 && reader.ReadBits(1) == 1) {
            for (int j = 0; j < 4; ++j) reader.ReadUe();
        }
    }
    return true;
}

// dec_ref_pic_marking of a non-IDR reference picture: whether it holds operation 5.
[[nodiscard]] std::optional<bool> ReadsResetOperation(BitReader& reader) {
    if (reader.ReadBits(1) == 0) return false;  // adaptive_ref_pic_marking_mode_flag
    bool reset = false;
    for (;;) {
        if (reader.AtEnd()) return std::nullopt;
        const uint32_t operation = reader.ReadUe();
        if (operation == 0) return reset;
        if (operation > 6) return std::nullopt;
        if (operation == 5) reset = true;
        if (operation == 1 || operation == 3) reader.ReadUe();  // difference_of_pic_nums_minus1
        if (operation == 2) reader.ReadUe();                    // long_term_pic_num
        if (operation == 3 || operation == 6) reader.ReadUe();  // long_term_frame_idx
        if (operation == 4) reader.ReadUe();                    // max_long_term_frame_idx_plus1
    }
}

enum class Outcome { Read, CutShort, Unreadable };

[[nodiscard]] Outcome Read(BitReader& reader, const ParameterSets& sets, SliceHeader& h) {
    reader.ReadUe();  // first_mb_in_slice
    const uint32_t sliceTypeCode = reader.ReadUe();
    if (sliceTypeCode > kMaxSliceType) return Outcome::Unreadable;
    const uint32_t sliceType = sliceTypeCode % 5;
    h.pps = sets.Pps(reader.ReadUe());
    if (h.pps == nullptr) return Outcome::Unreadable;
    h.sps = sets.SpsOf(*h.pps);
    if (h.sps == nullptr) return Outcome::Unreadable;
    const SpsFields& sps = *h.sps;
    const PpsFields& pps = *h.pps;
    if (sps.log2MaxFrameNum > 16 || sps.log2MaxPicOrderCntLsb > 16) return Outcome::Unreadable;

    if (sps.separateColourPlane == 1) reader.SkipBits(2);  // colour_plane_id
    h.frameNum = reader.ReadBits(static_cast<int>(sps.log2MaxFrameNum));
    if (sps.frameMbsOnly == 0) {
        h.fieldPic = reader.ReadBits(1) == 1;
        if (h.fieldPic) h.bottomField = reader.ReadBits(1) == 1;
    }
    if (h.idr) reader.ReadUe();  // idr_pic_id
    if (sps.picOrderCntType == 0) {
        h.picOrderCntLsb = reader.ReadBits(static_cast<int>(sps.log2MaxPicOrderCntLsb));
        if (pps.bottomFieldPicOrderInFramePresent == 1 && !h.fieldPic) h.deltaPicOrderCntBottom = reader.ReadSe();
    } else if (sps.picOrderCntType == 1 && sps.deltaPicOrderAlwaysZero == 0) {
        h.deltaPicOrderCnt[0] = reader.ReadSe();
        if (pps.bottomFieldPicOrderInFramePresent == 1 && !h.fieldPic) h.deltaPicOrderCnt[1] = reader.ReadSe();
    }
    // Only a reference picture that is no IDR picture can reset the counting; the fields up to
    // its marking are skipped for it alone.
    if (h.nalRefIdc == 0 || h.idr) return reader.AtEnd() ? Outcome::CutShort : Outcome::Read;

    if (pps.redundantPicCntPresent == 1) reader.ReadUe();
    if (sliceType == kB) reader.SkipBits(1);  // direct_spatial_mv_pred_flag
    uint32_t refIdxL0 = pps.numRefIdxL0DefaultActiveMinus1;
    uint32_t refIdxL1 = pps.numRefIdxL1DefaultActiveMinus1;
    if (sliceType == kP || sliceType == kSP || sliceType == kB) {
        if (reader.ReadBits(1) == 1) {  // num_ref_idx_active_override_flag
            refIdxL0 = reader.ReadUe();
            if (sliceType == kB) refIdxL1 = reader.ReadUe();
        }
    }
    if (refIdxL0 > kMaxRefIdxActiveMinus1 || refIdxL1 > kMaxRefIdxActiveMinus1) return Outcome::Unreadable;
    if (sliceType != kI && sliceType != kSI && !SkipRefPicListModification(reader)) return Outcome::CutShort;
    if (sliceType == kB && !SkipRefPicListModification(reader)) return Outcome::CutShort;
    const bool weighted = (pps.weightedPred == 1 && (sliceType == kP || sliceType == kSP)) ||
                          (pps.weightedBipredIdc == 1 && sliceType == kB);
    if (weighted) {
        reader.ReadUe();                                  // luma_log2_weight_denom
        if (sps.ChromaArrayType() != 0) reader.ReadUe();  // chroma_log2_weight_denom
        if (!SkipPredWeights(reader, refIdxL0, sps.ChromaArrayType())) return Outcome::CutShort;
        if (sliceType == kB && !SkipPredWeights(reader, refIdxL1, sps.ChromaArrayType())) return Outcome::CutShort;
    }
    const std::optional<bool> reset = ReadsResetOperation(reader);
    if (!reset) return reader.AtEnd() ? Outcome::CutShort : Outcome::Unreadable;
    h.resetsPictureOrder = *reset;
    // The slice data, at least, follows a whole header.
    return reader.AtEnd() ? Outcome::CutShort : Outcome::Read;
}

}  // namespace

std::optional<SliceHeader> ParseSliceHeader(const uint8_t* nal, int32_t size, const ParameterSets& sets) {
    if (nal == nullptr || size < 2) return std::nullopt;
    uint8_t rbsp[kLargestWindow];
    for (size_t window : {kFirstWindow, kLargestWindow}) {
        const size_t unescaped = UnescapeRbsp(nal, size, 1, rbsp, window);
        BitReader reader(rbsp, unescaped);
        SliceHeader h;
        h.idr = (nal[0] & 0x1F) == kNalIdrSlice;
        h.nalRefIdc = (nal[0] >> 5) & 3;
        const Outcome outcome = Read(reader, sets, h);
        if (outcome == Outcome::Read) return h;
        // A header cut short by the window, not by the unit, is read again from a larger one.
        if (outcome == Outcome::Unreadable || unescaped < window) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint32_t> ReadSliceType(const uint8_t* nal, int32_t size) {
    uint8_t rbsp[16];  // first_mb_in_slice and slice_type take at most 66 bits
    BitReader reader(rbsp, UnescapeRbsp(nal, size, 1, rbsp, sizeof rbsp));
    reader.ReadUe();  // first_mb_in_slice
    const uint32_t code = reader.ReadUe();
    if (reader.Overread() || code > kMaxSliceType) return std::nullopt;
    return code % 5;
}

}  // namespace vardel
