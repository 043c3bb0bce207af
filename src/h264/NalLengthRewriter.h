// Rewrites an Annex-B frame that arrives in pieces, too large to hold whole, into the form of an
// MP4 sample exactly as the whole-frame rewriting does (FindNalUnit's units): every start code,
// with the zero bytes in front of it, becomes the big-endian size of the unit behind it, and bytes
// in front of the first start code stay as they are. The bytes at the end of a piece that may
// still turn out to begin a start code (zeros, then perhaps 01) are held back until the next piece
// tells; a size is known only once the next start code, or the end of the frame, has come, and
// sizes of bytes handed out earlier come back as patches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vardel {

class NalLengthRewriter {
public:
    struct Patch {
        uint64_t offset = 0;  // into the sample
        std::array<uint8_t, 4> bytes{};
    };

    // How many bytes at the end of a frame's first piece (its head) to hold back: the zeros there
    // (a few thousand at most: more are damage, and stay in the unit they end), and a start code
    // whose unit's header byte has not come yet (or is one of those zeros), with its zeros.
    [[nodiscard]] static size_t HeldBack(const uint8_t* head, size_t length);

    // The head but its last `heldLength` bytes (`held`) has been rewritten into a sample of
    // `sampleLength` bytes, as if it were the whole frame; `openLengthField` is where in it the
    // size of the unit the head ends in stands, if it ends in one.
    void Start(const uint8_t* held, size_t heldLength, uint64_t sampleLength, std::optional<uint64_t> openLengthField);

    // The next `size` bytes of the frame: the bytes to append to the sample (valid until the next
    // call). `patches` receives the sizes that belong to bytes appended before; apply them after
    // appending these.
    [[nodiscard]] std::span<const uint8_t> Rewrite(const uint8_t* piece, size_t size, std::vector<Patch>& patches);

    // Once the whole frame was given: the last bytes to append, and in `patches` the size of the
    // last unit.
    [[nodiscard]] std::span<const uint8_t> Finish(std::vector<Patch>& patches);

    // Whether a piece given to Rewrite held an IDR picture's unit (type 5).
    bool SawIdrSinceStart() const { return m_sawIdr; }
    // Whether a piece given to Rewrite held the start of any unit.
    bool SawUnitSinceStart() const { return m_sawUnit; }

private:
    // Ends the open unit where the output now ends.
    void CloseUnit(std::vector<Patch>& patches);
    void Emit(const uint8_t* bytes, size_t size) { m_out.insert(m_out.end(), bytes, bytes + size); }

    std::vector<uint8_t> m_held;     // bytes of the frame not rewritten yet
    std::vector<uint8_t> m_scratch;  // the held bytes and the piece being rewritten
    std::vector<uint8_t> m_out;      // what the call appends to the sample
    uint64_t m_appended = 0;         // sample bytes handed out before m_out
    std::optional<uint64_t> m_openLengthField;
    bool m_sawIdr = false;
    bool m_sawUnit = false;
};

}  // namespace vardel
