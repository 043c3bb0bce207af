// Composes bit strings for parser tests: fixed-width fields and Exp-Golomb codes, MSB first.
#pragma once

#include <cstdint>
#include <vector>

namespace vardel::testing {

class BitWriter {
public:
    BitWriter& U(int bits, uint64_t value) {
        for (int i = bits - 1; i >= 0; --i) Bit(static_cast<int>((value >> i) & 1));
        return *this;
    }
    BitWriter& Ue(uint64_t value) {
        const uint64_t coded = value + 1;
        int length = 0;
        while ((coded >> length) > 1) ++length;
        U(length, 0);
        return U(length + 1, coded);
    }
    BitWriter& Se(int64_t value) {
        return Ue(value > 0 ? static_cast<uint64_t>(2 * value - 1) : static_cast<uint64_t>(-2 * value));
    }
    // Zero bits up to the next byte boundary (pcm_alignment_zero_bit and the like).
    BitWriter& AlignWithZeros() {
        while (m_bitCount % 8 != 0) Bit(0);
        return *this;
    }
    // Stop bit and zero padding, as an RBSP ends.
    std::vector<uint8_t> Finish() {
        Bit(1);
        while (m_bitCount % 8 != 0) Bit(0);
        return m_bytes;
    }
    std::vector<uint8_t> Bytes() const { return m_bytes; }

private:
    void Bit(int b) {
        if (m_bitCount % 8 == 0) m_bytes.push_back(0);
        if (b) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bitCount % 8));
        ++m_bitCount;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_bitCount = 0;
};

}  // namespace vardel::testing
