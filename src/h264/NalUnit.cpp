#include "h264/NalUnit.h"

#include <cstring>

namespace vardel {
namespace {

// Offset of the first 00 00 00 01 at or after `from` that has at least one byte after it, or -1.
// memchr finds candidate 01 bytes at memory speed; most frame bytes are never looked at twice.
int64_t FindStartCode(const uint8_t* data, int64_t length, int64_t from) {
    // The 01 of a start code at p sits at p + 3, and p + 4 must stay below length.
    int64_t pos = from + 3;
    while (pos + 1 < length) {
        const void* hit = std::memchr(data + pos, 0x01, static_cast<size_t>(length - 1 - pos));
        if (hit == nullptr) return -1;
        const int64_t one = static_cast<const uint8_t*>(hit) - data;
        if (data[one - 1] == 0 && data[one - 2] == 0 && data[one - 3] == 0) return one - 3;
        pos = one + 1;
    }
    return -1;
}

}  // namespace

int32_t FindNalUnit(const uint8_t* data, int32_t length, int32_t start, NalUnit& out) {
    if (data == nullptr || start < 0 || start >= length) return 0;
    const int64_t code = FindStartCode(data, length, start);
    if (code < 0) return 0;
    const int64_t header = code + 4;
    // The search for the next start code begins at the header byte itself, so two start codes in a
    // row give a unit of size 0.
    const int64_t next = FindStartCode(data, length, header);
    const int64_t end = next < 0 ? length : next;
    out.type = data[header] & 0x1F;
    out.size = static_cast<int32_t>(end - header);
    out.header = data + header;
    return static_cast<int32_t>(end - start);
}

}  // namespace vardel
