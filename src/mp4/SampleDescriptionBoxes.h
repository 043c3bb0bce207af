// The sample description box (stsd) of a track: what a decoder must know before the first
// sample, an avc1 entry with its avcC for each H.264 sample entry, one mp4a entry with its esds
// for the AAC track.
#pragma once

#include "mp4/BoxBuilder.h"
#include "mp4/Mp4Track.h"

namespace vardel::mp4 {

void WriteStsd(BoxBuilder& b, const Mp4Track& track);

}  // namespace vardel::mp4
