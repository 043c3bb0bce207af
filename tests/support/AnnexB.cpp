/*
 * Cuts H.264 byte streams into NAL units at their start codes and joins the units again in other
 * framings. FindNals does the cutting and returns offsets into the caller's bytes;
 * SplitAccessUnits groups these units by picture, while LengthPrefixed swaps their start codes for
 * sizes. The two differ at the end of the input: the first drops zero bytes behind the last unit,
 * the second keeps them as part of it. The file helpers throw when a file cannot be opened.
 */
#include "support/AnnexB.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vardel::testing {
namespace {

struct Nal {
    size_t code;   // where its start code begins, the zero bytes in front of it included
    size_t begin;  // header byte
    size_t end;
};

// Where each 00 00 01 with at least one byte behind it stands.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s) {
    std::vector<size_t> codes;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            codes.push_back(i);
            i += 2;
        }
    }
    return codes;
}

// NAL units between start codes of either length (H.264 Annex B): zero bytes in front of a start
// code belong to no unit; the last unit runs to the end, or, with `trimEnd`, to its last byte
// that is not zero.
std::vector<Nal> FindNals(const std::vector<uint8_t>& s, bool trimEnd) {
    const std::vector<size_t> codes = StartCodes(s);
    std::vector<Nal> nals;
    for (size_t k = 0; k < codes.size(); ++k) {
        const size_t begin = codes[k] + 3;
        // The walk back stops at the end of the unit before, which has already lost its trailing
        // zeros, so those zeros count as part of this start code. In 00 00 00 01 67 AA 00 00 00 01
        // 68 the codes are found at 1 and 7; the first unit is [4, 6) and the second code moves
        // back from 7 to 6.
        size_t code = codes[k];
        while (code > (k == 0 ? 0 : nals.back().end) && s[code - 1] == 0) --code;
        size_t end = k + 1 < codes.size() ? codes[k + 1] : s.size();
        if (k + 1 < codes.size() || trimEnd) {
            while (end > begin && s[end - 1] == 0) --end;
        }
        nals.push_back({code, begin, end});
    }
    return nals;
}

bool IsSlice(int type) { return type == 1 || type == 5; }

}  // namespace

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream, StartCodeForm form) {
    std::vector<AccessUnit> units;
    AccessUnit current;
    bool currentHasSlice = false;
    for (const Nal& nal : FindNals(stream, true)) {
        if (nal.begin >= nal.end) continue;
        const int type = stream[nal.begin] & 0x1F;
        // first_mb_in_slice is the first ue(v) of the slice header: 0 codes as a single 1 bit.
        const bool firstSliceOfPicture =
            IsSlice(type) && nal.begin + 1 < nal.end && (stream[nal.begin + 1] & 0x80) != 0;
        // Delimiters, parameter sets and SEI stand in front of a picture's slices, so they cut
        // only once the current unit holds a slice: SPS, PPS, IDR, P is cut once, before P. A
        // further slice of the same picture has its top bit clear and stays.
        const bool startsUnit = type == 9 || type == 7 || type == 8 || type == 6 || firstSliceOfPicture;
        if (startsUnit && currentHasSlice) {
            units.push_back(std::move(current));
            current = AccessUnit{};
            currentHasSlice = false;
        }
        if (form == StartCodeForm::FourBytes) {
            current.bytes.insert(current.bytes.end(), {0, 0, 0, 1});
        } else {
            current.bytes.insert(current.bytes.end(), stream.begin() + static_cast<long>(nal.code),
                                 stream.begin() + static_cast<long>(nal.begin));
        }
        current.bytes.insert(current.bytes.end(), stream.begin() + static_cast<long>(nal.begin),
                             stream.begin() + static_cast<long>(nal.end));
        if (type == 5) current.isIdr = true;
        if (type == 7) current.hasSps = true;
        if (IsSlice(type)) currentHasSlice = true;
    }
    if (!current.bytes.empty()) units.push_back(std::move(current));
    return units;
}

std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& accessUnit) {
    const std::vector<Nal> nals = FindNals(accessUnit, false);
    if (nals.empty()) return accessUnit;
    std::vector<uint8_t> sample(accessUnit.begin(), accessUnit.begin() + static_cast<long>(nals.front().code));
    for (const Nal& nal : nals) {
        const size_t size = nal.end - nal.begin;
        // Big-endian: a unit of 300 bytes (0x12C) gets 00 00 01 2C.
        for (int b = 0; b < 4; ++b) sample.push_back(static_cast<uint8_t>(size >> (24 - 8 * b)));
        sample.insert(sample.end(), accessUnit.begin() + static_cast<long>(nal.begin),
                      accessUnit.begin() + static_cast<long>(nal.end));
    }
    return sample;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // The braces still pick the range constructor, since stream iterators do not convert to
    // uint8_t.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends here, because writing to a failed stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<size_t> SpsOffsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 5 < bytes.size(); ++i) {
        // 0x67 is type 7 with nal_ref_idc 3; an SPS with another nal_ref_idc, or without the third
        // zero, is not listed.
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1 && bytes[i + 4] == 0x67) {
            offsets.push_back(i);
        }
    }
    return offsets;
}

}  // namespace vardel::testing
