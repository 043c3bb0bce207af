#include "h264/BitReader.h"

namespace vardel {
namespace {

constexpr uint32_t kLowBitMasks[33] = {
    0x0,       0x1,       0x3,        0x7,        0xF,        0x1F,       0x3F,     0x7F,      0xFF,
    0x1FF,     0x3FF,     0x7FF,      0xFFF,      0x1FFF,     0x3FFF,     0x7FFF,   0xFFFF,    0x1FFFF,
    0x3FFFF,   0x7FFFF,   0xFFFFF,    0x1FFFFF,   0x3FFFFF,   0x7FFFFF,   0xFFFFFF, 0x1FFFFFF, 0x3FFFFFF,
    0x7FFFFFF, 0xFFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
};

}  // namespace

uint32_t BitReader::ReadBits(int n) {
    uint32_t value = 0;
    while (n > 0) {
        if (AtEnd()) {
            m_overread = true;
            return value;
        }
        if (m_bitsLeft >= n) {
            value |= (static_cast<uint32_t>(m_data[m_byte]) >> (m_bitsLeft - n)) & kLowBitMasks[n];
            m_bitsLeft -= n;
            if (m_bitsLeft == 0) NextByte();
            return value;
        }
        // Each piece lands at its final place, so bits that never arrive stay zero at the bottom.
        value |= (static_cast<uint32_t>(m_data[m_byte]) & kLowBitMasks[m_bitsLeft]) << (n - m_bitsLeft);
        n -= m_bitsLeft;
        NextByte();
    }
    return value;
}

uint32_t BitReader::ReadUe() {
    int zeros = 0;
    if (AtEnd()) m_overread = true;
    while (!AtEnd()) {
        if (ReadBits(1) == 1) break;
        if (AtEnd()) {  // a zero run that reaches the end keeps the zeros before it
            m_overread = true;
            break;
        }
        if (zeros == 32) break;  // the 33rd zero is read but not counted
        ++zeros;
    }
    const uint32_t info = ReadBits(zeros);
    if (zeros == 32) return info;
    return ((uint32_t{1} << zeros) - 1) + info;
}

int64_t BitReader::ReadSe() {
    const int64_t k = ReadUe();
    return (k & 1) != 0 ? (k + 1) / 2 : -(k / 2);
}

void BitReader::SkipBits(int n) {
    const int d = m_bitsLeft - n;
    if (d > 0) {
        m_bitsLeft = d;
        return;
    }
    const int bytes = -d / 8 + 1;
    m_byte += static_cast<size_t>(bytes);  // may pass the end; AtEnd() then holds for every read
    m_bitsLeft = d + 8 * bytes;
    if (m_byte > m_size || (m_byte == m_size && m_bitsLeft != 8)) m_overread = true;
}

}  // namespace vardel
