// What the writer knows about one track: its description (sample entry) and the tables that
// locate its samples in the media data.
#pragma once

#include <cstdint>
#include <vector>

namespace vardel::mp4 {

enum class TrackKind { Video, Audio };

// A run of consecutive samples of one track, stored back to back in the media data.
struct Chunk {
    uint64_t offset = 0;  // in the file as first written, before any move of the index
    uint32_t sampleCount = 0;
    uint32_t sampleEntry = 1;  // 1-based: which sample entry describes its samples
};

// What an H.264 sample entry (avc1 with avcC) states of the SPS that starts it, beside the
// parameter sets themselves.
struct H264EntryConfig {
    uint16_t width = 0;
    uint16_t height = 0;
    // profile_idc, the constraint flags (profile compatibility) and level_idc: the three bytes
    // after the SPS's header byte.
    uint8_t profile = 0;
    uint8_t profileCompatibility = 0;
    uint8_t level = 0;
    // The sample format the High profiles' avcC states.
    uint8_t chromaFormat = 1;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
    // Pixel aspect ratio (pasp), written when both are set and differ.
    uint32_t pixelAspectH = 0;
    uint32_t pixelAspectV = 0;
};

// An H.264 sample entry: what a decoder must know before the first sample it describes. A track
// needs another one where the picture size changes.
struct VideoSampleEntry : H264EntryConfig {
    std::vector<std::vector<uint8_t>> sequenceParameterSets;
    std::vector<std::vector<uint8_t>> pictureParameterSets;

    bool HasNonSquarePixels() const { return pixelAspectH != 0 && pixelAspectV != 0 && pixelAspectH != pixelAspectV; }
};

struct Mp4Track {
    uint32_t id = 0;
    TrackKind kind = TrackKind::Video;
    uint32_t timeScale = 0;
    uint32_t sampleDuration = 0;  // every sample takes it

    // H.264: the sample entries in order, and which one (1-based) describes new samples.
    std::vector<VideoSampleEntry> videoEntries;
    uint32_t currentVideoEntry = 0;
    uint8_t lengthSizeMinusOne = 3;

    // MPEG-4 audio sample entry (mp4a with esds).
    uint8_t audioType = 0;
    std::vector<uint8_t> decoderConfig;

    // Edit list: the presentation starts `editMediaTime` ticks into the media and lasts
    // `editMediaDuration` ticks (both in the track's time scale).
    bool hasEdit = false;
    uint64_t editMediaTime = 0;
    uint64_t editMediaDuration = 0;
    // Time in front of the presentation in which the track shows nothing (an empty edit), in the
    // track's time scale: media that starts later than the movie.
    uint64_t startDelay = 0;

    bool HasEdits() const { return hasEdit || startDelay > 0; }

    std::vector<uint32_t> sampleSizes;
    std::vector<uint32_t> syncSampleNumbers;  // 1-based
    // Composition offsets (ctts), one per sample, in the track's time scale; empty when every
    // sample is shown in decoding order.
    std::vector<uint32_t> compositionOffsets;
    std::vector<Chunk> chunks;
    uint64_t mediaBytes = 0;

    uint64_t MediaDuration() const { return uint64_t{sampleDuration} * sampleSizes.size(); }
};

}  // namespace vardel::mp4
