#include "h264/NalUnit.h"

#include "base/ResultForms.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vardel {
namespace {

// The offset of the first 00 00 01 at or after `from` that has at least one byte after it, or -1.
// Coded video holds two zero bytes in a row only at start codes and emulation-prevention bytes,
// a few times per kilobyte at most: the scans look for such pairs many positions at a time and
// test the rest of the start code only there. The scan is most of the cost of a conversion,
// hence a wider version for processors that have it.
bool IsStartCodeAt(const uint8_t* data, int64_t length, int64_t q) { return q + 3 < length && data[q + 2] == 1; }

int64_t FindStartCodeBytewise(const uint8_t* data, int64_t length, int64_t p) {
    for (; p + 3 < length; ++p) {
        if (data[p + 2] == 1 && data[p] == 0 && data[p + 1] == 0) return p;
    }
    return -1;
}

#if defined(__x86_64__)
int64_t FindStartCodeSse2(const uint8_t* data, int64_t length, int64_t p) {
    const __m128i zero = _mm_setzero_si128();
    while (p + 17 <= length) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 1));
        auto pairs = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero))));
        for (; pairs != 0; pairs &= pairs - 1) {
            const int64_t q = p + __builtin_ctz(pairs);
            if (IsStartCodeAt(data, length, q)) return q;
        }
        p += 16;
    }
    return FindStartCodeBytewise(data, length, p);
}

__attribute__((target("avx2"))) int64_t FindStartCodeAvx2(const uint8_t* data, int64_t length, int64_t p) {
    const __m256i zero = _mm256_setzero_si256();
    while (p + 33 <= length) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 1));
        auto pairs = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, zero), _mm256_cmpeq_epi8(next, zero))));
        for (; pairs != 0; pairs &= pairs - 1) {
            const int64_t q = p + __builtin_ctz(pairs);
            if (IsStartCodeAt(data, length, q)) return q;
        }
        p += 32;
    }
    return FindStartCodeSse2(data, length, p);
}

using StartCodeScan = int64_t (*)(const uint8_t*, int64_t, int64_t);
const StartCodeScan kFindStartCode = __builtin_cpu_supports("avx2") ? FindStartCodeAvx2 : FindStartCodeSse2;

int64_t ScanForStartCode(const uint8_t* data, int64_t length, int64_t from) {
    return kFindStartCode(data, length, from);
}
#else
int64_t ScanForStartCode(const uint8_t* data, int64_t length, int64_t from) {
    return FindStartCodeBytewise(data, length, from);
}
#endif

// Where the zero bytes in front of the start code at `code` begin, not before `floor`.
int64_t ZerosBefore(const uint8_t* data, int64_t code, int64_t floor) {
    while (code > floor && data[code - 1] == 0) --code;
    return code;
}

}  // namespace

int64_t FindStartCode(const uint8_t* data, int64_t length, int64_t from) {
    return ScanForStartCode(data, length, from);
}

int32_t FindNalUnit(const uint8_t* data, int32_t length, int32_t start, NalUnit& out) {
    if (data == nullptr || start < 0 || start >= length) return kNoNalUnit;
    const int64_t code = FindStartCode(data, length, start);
    if (code < 0) return kNoNalUnit;
    const int64_t header = code + 3;
    // The search for the next start code begins at the header byte itself, so two start codes in a
    // row give a unit of size 0.
    const int64_t next = FindStartCode(data, length, header);
    const int64_t end = next < 0 ? length : ZerosBefore(data, next, header);
    out.type = data[header] & 0x1F;
    out.size = static_cast<int32_t>(end - header);
    out.header = data + header;
    out.startCode = data + ZerosBefore(data, code, start);
    return static_cast<int32_t>(end - start);
}

void FindNalUnits(const uint8_t* data, int32_t length, std::vector<NalUnit>& units) {
    units.clear();
    NalUnit unit;
    for (int32_t offset = 0; const int32_t advance = FindNalUnit(data, length, offset, unit); offset += advance) {
        units.push_back(unit);
    }
}

}  // namespace vardel
