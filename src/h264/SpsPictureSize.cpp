#include "h264/SpsPictureSize.h"

#include <cstddef>

#include "h264/BitReader.h"

namespace vardel {
namespace {

// H.264 allows at most 255 offset_for_ref_frame codes; a larger count is garbage, and passing
// 2^32 codes would only burn time.
constexpr uint32_t kMaxRefFramesInPocCycle = 255;

// The most the parse below can read: 495 ue(v) codes (4 plain ones, 3 of the high profiles, 224
// scaling-list entries, 3 + 255 picture-order ones, 2 size codes and 4 crop offsets) of at most
// 65 bits each, plus 41 single bits: 32,216 bits, 4,027 bytes. Unescaping only that much of the
// frame keeps the call cheap for frames that carry a whole picture after their SPS.
constexpr size_t kMaxSpsBytes = 4100;

// Removes the emulation-prevention bytes from frame[5..length), stopping once `capacity` bytes
// are produced. A 00 00 03 counts only when at least one more byte of the frame follows it.
size_t Unescape(const uint8_t* frame, int32_t length, uint8_t* out, size_t capacity) {
    size_t produced = 0;
    int64_t i = 5;
    while (i < length && produced < capacity) {
        if (i + 3 < length && frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 3) {
            out[produced++] = 0;
            if (produced < capacity) out[produced++] = 0;
            i += 3;
        } else {
            out[produced++] = frame[i++];
        }
    }
    return produced;
}

void SkipScalingList(BitReader& reader, int entries) {
    uint32_t scale = 8;
    for (int j = 0; j < entries; ++j) {
        const uint64_t k = reader.ReadUe();
        // se(v) from the code number: odd codes are positive, even ones negative; only the value
        // modulo 256 matters for the 8-bit running scale.
        const uint64_t delta = (k & 1) != 0 ? (k + 1) / 2 : uint64_t{0} - k / 2;
        scale = static_cast<uint32_t>((scale + delta) & 0xFF);
        if (scale == 0) return;
    }
}

// Units in which the cropping window is counted, from chroma_format_idc and frame_mbs_only_flag.
struct CropUnits {
    uint32_t x;
    uint32_t y;
};

CropUnits CropUnitsFor(uint32_t chromaArrayType, uint32_t frameMbsOnly) {
    const uint32_t fieldFactor = 2 - frameMbsOnly;
    switch (chromaArrayType) {
        case 0: return {1, fieldFactor};      // monochrome, or colour planes coded apart
        case 2: return {2, 1 * fieldFactor};  // 4:2:2
        case 3: return {1, 1 * fieldFactor};  // 4:4:4
        default: return {2, 2 * fieldFactor}; // 4:2:0, and values H.264 does not define
    }
}

}  // namespace

SpsFormat ParseSpsFormat(const uint8_t* frame, int32_t length) {
    uint8_t rbsp[kMaxSpsBytes];
    const size_t size = length > 5 ? Unescape(frame, length, rbsp, sizeof rbsp) : 0;
    BitReader reader(rbsp, size);
    SpsFormat format;

    const uint32_t profileIdc = reader.ReadBits(8);
    reader.SkipBits(16);  // constraint flags and level_idc
    reader.ReadUe();      // seq_parameter_set_id
    uint32_t separateColourPlane = 0;
    if (profileIdc >= 100) {
        format.chromaFormatIdc = reader.ReadUe();
        if (format.chromaFormatIdc == 3) separateColourPlane = reader.ReadBits(1);
        format.bitDepthLumaMinus8 = reader.ReadUe();
        format.bitDepthChromaMinus8 = reader.ReadUe();
        reader.SkipBits(1);  // qpprime_y_zero_transform_bypass_flag
        if (reader.ReadBits(1) == 1) {  // seq_scaling_matrix_present_flag
            for (int i = 0; i < 8; ++i) {
                if (reader.ReadBits(1) == 1) SkipScalingList(reader, i < 6 ? 16 : 64);
            }
        }
    }
    reader.ReadUe();  // log2_max_frame_num_minus4
    const uint32_t pocType = reader.ReadUe();
    if (pocType == 0) {
        reader.ReadUe();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        reader.SkipBits(1);  // delta_pic_order_always_zero_flag
        reader.ReadUe();     // offset_for_non_ref_pic, se(v): same bits as ue(v)
        reader.ReadUe();     // offset_for_top_to_bottom_field
        const uint32_t cycle = reader.ReadUe();
        for (uint32_t i = 0; i < cycle && i < kMaxRefFramesInPocCycle; ++i) reader.ReadUe();
    }
    reader.ReadUe();     // max_num_ref_frames
    reader.SkipBits(1);  // gaps_in_frame_num_value_allowed_flag
    const uint32_t widthInMbs = reader.ReadUe() + 1;
    const uint32_t heightInMapUnits = reader.ReadUe() + 1;
    const uint32_t frameMbsOnly = reader.ReadBits(1);
    if (frameMbsOnly == 0) reader.SkipBits(1);  // mb_adaptive_frame_field_flag
    reader.SkipBits(1);                          // direct_8x8_inference_flag

    // A field-coded stream counts its map units in field pairs: the frame is twice as high.
    uint32_t width = 16 * widthInMbs;
    uint32_t height = 16 * heightInMapUnits * (2 - frameMbsOnly);
    if (reader.ReadBits(1) == 1) {  // frame_cropping_flag
        const CropUnits unit =
            CropUnitsFor(separateColourPlane == 1 ? 0 : format.chromaFormatIdc, frameMbsOnly);
        const uint32_t left = reader.ReadUe();
        const uint32_t right = reader.ReadUe();
        const uint32_t top = reader.ReadUe();
        const uint32_t bottom = reader.ReadUe();
        width -= unit.x * left + unit.x * right;
        height -= unit.y * top + unit.y * bottom;
    }
    format.size.width = static_cast<int32_t>(width);
    format.size.height = static_cast<int32_t>(height);
    return format;
}

bool ParseSpsPictureSize(const uint8_t* frame, int32_t length, PictureSize& size) {
    size = ParseSpsFormat(frame, length).size;
    return true;
}

}  // namespace vardel
