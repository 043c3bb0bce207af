// Composes sequence parameter sets field by field, for parser and muxer tests.
#pragma once

#include <cstdint>
#include <functional>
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

// A frame that starts with the SPS: start code, header byte 0x67, the escaped RBSP.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x67};
    const std::vector<uint8_t> escaped = Escape(rbsp);
    frame.insert(frame.end(), escaped.begin(), escaped.end());
    return frame;
}

// The fields a test varies; the rest take the values of a plain baseline stream (704 x 576).
struct Sps {
    uint32_t profile = 66;
    uint32_t chromaFormatIdc = 1;
    uint32_t separateColourPlane = 0;
    std::function<void(BitWriter&)> scalingMatrix;  // high profiles: writes flag and lists
    uint32_t pocType = 2;
    std::vector<int> pocCycle;  // offset_for_ref_frame values for type 1
    uint32_t widthMbsMinus1 = 43;
    uint32_t heightMapUnitsMinus1 = 35;
    uint32_t frameMbsOnly = 1;
    bool crop = false;
    uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;

    std::vector<uint8_t> Rbsp() const {
        BitWriter w;
        w.U(8, profile).U(8, 0).U(8, 40).Ue(0);
        if (profile >= 100) {
            w.Ue(chromaFormatIdc);
            if (chromaFormatIdc == 3) w.U(1, separateColourPlane);
            w.Ue(0).Ue(0).U(1, 0);
            if (scalingMatrix) scalingMatrix(w); else w.U(1, 0);
        }
        w.Ue(0).Ue(pocType);
        if (pocType == 0) w.Ue(2);
        if (pocType == 1) {
            w.U(1, 0).Se(-1).Se(0).Ue(pocCycle.size());
            for (int offset : pocCycle) w.Se(offset);
        }
        w.Ue(1).U(1, 0).Ue(widthMbsMinus1).Ue(heightMapUnitsMinus1).U(1, frameMbsOnly);
        if (frameMbsOnly == 0) w.U(1, 1);
        w.U(1, 1).U(1, crop ? 1 : 0);
        if (crop) w.Ue(cropLeft).Ue(cropRight).Ue(cropTop).Ue(cropBottom);
        w.U(1, 0);  // no VUI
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
};

}  // namespace vardel::testing
