/*
 * Works out where each frame stands in output order: the picture order count of its first slice,
 * by the three H.264 count types. Frame walks the units in order, so that parameter sets are
 * stored in m_sets before the slice header that refers to them is parsed, and passes that header
 * to Count. Count carries m_state from picture to picture, so frames must be given once each, in
 * decoding order.
 */
#include "h264/PictureOrderCounter.h"

#include <algorithm>

namespace vardel {
namespace {

// Counts wrap rather than overflow on garbage: the arithmetic is done modulo 2^64.
int64_t Add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t Subtract(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t Multiply(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

}  // namespace

std::optional<PictureOrder> PictureOrderCounter::Frame(const NalUnit* nals, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const NalUnit& nal = nals[i];
        if (nal.type == kNalSps) {
            // A set that cannot be parsed is passed over, and the one stored earlier under its id
            // stays in force.
            if (const std::optional<SpsFields> format = ParseSequenceParameterSet(nal.header, nal.size))
                m_sets.Add(*format);
        } else if (nal.type == kNalPps) {
            if (const std::optional<PpsFields> pps = ParsePictureParameterSet(nal.header, nal.size)) m_sets.Add(*pps);
        } else if (nal.type == kNalSlice || nal.type == kNalIdrSlice) {
            const std::optional<SliceHeader> header = ParseSliceHeader(nal.header, nal.size, m_sets);
            // Without a readable first slice there is no count, and m_state stays as the picture
            // before left it.
            if (!header) return std::nullopt;
            PictureOrder order = Count(*header);
            // A field may come with the other field of its frame behind it.
            for (size_t j = i + 1; order.field && j < count; ++j) {
                if (nals[j].type != kNalSlice && nals[j].type != kNalIdrSlice) continue;
                const std::optional<SliceHeader> other = ParseSliceHeader(nals[j].header, nals[j].size, m_sets);
                // A slice of opposite parity makes this a whole frame, which also ends the loop.
                // The count stays that of the first field.
                if (other && other->fieldPic && other->bottomField != order.bottomField) order.field = false;
            }
            return order;
        }
    }
    return std::nullopt;
}

PictureOrder PictureOrderCounter::Count(const SliceHeader& h) {
    const SpsFields& sps = *h.sps;
    int64_t top = 0;
    int64_t bottom = 0;
    if (sps.picOrderCntType == 0) {
        if (h.idr) m_state.prevPicOrderCntMsb = m_state.prevPicOrderCntLsb = 0;
        const int64_t maxLsb = int64_t{1} << sps.log2MaxPicOrderCntLsb;
        const int64_t lsb = h.picOrderCntLsb;
        const int64_t prevLsb = m_state.prevPicOrderCntLsb;
        int64_t msb = m_state.prevPicOrderCntMsb;
        // The low bits wrapped if they jumped by half their range. With maxLsb 16, going from 14
        // to 2 adds 16 and gives 18; going back from 2 to 14 takes 16 off again.
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
            msb = Add(msb, maxLsb);
        } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
            msb = Subtract(msb, maxLsb);
        }
        top = Add(msb, lsb);
        bottom = h.fieldPic ? top : Add(top, h.deltaPicOrderCntBottom);
        // Only reference pictures move the base that later low bits are compared with.
        if (h.nalRefIdc != 0) {
            m_state.prevPicOrderCntMsb = msb;
            m_state.prevPicOrderCntLsb = lsb;
        }
    } else {
        const int64_t maxFrameNum = int64_t{1} << sps.log2MaxFrameNum;
        int64_t frameNumOffset = 0;
        if (!h.idr) {
            frameNumOffset = m_state.prevFrameNumOffset;
            // A smaller frame number means it wrapped: with maxFrameNum 16, 15 followed by 0
            // counts on as 16.
            if (m_state.prevFrameNum > h.frameNum) frameNumOffset = Add(frameNumOffset, maxFrameNum);
        }
        if (sps.picOrderCntType == 1) {
            // An empty cycle leaves absFrameNum at 0, which keeps the divisions below from
            // dividing by zero.
            const auto cycleLength = static_cast<int64_t>(sps.offsetsForRefFrame.size());
            int64_t absFrameNum = cycleLength != 0 ? Add(frameNumOffset, h.frameNum) : 0;
            if (h.nalRefIdc == 0 && absFrameNum > 0) absFrameNum -= 1;
            int64_t expected = 0;
            if (absFrameNum > 0) {
                int64_t deltaPerCycle = 0;
                for (int64_t offset : sps.offsetsForRefFrame) deltaPerCycle = Add(deltaPerCycle, offset);
                // Whole cycles first, then the offsets of the begun one: with offsets 2 and 4,
                // absFrameNum 3 gives 1 * 6 + 2 = 8.
                const int64_t cycles = (absFrameNum - 1) / cycleLength;
                const int64_t inCycle = (absFrameNum - 1) % cycleLength;
                expected = Multiply(cycles, deltaPerCycle);
                for (int64_t i = 0; i <= inCycle; ++i) expected = Add(expected, sps.offsetsForRefFrame[i]);
            }
            if (h.nalRefIdc == 0) expected = Add(expected, sps.offsetForNonRefPic);
            if (!h.fieldPic) {
                top = Add(expected, h.deltaPicOrderCnt[0]);
                bottom = Add(Add(top, sps.offsetForTopToBottomField), h.deltaPicOrderCnt[1]);
            } else if (!h.bottomField) {
                top = bottom = Add(expected, h.deltaPicOrderCnt[0]);
            } else {
                top = bottom = Add(Add(expected, sps.offsetForTopToBottomField), h.deltaPicOrderCnt[0]);
            }
        } else {  // type 2: output order is decoding order
            // Frame number 3 gives 6 for a reference picture and 5 for another.
            const int64_t doubled = h.idr ? 0 : Multiply(2, Add(frameNumOffset, h.frameNum));
            top = bottom = h.nalRefIdc == 0 && !h.idr ? Subtract(doubled, 1) : doubled;
        }
        m_state.prevFrameNumOffset = frameNumOffset;
        m_state.prevFrameNum = h.frameNum;
    }

    PictureOrder order;
    // A frame counts as the earlier of its two fields.
    order.count = h.fieldPic ? (h.bottomField ? bottom : top) : std::min(top, bottom);
    order.startsPeriod = h.idr;
    order.field = h.fieldPic;
    order.bottomField = h.bottomField;
    order.frameNum = h.frameNum;
    if (h.resetsPictureOrder) {
        // The picture counts from 0 afterwards, and so do the pictures after it.
        const int64_t topAfterReset = h.fieldPic ? 0 : Subtract(top, order.count);
        order.count = 0;
        order.startsPeriod = true;
        m_state.prevPicOrderCntMsb = 0;
        // A frame with top 21 and bottom 20 had count 20, so its top field leaves 1 as the next
        // base.
        m_state.prevPicOrderCntLsb = h.bottomField ? 0 : topAfterReset;
        m_state.prevFrameNumOffset = 0;
        m_state.prevFrameNum = 0;
    }
    return order;
}

}  // namespace vardel
