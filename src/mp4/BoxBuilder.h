// Builds ISO BMFF boxes in memory: big-endian fields, and boxes and MPEG-4 descriptors that are
// opened and closed by one object each (Box, FullBox, Descriptor), so that the braces of the code
// that writes them show the tree they make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/BigEndian.h"

namespace vardel::mp4 {

class BoxBuilder {
public:
    void U8(uint32_t v) { m_bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U24(uint32_t v) {
        U8(v >> 16);
        U16(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v);
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v >> 32));
        U32(static_cast<uint32_t>(v));
    }
    void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
    void Bytes(const uint8_t* data, size_t n) { m_bytes.insert(m_bytes.end(), data, data + n); }
    void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }
    void FourCc(std::string_view code) {
        for (size_t i = 0; i < 4; ++i) U8(i < code.size() ? static_cast<uint8_t>(code[i]) : ' ');
    }

    // A 32-bit field whose value is known only once what follows it is written (an entry count,
    // a size): returns where it is, for PatchU32.
    [[nodiscard]] size_t PlaceholderU32() {
        const size_t at = m_bytes.size();
        U32(0);
        return at;
    }
    void PatchU32(size_t at, uint32_t v) { StoreBigEndian32(&m_bytes[at], v); }

    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A box, open for as long as the object lives: made, it writes a size placeholder and the type;
// gone out of scope, it writes its size, everything written in between included.
class Box {
public:
    Box(BoxBuilder& builder, std::string_view type) : m_builder(builder), m_start(builder.PlaceholderU32()) {
        builder.FourCc(type);
    }
    ~Box() { m_builder.PatchU32(m_start, static_cast<uint32_t>(m_builder.Size() - m_start)); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

private:
    BoxBuilder& m_builder;
    size_t m_start;
};

// A box with the version and flags of a full box.
class FullBox : public Box {
public:
    FullBox(BoxBuilder& builder, std::string_view type, uint8_t version, uint32_t flags) : Box(builder, type) {
        builder.U8(version);
        builder.U24(flags);
    }
};

// An MPEG-4 descriptor (ISO/IEC 14496-1, as esds and iods hold them), open for as long as the
// object lives: its tag, then the length of what follows, written when it goes out of scope.
// The length always takes the four-byte form (seven bits a byte, the top bit set on all but the
// last), which every reader accepts whatever the length.
class Descriptor {
public:
    Descriptor(BoxBuilder& builder, uint8_t tag) : m_builder(builder) {
        builder.U8(tag);
        m_length = builder.PlaceholderU32();
    }
    ~Descriptor() {
        const auto length = static_cast<uint32_t>(m_builder.Size() - m_length - 4);
        m_builder.PatchU32(m_length, (0x80u | ((length >> 21) & 0x7F)) << 24 | (0x80u | ((length >> 14) & 0x7F)) << 16 |
                                         (0x80u | ((length >> 7) & 0x7F)) << 8 | (length & 0x7F));
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

private:
    BoxBuilder& m_builder;
    size_t m_length = 0;  // where the length goes
};

}  // namespace vardel::mp4
