// Reads back the structure of an MP4 file we wrote, for checks that ffprobe does not show:
// box order, the avcC contents, sync-sample and chunk tables, 32- or 64-bit offsets, edit lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardel::testing {

// One avc1 sample entry.
struct InspectedVideoEntry {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<std::vector<uint8_t>> sps;
    std::vector<std::vector<uint8_t>> pps;
    std::vector<uint8_t> avcProfile;  // profile, compatibility, level
    uint8_t lengthSizeMinusOne = 0;
    // The High profiles' fields after the parameter sets, when present: chroma_format,
    // bit_depth_luma_minus8, bit_depth_chroma_minus8, numOfSequenceParameterSetExt.
    std::vector<uint8_t> avcExtension;
    bool hasPasp = false;
    uint32_t paspH = 0;
    uint32_t paspV = 0;
};

struct InspectedTrack {
    uint32_t id = 0;
    std::string handler;  // "vide" or "soun"
    uint32_t timeScale = 0;
    uint64_t mediaDuration = 0;
    uint32_t width = 0;  // tkhd, integer part
    uint32_t height = 0;
    std::string sampleEntry;                        // "avc1", "mp4a"; the first entry's, like the fields below
    std::vector<InspectedVideoEntry> videoEntries;  // every avc1 entry, in order
    uint16_t entryWidth = 0;                        // avc1
    uint16_t entryHeight = 0;
    std::vector<std::vector<uint8_t>> sps;
    std::vector<std::vector<uint8_t>> pps;
    std::vector<uint8_t> avcProfile;  // profile, compatibility, level
    uint8_t lengthSizeMinusOne = 0;
    std::vector<uint8_t> decoderSpecificInfo;  // esds
    uint8_t objectType = 0;
    uint32_t maxBitrate = 0;  // esds
    uint32_t averageBitrate = 0;
    std::vector<std::pair<uint32_t, uint32_t>> timeToSample;  // (count, duration)
    bool hasCompositionOffsets = false;
    std::vector<std::pair<uint32_t, int64_t>> compositionOffsets;  // ctts (count, offset)
    bool hasSyncTable = false;
    std::vector<uint32_t> syncSamples;
    std::vector<uint32_t> sampleSizes;
    std::string chunkOffsetBox;  // "stco" or "co64"
    std::vector<uint64_t> chunkOffsets;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> sampleToChunk;
    bool hasEdit = false;
    uint64_t editSegmentDuration = 0;  // movie time scale
    int64_t editMediaTime = 0;
    uint64_t startDelay = 0;  // an empty edit in front of the media, movie time scale
};

struct InspectedMovie {
    std::vector<std::string> topLevel;  // box types in file order
    uint64_t mdatOffset = 0;            // where the media data box starts in the file
    uint64_t mdatSize = 0;              // header included
    uint32_t mdatHeaderSize = 0;        // 8, or 16 with a 64-bit size
    uint32_t timeScale = 0;
    uint64_t duration = 0;
    std::vector<uint8_t> iods;  // the box's payload after version and flags
    std::vector<InspectedTrack> tracks;
};

// Throws std::runtime_error when the file's boxes do not add up.
InspectedMovie InspectMp4(const std::string& path);

struct SampleLocation {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t sampleEntry = 0;  // 1-based, as the sample-to-chunk table names it
};

// Where each sample of a track lies, through its chunk tables, in chunk order. Throws
// std::runtime_error when the chunks hold more samples than the size table lists.
std::vector<SampleLocation> LocateSamples(const InspectedTrack& track);

// The bytes of one sample of a track, located through its tables.
std::vector<uint8_t> ReadSample(const std::string& path, const InspectedTrack& track, size_t index);

}  // namespace vardel::testing
