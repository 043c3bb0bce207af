// Serialises the movie box (moov) that indexes the media data: movie header, object descriptor
// and one trak per track with its sample tables.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/Mp4Track.h"

namespace vardel::mp4 {

struct MovieInfo {
    uint32_t timeScale = 1000;
    uint8_t audioProfileLevel = 0xFF;  // 0xFF: no capability required
    uint8_t visualProfileLevel = 0xFF;
};

// `chunkOffsetShift` is added to every chunk offset (the media data moved by that many bytes).
[[nodiscard]] std::vector<uint8_t> BuildMoov(const MovieInfo& movie, const std::vector<Mp4Track>& tracks,
                                             int64_t chunkOffsetShift);

}  // namespace vardel::mp4
