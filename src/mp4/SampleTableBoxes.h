// The sample table boxes of a track, which locate its samples in time and in the file: decoding
// times (stts), composition offsets (ctts), sync samples (stss), sample-to-chunk (stsc), sample
// sizes (stsz) and chunk offsets (stco, or co64 past 4 GiB). Boxes a track does not need
// (ctts, stss) are not written.
#pragma once

#include <cstdint>

#include "mp4/BoxBuilder.h"
#include "mp4/Mp4Track.h"

namespace vardel::mp4 {

void WriteStts(BoxBuilder& b, const Mp4Track& track);
void WriteCtts(BoxBuilder& b, const Mp4Track& track);
void WriteStss(BoxBuilder& b, const Mp4Track& track);
void WriteStsc(BoxBuilder& b, const Mp4Track& track);
void WriteStsz(BoxBuilder& b, const Mp4Track& track);
// `shift` is added to every chunk offset (the media data moved by that many bytes).
void WriteChunkOffsets(BoxBuilder& b, const Mp4Track& track, int64_t shift);

}  // namespace vardel::mp4
