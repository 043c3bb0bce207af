#include "h264/SequenceParameterSet.h"

#include <cstddef>
#include <optional>

#include "h264/BitReader.h"
#include "h264/Rbsp.h"

namespace vardel {
namespace {

// What H.264 allows (7.4.2.1.1, A.3.1): anything beyond is damage.
constexpr uint32_t kMaxRefFramesInPocCycle = 255;
constexpr uint32_t kMostSpsId = 31;
constexpr uint32_t kMostBitDepthMinus8 = 6;  // 14 bits
constexpr uint32_t kMostLog2Minus4 = 12;     // of MaxFrameNum and MaxPicOrderCntLsb
constexpr uint32_t kMostRefFrames = 16;
// Level 6.2's frame of 139,264 macroblocks, and its longest side, sqrt(8 * that).
constexpr uint64_t kMostMbsInAFrame = 139264;
constexpr uint64_t kMostMbsAcross = 1055;
constexpr uint64_t kMostFramesASecond = 1000;
// The scaling deltas are signed bytes (7.4.2.1.1.1), the chroma sample locations 0 to 5 (E.2.1).
// (The picture order offsets need no check: no se(v) code the bit reader reads lies beyond their
// 32-bit range.)
constexpr int64_t kMostScaleDelta = 127;
constexpr int64_t kLeastScaleDelta = -128;
constexpr uint32_t kMostChromaSampleLocation = 5;

// The most the parse below can read: 753 ue(v) codes (4 plain ones, 3 of the high profiles, 480
// scaling-list entries, 3 + 255 picture-order ones, 2 size codes, 4 crop offsets and 2 chroma
// locations) of at most 65 bits each, plus 186 fixed-size bits: 49,131 bits, 6,142 bytes.
// Unescaping only that much of the frame keeps the call cheap for frames that carry a whole
// picture after their SPS.
constexpr size_t kMaxSpsBytes = 6150;

constexpr uint32_t kExtendedSar = 255;
// Sample aspect ratios by aspect_ratio_idc, 1 to 16 (H.264 table E-1).
constexpr uint16_t kSampleAspectRatios[17][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                                 {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                                 {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

// The profiles whose SPS carries chroma_format_idc, the bit depths and the scaling matrices.
bool HasChromaFields(uint32_t profileIdc) {
    switch (profileIdc) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// False when a delta_scale lies beyond a signed byte: the list's bits are not what they claim.
[[nodiscard]] bool SkipScalingList(BitReader& reader, int entries) {
    uint32_t scale = 8;
    for (int j = 0; j < entries; ++j) {
        const int64_t delta = reader.ReadSe();
        if (delta < kLeastScaleDelta || delta > kMostScaleDelta) return false;
        // The running scale is kept modulo 256, as H.264 keeps it.
        scale = static_cast<uint32_t>((static_cast<int64_t>(scale) + delta + 256) & 0xFF);
        if (scale == 0) return true;
    }
    return true;
}

// Units in which the cropping window is counted, from chroma_format_idc and frame_mbs_only_flag.
struct CropUnits {
    uint32_t x;
    uint32_t y;
};

CropUnits CropUnitsFor(uint32_t chromaArrayType, uint32_t frameMbsOnly) {
    const uint32_t fieldFactor = 2 - frameMbsOnly;
    switch (chromaArrayType) {
        case 0:
            return {1, fieldFactor};  // monochrome, or colour planes coded apart
        case 2:
            return {2, 1 * fieldFactor};  // 4:2:2
        case 3:
            return {1, 1 * fieldFactor};  // 4:4:4
        default:
            return {2, 2 * fieldFactor};  // 4:2:0, and values H.264 does not define
    }
}

// The video usability information up to the timing, which is all the MP4 needs of it. False
// when a field holds what H.264 does not allow: the bits behind it cannot be trusted. What
// follows the timing is not read: encoders that cut it short are known, and it changes nothing
// the MP4 states.
[[nodiscard]] bool ReadVui(BitReader& reader, SpsFields& format) {
    if (reader.ReadBits(1) == 1) {  // aspect_ratio_info_present_flag
        const uint32_t idc = reader.ReadBits(8);
        if (idc == kExtendedSar) {
            format.sarWidth = reader.ReadBits(16);
            format.sarHeight = reader.ReadBits(16);
        } else if (idc < 17) {
            format.sarWidth = kSampleAspectRatios[idc][0];
            format.sarHeight = kSampleAspectRatios[idc][1];
        }
    }
    if (reader.ReadBits(1) == 1) reader.SkipBits(1);       // overscan info
    if (reader.ReadBits(1) == 1) {                         // video_signal_type_present_flag
        reader.SkipBits(4);                                // video_format, video_full_range_flag
        if (reader.ReadBits(1) == 1) reader.SkipBits(24);  // colour description
    }
    if (reader.ReadBits(1) == 1) {  // chroma_loc_info_present_flag
        const uint32_t top = reader.ReadUe();
        const uint32_t bottom = reader.ReadUe();
        if (top > kMostChromaSampleLocation || bottom > kMostChromaSampleLocation) return false;
    }
    if (reader.ReadBits(1) == 1) {  // timing_info_present_flag
        format.numUnitsInTick = reader.ReadBits(32);
        format.timeScale = reader.ReadBits(32);
    }
    return true;
}

// What the MP4 needs of the VUI, taken only when it reads whole: a VUI cut short or damaged, or a timing
// H.264 does not allow (a zero tick or time scale) or no camera has (over a thousand frames a
// second), says nothing.
void TakeVui(BitReader& reader, SpsFields& format) {
    SpsFields vui;
    if (!ReadVui(reader, vui) || reader.Overread()) return;
    format.sarWidth = vui.sarWidth;
    format.sarHeight = vui.sarHeight;
    const uint64_t ticksPerFrame = uint64_t{2} * vui.numUnitsInTick;
    if (vui.numUnitsInTick > 0 && vui.timeScale > 0 && vui.timeScale <= ticksPerFrame * kMostFramesASecond) {
        format.numUnitsInTick = vui.numUnitsInTick;
        format.timeScale = vui.timeScale;
    }
}

// The SPS whose syntax starts at `bytes[from]`, `length` bytes in all; nothing when its syntax is
// cut short or holds what H.264 does not allow (7.4.2.1.1), as damage does.
std::optional<SpsFields> ParseFrom(const uint8_t* bytes, int32_t length, int32_t from) {
    uint8_t rbsp[kMaxSpsBytes];
    const size_t size = length > from ? UnescapeRbsp(bytes, length, from, rbsp, sizeof rbsp) : 0;
    BitReader reader(rbsp, size);
    SpsFields format;

    format.profileIdc = reader.ReadBits(8);
    reader.SkipBits(16);  // constraint flags and level_idc
    format.spsId = reader.ReadUe();
    if (format.spsId > kMostSpsId) return std::nullopt;
    if (HasChromaFields(format.profileIdc)) {
        format.chromaFormatIdc = reader.ReadUe();
        if (format.chromaFormatIdc > 3) return std::nullopt;
        if (format.chromaFormatIdc == 3) format.separateColourPlane = reader.ReadBits(1);
        format.bitDepthLumaMinus8 = reader.ReadUe();
        format.bitDepthChromaMinus8 = reader.ReadUe();
        if (format.bitDepthLumaMinus8 > kMostBitDepthMinus8 || format.bitDepthChromaMinus8 > kMostBitDepthMinus8) {
            return std::nullopt;
        }
        reader.SkipBits(1);             // qpprime_y_zero_transform_bypass_flag
        if (reader.ReadBits(1) == 1) {  // seq_scaling_matrix_present_flag
            const int lists = format.chromaFormatIdc != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (reader.ReadBits(1) == 1 && !SkipScalingList(reader, i < 6 ? 16 : 64)) return std::nullopt;
            }
        }
    }
    const uint32_t log2MaxFrameNumMinus4 = reader.ReadUe();
    if (log2MaxFrameNumMinus4 > kMostLog2Minus4) return std::nullopt;
    format.log2MaxFrameNum = log2MaxFrameNumMinus4 + 4;
    format.picOrderCntType = reader.ReadUe();
    if (format.picOrderCntType > 2) return std::nullopt;
    if (format.picOrderCntType == 0) {
        const uint32_t log2MaxLsbMinus4 = reader.ReadUe();
        if (log2MaxLsbMinus4 > kMostLog2Minus4) return std::nullopt;
        format.log2MaxPicOrderCntLsb = log2MaxLsbMinus4 + 4;
    } else if (format.picOrderCntType == 1) {
        format.deltaPicOrderAlwaysZero = reader.ReadBits(1);
        format.offsetForNonRefPic = reader.ReadSe();
        format.offsetForTopToBottomField = reader.ReadSe();
        const uint32_t cycle = reader.ReadUe();
        if (cycle > kMaxRefFramesInPocCycle) return std::nullopt;
        for (uint32_t i = 0; i < cycle; ++i) format.offsetsForRefFrame.push_back(reader.ReadSe());
    }
    if (reader.ReadUe() > kMostRefFrames) return std::nullopt;  // max_num_ref_frames
    reader.SkipBits(1);                                         // gaps_in_frame_num_value_allowed_flag
    const uint64_t widthInMbs = uint64_t{reader.ReadUe()} + 1;
    const uint64_t heightInMapUnits = uint64_t{reader.ReadUe()} + 1;
    format.frameMbsOnly = reader.ReadBits(1);
    if (format.frameMbsOnly == 0) reader.SkipBits(1);  // mb_adaptive_frame_field_flag
    reader.SkipBits(1);                                // direct_8x8_inference_flag

    // A field-coded stream counts its map units in field pairs: the frame is twice as high.
    const uint64_t heightInMbs = heightInMapUnits * (2 - format.frameMbsOnly);
    if (widthInMbs > kMostMbsAcross || heightInMbs > kMostMbsAcross || widthInMbs * heightInMbs > kMostMbsInAFrame) {
        return std::nullopt;
    }
    uint64_t width = 16 * widthInMbs;
    uint64_t height = 16 * heightInMbs;
    if (reader.ReadBits(1) == 1) {  // frame_cropping_flag
        const CropUnits unit = CropUnitsFor(format.ChromaArrayType(), format.frameMbsOnly);
        const uint64_t across = uint64_t{unit.x} * reader.ReadUe() + uint64_t{unit.x} * reader.ReadUe();
        const uint64_t down = uint64_t{unit.y} * reader.ReadUe() + uint64_t{unit.y} * reader.ReadUe();
        // The window must keep at least one sample each way.
        if (across >= width || down >= height) return std::nullopt;
        width -= across;
        height -= down;
    }
    format.size.width = static_cast<int32_t>(width);
    format.size.height = static_cast<int32_t>(height);
    const bool hasVui = reader.ReadBits(1) == 1;  // vui_parameters_present_flag
    if (reader.Overread()) return std::nullopt;
    if (hasVui) TakeVui(reader, format);
    return format;
}

}  // namespace

std::optional<SpsFields> ParseSequenceParameterSet(const uint8_t* header, int32_t size) {
    return ParseFrom(header, size, 1);
}

}  // namespace vardel
