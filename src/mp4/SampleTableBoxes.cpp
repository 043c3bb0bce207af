#include "mp4/SampleTableBoxes.h"

#include <algorithm>
#include <limits>

namespace vardel::mp4 {
namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

}  // namespace

void WriteStts(BoxBuilder& b, const Mp4Track& track) {
    const FullBox stts(b, "stts", 0, 0);
    if (track.sampleSizes.empty()) {
        b.U32(0);
    } else {
        b.U32(1);
        b.U32(static_cast<uint32_t>(track.sampleSizes.size()));
        b.U32(track.sampleDuration);
    }
}

// Written only for a track whose pictures are shown in another order than they are decoded.
void WriteCtts(BoxBuilder& b, const Mp4Track& track) {
    const std::vector<uint32_t>& offsets = track.compositionOffsets;
    if (offsets.empty()) return;
    const FullBox ctts(b, "ctts", 0, 0);
    const size_t countAt = b.PlaceholderU32();
    uint32_t entries = 0;
    for (size_t i = 0; i < offsets.size();) {
        size_t run = 1;
        while (i + run < offsets.size() && offsets[i + run] == offsets[i]) ++run;
        b.U32(static_cast<uint32_t>(run));
        b.U32(offsets[i]);
        ++entries;
        i += run;
    }
    b.PatchU32(countAt, entries);
}

// Without a sync sample table every sample is a sync sample; the table is written only when
// some samples are not.
void WriteStss(BoxBuilder& b, const Mp4Track& track) {
    const size_t syncCount = track.syncSampleNumbers.size();
    if (syncCount == 0 || syncCount == track.sampleSizes.size()) return;
    const FullBox stss(b, "stss", 0, 0);
    b.U32(static_cast<uint32_t>(syncCount));
    for (uint32_t number : track.syncSampleNumbers) b.U32(number);
}

void WriteStsz(BoxBuilder& b, const Mp4Track& track) {
    const FullBox stsz(b, "stsz", 0, 0);
    b.U32(0);  // sizes differ: one entry per sample
    b.U32(static_cast<uint32_t>(track.sampleSizes.size()));
    for (uint32_t size : track.sampleSizes) b.U32(size);
}

void WriteStsc(BoxBuilder& b, const Mp4Track& track) {
    const FullBox stsc(b, "stsc", 0, 0);
    const size_t countAt = b.PlaceholderU32();
    uint32_t entries = 0;
    for (size_t i = 0; i < track.chunks.size(); ++i) {
        // One entry per run of chunks with the same number of samples and the same entry.
        if (i > 0 && track.chunks[i].sampleCount == track.chunks[i - 1].sampleCount &&
            track.chunks[i].sampleEntry == track.chunks[i - 1].sampleEntry) {
            continue;
        }
        b.U32(static_cast<uint32_t>(i + 1));
        b.U32(track.chunks[i].sampleCount);
        b.U32(track.chunks[i].sampleEntry);
        ++entries;
    }
    b.PatchU32(countAt, entries);
}

void WriteChunkOffsets(BoxBuilder& b, const Mp4Track& track, int64_t shift) {
    uint64_t last = 0;
    for (const Chunk& chunk : track.chunks) last = std::max(last, chunk.offset + shift);
    const bool wide = last > kMax32;
    const FullBox box(b, wide ? "co64" : "stco", 0, 0);
    b.U32(static_cast<uint32_t>(track.chunks.size()));
    for (const Chunk& chunk : track.chunks) {
        const uint64_t offset = chunk.offset + shift;
        if (wide)
            b.U64(offset);
        else
            b.U32(static_cast<uint32_t>(offset));
    }
}

}  // namespace vardel::mp4
