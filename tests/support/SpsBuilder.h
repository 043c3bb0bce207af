// Composes sequence parameter sets field by field, in the order and under the conditions of the
// H.264 seq_parameter_set_data() and vui_parameters() syntax (7.3.2.1.1, E.1.1), for parser and
// muxer tests. Written from the syntax, never from the parser under test.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/BitWriter.h"

namespace vardel::testing {

// Inserts emulation-prevention bytes, as an encoder does between RBSP and NAL unit.
inline std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// A NAL unit with its start code: 00 00 00 01, the header byte, the escaped RBSP.
inline std::vector<uint8_t> NalWithStartCode(uint8_t header, const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> nal = {0, 0, 0, 1, header};
    const std::vector<uint8_t> escaped = Escape(rbsp);
    nal.insert(nal.end(), escaped.begin(), escaped.end());
    return nal;
}

// A frame that starts with the SPS: start code, header byte 0x67, the escaped RBSP.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& rbsp) { return NalWithStartCode(0x67, rbsp); }

// The profiles whose SPS carries chroma_format_idc, the bit depths and the scaling matrices.
inline bool ProfileHasChromaFields(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
        if (profile == p) return true;
    }
    return false;
}

// The fields a test varies; the rest take the values of a plain baseline stream (704 x 576).
struct Sps {
    uint32_t profile = 66;
    uint32_t spsId = 0;
    uint32_t chromaFormatIdc = 1;
    uint32_t separateColourPlane = 0;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
    // seq_scaling_matrix_present_flag, then per list (8, or 12 for 4:4:4) either nothing (its
    // flag 0) or the delta_scale values coded for it. Lists past the end of the vector are absent.
    bool scalingMatrixPresent = false;
    std::vector<std::optional<std::vector<int>>> scalingLists;
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t pocType = 2;
    uint32_t log2MaxPocLsbMinus4 = 2;
    uint32_t deltaPicOrderAlwaysZero = 0;
    int64_t offsetForNonRefPic = -1;
    int64_t offsetForTopToBottomField = 0;
    std::vector<int64_t> pocCycle;  // offset_for_ref_frame values for type 1
    uint32_t maxNumRefFrames = 1;
    uint32_t widthMbsMinus1 = 43;
    uint32_t heightMapUnitsMinus1 = 35;
    uint32_t frameMbsOnly = 1;
    bool crop = false;
    uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    // Video usability information: written when any of it is set.
    std::optional<uint32_t> aspectRatioIdc;  // 255: sarWidth:sarHeight follow
    uint32_t sarWidth = 0, sarHeight = 0;
    bool videoSignalWithColour = false;  // video signal type and colour description
    // chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field
    std::optional<std::pair<uint32_t, uint32_t>> chromaLocation;
    std::optional<std::pair<uint32_t, uint32_t>> timing;  // num_units_in_tick, time_scale

    std::vector<uint8_t> Rbsp() const {
        BitWriter w;
        w.U(8, profile).U(8, 0).U(8, 40).Ue(spsId);
        if (ProfileHasChromaFields(profile)) {
            w.Ue(chromaFormatIdc);
            if (chromaFormatIdc == 3) w.U(1, separateColourPlane);
            w.Ue(bitDepthLumaMinus8).Ue(bitDepthChromaMinus8).U(1, 0);
            w.U(1, scalingMatrixPresent ? 1 : 0);
            if (scalingMatrixPresent) {
                const size_t lists = chromaFormatIdc != 3 ? 8 : 12;
                for (size_t i = 0; i < lists; ++i) {
                    const bool present = i < scalingLists.size() && scalingLists[i].has_value();
                    w.U(1, present ? 1 : 0);
                    if (present) {
                        for (int delta : *scalingLists[i]) w.Se(delta);
                    }
                }
            }
        }
        w.Ue(log2MaxFrameNumMinus4).Ue(pocType);
        if (pocType == 0) w.Ue(log2MaxPocLsbMinus4);
        if (pocType == 1) {
            w.U(1, deltaPicOrderAlwaysZero).Se(offsetForNonRefPic).Se(offsetForTopToBottomField).Ue(pocCycle.size());
            for (int64_t offset : pocCycle) w.Se(offset);
        }
        w.Ue(maxNumRefFrames).U(1, 0).Ue(widthMbsMinus1).Ue(heightMapUnitsMinus1).U(1, frameMbsOnly);
        if (frameMbsOnly == 0) w.U(1, 1);
        w.U(1, 1).U(1, crop ? 1 : 0);
        if (crop) w.Ue(cropLeft).Ue(cropRight).Ue(cropTop).Ue(cropBottom);
        const bool vui = aspectRatioIdc || videoSignalWithColour || chromaLocation.has_value() || timing.has_value();
        w.U(1, vui ? 1 : 0);
        if (vui) WriteVui(w);
        return w.Finish();
    }

    // The SPS NAL unit with its start code: 00 00 00 01 67 ...
    std::vector<uint8_t> Nal() const { return Frame(Rbsp()); }

    static Sps OfSize(uint32_t width, uint32_t height) {
        Sps s;
        s.widthMbsMinus1 = (width + 15) / 16 - 1;
        s.heightMapUnitsMinus1 = (height + 15) / 16 - 1;
        s.crop = width % 16 != 0 || height % 16 != 0;
        s.cropRight = ((s.widthMbsMinus1 + 1) * 16 - width) / 2;
        s.cropBottom = ((s.heightMapUnitsMinus1 + 1) * 16 - height) / 2;
        return s;
    }

private:
    void WriteVui(BitWriter& w) const {
        w.U(1, aspectRatioIdc ? 1 : 0);
        if (aspectRatioIdc) {
            w.U(8, *aspectRatioIdc);
            if (*aspectRatioIdc == 255) w.U(16, sarWidth).U(16, sarHeight);
        }
        w.U(1, 0);  // overscan_info_present_flag
        w.U(1, videoSignalWithColour ? 1 : 0);
        if (videoSignalWithColour) w.U(3, 5).U(1, 0).U(1, 1).U(8, 1).U(8, 1).U(8, 1);
        w.U(1, chromaLocation ? 1 : 0);
        if (chromaLocation) w.Ue(chromaLocation->first).Ue(chromaLocation->second);
        w.U(1, timing ? 1 : 0);
        if (timing) w.U(32, timing->first).U(32, timing->second).U(1, 1);
        w.U(1, 0).U(1, 0);  // no HRD parameters, so no low_delay_hrd_flag either
        w.U(1, 0).U(1, 0);  // pic_struct_present_flag, bitstream_restriction_flag
    }
};

}  // namespace vardel::testing
