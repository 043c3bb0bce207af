#include "mp4/SampleDescriptionBoxes.h"

#include <algorithm>
#include <limits>

namespace vardel::mp4 {
namespace {

constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

// The avcC of a profile whose SPS states the chroma format and bit depths states them too: the
// High profiles ISO/IEC 14496-15 names (100, 110, 122, 144) and those H.264 added since, High
// 4:4:4 Predictive (244) first among them, as ffmpeg writes them.
bool HasAvcCExtension(uint8_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 144:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

void WriteAvcC(BoxBuilder& b, const Mp4Track& track, const VideoSampleEntry& entry) {
    const Box avcC(b, "avcC");
    b.U8(1);  // configuration version
    b.U8(entry.profile);
    b.U8(entry.profileCompatibility);
    b.U8(entry.level);
    b.U8(0xFC | track.lengthSizeMinusOne);
    b.U8(0xE0 | static_cast<uint32_t>(entry.sequenceParameterSets.size()));
    for (const auto& sps : entry.sequenceParameterSets) {
        b.U16(static_cast<uint32_t>(sps.size()));
        b.Bytes(sps);
    }
    b.U8(static_cast<uint32_t>(entry.pictureParameterSets.size()));
    for (const auto& pps : entry.pictureParameterSets) {
        b.U16(static_cast<uint32_t>(pps.size()));
        b.Bytes(pps);
    }
    if (HasAvcCExtension(entry.profile)) {
        b.U8(0xFC | (entry.chromaFormat & 3));
        b.U8(0xF8 | (entry.bitDepthLumaMinus8 & 7));
        b.U8(0xF8 | (entry.bitDepthChromaMinus8 & 7));
        b.U8(0);  // no SPS extensions
    }
}

void WriteAvc1(BoxBuilder& b, const Mp4Track& track, const VideoSampleEntry& entry) {
    const Box avc1(b, "avc1");
    b.Zeros(6);
    b.U16(1);     // data reference index
    b.Zeros(16);  // pre_defined and reserved
    b.U16(entry.width);
    b.U16(entry.height);
    b.U32(0x00480000);  // 72 dpi
    b.U32(0x00480000);
    b.U32(0);
    b.U16(1);     // one frame per sample
    b.Zeros(32);  // no compressor name
    b.U16(0x0018);
    b.U16(0xFFFF);
    WriteAvcC(b, track, entry);
    // Readers that find no pixel aspect work one out from the track header's size, which fits
    // only the first sample entry: a track of several sizes states it in every entry.
    const bool aspectGiven = entry.pixelAspectH != 0 && entry.pixelAspectV != 0;
    if (entry.HasNonSquarePixels() || track.videoEntries.size() > 1) {
        const Box pasp(b, "pasp");
        b.U32(aspectGiven ? entry.pixelAspectH : 1);
        b.U32(aspectGiven ? entry.pixelAspectV : 1);
    }
}

// The largest number of bits the track carries within any one second, and the average rate.
struct Bitrates {
    uint32_t max = 0;
    uint32_t average = 0;
};

Bitrates MeasureBitrates(const Mp4Track& track) {
    Bitrates rates;
    const uint64_t duration = track.MediaDuration();
    if (duration == 0 || track.timeScale == 0) return rates;
    rates.average =
        static_cast<uint32_t>(std::min<uint64_t>(track.mediaBytes * 8 * track.timeScale / duration, kMax32));
    // A sample's bits count at its decoding time: a window of one second holds the samples
    // that start within it, as many as start within one second of the first of them.
    const uint32_t sampleDuration = std::max(1u, track.sampleDuration);
    const size_t perSecond = (track.timeScale + sampleDuration - 1) / sampleDuration;
    uint64_t window = 0;
    uint64_t best = 0;
    for (size_t i = 0; i < track.sampleSizes.size(); ++i) {
        window += track.sampleSizes[i];
        if (i >= perSecond) window -= track.sampleSizes[i - perSecond];
        best = std::max(best, window);
    }
    // A track shorter than a second peaks at its average rate.
    rates.max = std::max(rates.average, static_cast<uint32_t>(std::min<uint64_t>(best * 8, kMax32)));
    return rates;
}

// Descriptor tags of ISO/IEC 14496-1.
constexpr uint8_t kEsDescriptorTag = 0x03;
constexpr uint8_t kDecoderConfigDescriptorTag = 0x04;
constexpr uint8_t kDecoderSpecificInfoTag = 0x05;
constexpr uint8_t kSlConfigDescriptorTag = 0x06;

void WriteEsds(BoxBuilder& b, const Mp4Track& track) {
    const uint32_t maxSample =
        track.sampleSizes.empty() ? 0 : *std::max_element(track.sampleSizes.begin(), track.sampleSizes.end());
    const Bitrates rates = MeasureBitrates(track);

    const FullBox esds(b, "esds", 0, 0);
    const Descriptor es(b, kEsDescriptorTag);
    b.U16(track.id);  // ES_ID
    b.U8(0);          // no dependence, URL or OCR stream; priority 0
    {
        const Descriptor decoderConfig(b, kDecoderConfigDescriptorTag);
        b.U8(track.audioType);
        b.U8((0x05 << 2) | 1);  // audio stream, upstream 0, reserved 1
        b.U24(std::min<uint32_t>(maxSample, 0xFFFFFF));
        b.U32(rates.max);
        b.U32(rates.average);
        if (!track.decoderConfig.empty()) {
            const Descriptor specificInfo(b, kDecoderSpecificInfoTag);
            b.Bytes(track.decoderConfig);
        }
    }
    const Descriptor slConfig(b, kSlConfigDescriptorTag);
    b.U8(0x02);  // predefined: as in MP4 files
}

void WriteMp4a(BoxBuilder& b, const Mp4Track& track) {
    const Box mp4a(b, "mp4a");
    b.Zeros(6);
    b.U16(1);                      // data reference index
    b.Zeros(8);                    // reserved
    b.U16(1);                      // one channel
    b.U16(16);                     // sample size
    b.U16(0);                      // pre_defined
    b.U16(0);                      // reserved
    b.U32(track.timeScale << 16);  // sample rate, 16.16 fixed point
    WriteEsds(b, track);
}

}  // namespace

void WriteStsd(BoxBuilder& b, const Mp4Track& track) {
    const FullBox stsd(b, "stsd", 0, 0);
    if (track.kind == TrackKind::Video) {
        b.U32(static_cast<uint32_t>(track.videoEntries.size()));
        for (const VideoSampleEntry& entry : track.videoEntries) WriteAvc1(b, track, entry);
    } else {
        b.U32(1);
        WriteMp4a(b, track);
    }
}

}  // namespace vardel::mp4
