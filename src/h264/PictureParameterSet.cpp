#include "h264/PictureParameterSet.h"

#include "h264/BitReader.h"
#include "h264/Rbsp.h"

namespace vardel {
namespace {

constexpr uint32_t kMaxPpsId = 255;
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxSliceGroupsMinus1 = 7;
// Enough for every field read below but the slice-group map of type 6, which can need more:
// such a set (only flexible macroblock ordering writes one) counts as unreadable.
constexpr size_t kMaxPpsBytes = 1024;

uint32_t CeilLog2(uint32_t value) {
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < value) ++bits;
    return bits;
}

// Skips the slice-group map; false when it runs past the data.
[[nodiscard]] bool SkipSliceGroups(BitReader& reader, uint32_t groupsMinus1) {
    const uint32_t mapType = reader.ReadUe();
    if (mapType == 0) {
        for (uint32_t i = 0; i <= groupsMinus1; ++i) reader.ReadUe();  // run_length_minus1
    } else if (mapType == 2) {
        for (uint32_t i = 0; i < groupsMinus1; ++i) {
            reader.ReadUe();  // top_left
            reader.ReadUe();  // bottom_right
        }
    } else if (mapType >= 3 && mapType <= 5) {
        reader.SkipBits(1);  // slice_group_change_direction_flag
        reader.ReadUe();     // slice_group_change_rate_minus1
    } else if (mapType == 6) {
        const uint64_t units = uint64_t{reader.ReadUe()} + 1;
        const uint64_t bits = units * CeilLog2(groupsMinus1 + 1);
        if (bits > 8 * kMaxPpsBytes) return false;
        if (bits > 0) reader.SkipBits(static_cast<int>(bits));
    }
    return !reader.AtEnd();
}

}  // namespace

std::optional<PpsFields> ParsePictureParameterSet(const uint8_t* nal, int32_t size) {
    uint8_t rbsp[kMaxPpsBytes];
    const size_t unescaped = size > 1 ? UnescapeRbsp(nal, size, 1, rbsp, sizeof rbsp) : 0;
    BitReader reader(rbsp, unescaped);
    PpsFields pps;
    pps.ppsId = reader.ReadUe();
    pps.spsId = reader.ReadUe();
    if (pps.ppsId > kMaxPpsId || pps.spsId > kMaxSpsId) return std::nullopt;
    reader.SkipBits(1);  // entropy_coding_mode_flag
    pps.bottomFieldPicOrderInFramePresent = reader.ReadBits(1);
    const uint32_t groupsMinus1 = reader.ReadUe();
    if (groupsMinus1 > kMaxSliceGroupsMinus1) return std::nullopt;
    if (groupsMinus1 > 0 && !SkipSliceGroups(reader, groupsMinus1)) return std::nullopt;
    pps.numRefIdxL0DefaultActiveMinus1 = reader.ReadUe();
    pps.numRefIdxL1DefaultActiveMinus1 = reader.ReadUe();
    pps.weightedPred = reader.ReadBits(1);
    pps.weightedBipredIdc = reader.ReadBits(2);
    reader.ReadUe();     // pic_init_qp_minus26, se(v)
    reader.ReadUe();     // pic_init_qs_minus26, se(v)
    reader.ReadUe();     // chroma_qp_index_offset, se(v)
    reader.SkipBits(2);  // deblocking_filter_control_present_flag, constrained_intra_pred_flag
    pps.redundantPicCntPresent = reader.ReadBits(1);
    // The stop bit at least must follow: a unit that ends here was cut short.
    if (reader.AtEnd()) return std::nullopt;
    return pps;
}

}  // namespace vardel
