// The NAL scan against a plain byte-by-byte search for 00 00 01: the vectorised scans must find
// the same units, with every unit inside the frame, and must miss none.
#include <limits>

#include "fuzz/FuzzTargets.h"
#include "h264/NalUnit.h"

namespace vardel::fuzz {
namespace {

// The first start code at or after `from` with at least one byte behind it, or -1.
int64_t PlainFind(const uint8_t* data, int64_t length, int64_t from) {
    for (int64_t p = from; p + 3 < length; ++p) {
        if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1) return p;
    }
    return -1;
}

}  // namespace

int NalScan(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
    const auto length = static_cast<int32_t>(size);
    int32_t offset = 0;
    NalUnit nal;
    while (const int32_t advance = FindNalUnit(data, length, offset, nal)) {
        const int64_t code = PlainFind(data, length, offset);
        Check(code >= 0, "a unit where the plain search finds no start code");
        const int64_t header = code + 3;
        const int64_t next = PlainFind(data, length, header);
        int64_t end = next < 0 ? length : next;
        // The zero bytes in front of a start code belong to no unit.
        while (next >= 0 && end > header && data[end - 1] == 0) --end;
        Check(nal.header == data + header, "unit header at the wrong place");
        Check(nal.size == end - header, "unit size differs from the plain search");
        Check(nal.type == (data[header] & 0x1F), "unit type is not the header's");
        Check(nal.startCode >= data + offset && nal.startCode <= data + code, "start code outside the unit's reach");
        Check(advance == end - offset && advance >= 3, "advance does not reach the next start code");
        offset += advance;
    }
    Check(PlainFind(data, length, offset) < 0, "the scan missed a start code");
    return 0;
}

}  // namespace vardel::fuzz
