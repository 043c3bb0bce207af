#include "support/AnnexB.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vardel::testing {
namespace {

struct Nal {
    size_t begin;  // header byte
    size_t end;
};

// NAL units between start codes of either length; trailing zeros belong to no unit.
std::vector<Nal> FindNals(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<Nal> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0) --end;  // the zero of a four-byte code
        nals.push_back({starts[k], end});
    }
    return nals;
}

bool IsSlice(int type) { return type == 1 || type == 5; }

}  // namespace

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream) {
    std::vector<AccessUnit> units;
    AccessUnit current;
    bool currentHasSlice = false;
    for (const Nal& nal : FindNals(stream)) {
        if (nal.begin >= nal.end) continue;
        const int type = stream[nal.begin] & 0x1F;
        // first_mb_in_slice is the first ue(v) of the slice header: 0 codes as a single 1 bit.
        const bool firstSliceOfPicture =
            IsSlice(type) && nal.begin + 1 < nal.end && (stream[nal.begin + 1] & 0x80) != 0;
        const bool startsUnit = type == 9 || type == 7 || type == 8 || type == 6 || firstSliceOfPicture;
        if (startsUnit && currentHasSlice) {
            units.push_back(std::move(current));
            current = AccessUnit{};
            currentHasSlice = false;
        }
        current.bytes.insert(current.bytes.end(), {0, 0, 0, 1});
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
    std::vector<uint8_t> sample = accessUnit;
    std::vector<size_t> starts;  // of 00 00 00 01 with a unit's header byte behind it
    for (size_t i = 0; i + 4 < sample.size(); ++i) {
        if (sample[i] == 0 && sample[i + 1] == 0 && sample[i + 2] == 0 && sample[i + 3] == 1) {
            starts.push_back(i);
            i += 3;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : sample.size();
        const size_t size = end - starts[k] - 4;
        for (int b = 0; b < 4; ++b) sample[starts[k] + b] = static_cast<uint8_t>(size >> (24 - 8 * b));
    }
    return sample;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<size_t> SpsOffsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 5 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1 && bytes[i + 4] == 0x67) {
            offsets.push_back(i);
        }
    }
    return offsets;
}

}  // namespace vardel::testing
