// Builds ISO BMFF boxes in memory: big-endian fields, and boxes whose 32-bit size is filled in
// when they are closed, so nesting reads like the box tree it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

    // Opens a box; returns the handle that EndBox takes.
    size_t BeginBox(std::string_view type) {
        const size_t start = m_bytes.size();
        U32(0);
        FourCc(type);
        return start;
    }
    // A box with the version and flags of a full box.
    size_t BeginFullBox(std::string_view type, uint8_t version, uint32_t flags) {
        const size_t start = BeginBox(type);
        U8(version);
        U24(flags);
        return start;
    }
    void EndBox(size_t start) { PatchU32(start, static_cast<uint32_t>(m_bytes.size() - start)); }

    void PatchU32(size_t at, uint32_t v) {
        m_bytes[at] = static_cast<uint8_t>(v >> 24);
        m_bytes[at + 1] = static_cast<uint8_t>(v >> 16);
        m_bytes[at + 2] = static_cast<uint8_t>(v >> 8);
        m_bytes[at + 3] = static_cast<uint8_t>(v);
    }

    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace vardel::mp4
