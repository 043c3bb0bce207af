// Rewrites an Annex-B frame that arrives in pieces, too large to hold whole, into the form of an
// MP4 sample: every start code (00 00 00 01) becomes the big-endian size of the NAL unit behind
// it, exactly as the whole-frame rewriting does (FindNalUnit's units; bytes in front of the first
// start code stay as they are). A size is known only once the next start code, or the end of the
// frame, has come; sizes of bytes that left earlier come back as patches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vardel {

class NalLengthRewriter {
public:
    struct Patch {
        uint64_t offset = 0;  // into the frame
        std::array<uint8_t, 4> bytes{};
    };

    // The frame is `frameLength` bytes long; its first `headLength` bytes (`head`) have been
    // rewritten already, as if they were the whole frame: the size written for the unit the head
    // ends in is the part of it inside the head, and a start code cut by the head's end was left
    // as it is. Both are mended by the patches to come.
    void Start(const uint8_t* head, uint32_t headLength, uint32_t frameLength);

    // The next `size` bytes of the frame, rewritten where their sizes are known; valid until the
    // next call. `patches` receives the sizes that belong to bytes given before (or to bytes of
    // this piece that a patch covers as well); apply them after these bytes.
    [[nodiscard]] const uint8_t* Rewrite(const uint8_t* piece, uint32_t size, std::vector<Patch>& patches);

    // Once the whole frame was given: the size of the last unit.
    [[nodiscard]] std::optional<Patch> Finish();

    // Whether a piece given to Rewrite held an IDR picture's unit (type 5).
    bool SawIdrSinceStart() const { return m_sawIdr; }

private:
    void Resolve(int64_t startCode, int64_t next, uint64_t rewrittenFrom, std::vector<Patch>& patches);

    uint32_t m_frameLength = 0;
    uint64_t m_given = 0;           // bytes of the frame given so far, the head included
    int64_t m_pending = -1;         // the last start code whose unit's size is not known yet
    std::array<uint8_t, 4> m_tail{};  // the last bytes given, as they came: a start code may
    uint32_t m_tailLength = 0;        // begin among them
    bool m_sawIdr = false;
    std::vector<uint8_t> m_scratch;  // the tail, then the piece being rewritten
};

}  // namespace vardel
