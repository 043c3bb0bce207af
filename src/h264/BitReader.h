// Reads bit fields most significant bit first, with Exp-Golomb codes, over bytes it does not own.
// Reads past the end never fail: missing bits count as zero, and Overread() tells.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardel {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next n bits (0 to 32), the first one read the most significant.
    uint32_t ReadBits(int n);
    // The next ue(v) code. A run of 32 or more zeros stops counting at 32; the 32 bits after the
    // 33rd bit read are then the value.
    uint32_t ReadUe();
    // The next se(v) code: code numbers 1, 2, 3, 4, ... stand for 1, -1, 2, -2, ...
    int64_t ReadSe();
    // Moves n bits (at least 1) forward; the position may pass the end.
    void SkipBits(int n);

    bool AtEnd() const { return m_byte >= m_size; }
    // Whether a read wanted bits past the end (the syntax read was cut short).
    bool Overread() const { return m_overread; }

private:
    void NextByte() {
        ++m_byte;
        m_bitsLeft = 8;
    }

    // An offset rather than a pointer, so that skipping past the end stays well-defined.
    const uint8_t* m_data;
    size_t m_size;
    size_t m_byte = 0;   // the byte that holds the next bit
    int m_bitsLeft = 8;  // 1 to 8 bits of that byte not read yet
    bool m_overread = false;
};

}  // namespace vardel
