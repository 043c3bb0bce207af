#include "mp4/MoovBuilder.h"

#include <algorithm>
#include <limits>

#include "mp4/BoxBuilder.h"

namespace vardel::mp4 {
namespace {

constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint16_t kLanguageUndetermined = 0x55C4;  // "und", packed as three 5-bit letters

// Rescales a duration between time scales, rounding to the nearest tick.
uint64_t Rescale(uint64_t value, uint32_t from, uint32_t to) {
    if (from == 0) return 0;
    // Whole units and remainder apart, so that no product passes 64 bits.
    return value / from * to + ((value % from) * to + from / 2) / from;
}

uint64_t TrackDurationInMovie(const Mp4Track& track, uint32_t movieTimeScale) {
    const uint64_t media = track.hasEdit ? track.editMediaDuration : track.MediaDuration();
    return Rescale(media, track.timeScale, movieTimeScale);
}

void WriteMatrix(BoxBuilder& b) {
    const uint32_t unity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : unity) b.U32(v);
}

// Full boxes with a time field take version 1 only when a value does not fit in 32 bits.
void WriteTimes(BoxBuilder& b, bool wide) {
    if (wide) {
        b.U64(0);  // creation time: left unset, so the same input gives the same bytes
        b.U64(0);  // modification time
    } else {
        b.U32(0);
        b.U32(0);
    }
}

void WriteMvhd(BoxBuilder& b, const MovieInfo& movie, uint64_t duration, uint32_t nextTrackId) {
    const bool wide = duration > kMax32;
    const size_t box = b.BeginFullBox("mvhd", wide ? 1 : 0, 0);
    WriteTimes(b, wide);
    b.U32(movie.timeScale);
    if (wide) b.U64(duration); else b.U32(static_cast<uint32_t>(duration));
    b.U32(0x00010000);  // rate 1.0
    b.U16(0x0100);      // volume 1.0
    b.Zeros(2 + 8);     // reserved
    WriteMatrix(b);
    b.Zeros(24);        // pre_defined
    b.U32(nextTrackId);
    b.EndBox(box);
}

// Writes an MPEG-4 descriptor length in the four-byte form that every reader accepts.
void WriteDescriptorLength(BoxBuilder& b, uint32_t length) {
    b.U8(0x80 | ((length >> 21) & 0x7F));
    b.U8(0x80 | ((length >> 14) & 0x7F));
    b.U8(0x80 | ((length >> 7) & 0x7F));
    b.U8(length & 0x7F);
}

void WriteIods(BoxBuilder& b, const MovieInfo& movie) {
    const size_t box = b.BeginFullBox("iods", 0, 0);
    b.U8(0x10);  // MP4_IOD_Tag
    WriteDescriptorLength(b, 7);
    b.U16((1 << 6) | 0x0F);  // ObjectDescriptorID 1, no URL, no inline profiles, reserved bits
    b.U8(0xFF);              // OD profile: none required
    b.U8(0xFF);              // scene profile: none required
    b.U8(movie.audioProfileLevel);
    b.U8(movie.visualProfileLevel);
    b.U8(0xFF);              // graphics profile: none required
    b.EndBox(box);
}

void WriteTkhd(BoxBuilder& b, const Mp4Track& track, uint64_t duration) {
    const bool wide = duration > kMax32;
    const size_t box = b.BeginFullBox("tkhd", wide ? 1 : 0, 0x000003);  // enabled, in movie
    WriteTimes(b, wide);
    b.U32(track.id);
    b.U32(0);  // reserved
    if (wide) b.U64(duration); else b.U32(static_cast<uint32_t>(duration));
    b.Zeros(8);  // reserved
    b.U16(0);    // layer
    b.U16(0);    // alternate group
    b.U16(track.kind == TrackKind::Audio ? 0x0100 : 0);  // volume
    b.U16(0);
    WriteMatrix(b);
    const bool video = track.kind == TrackKind::Video && !track.videoEntries.empty();
    if (video) {
        // The size to show the picture at, 16.16 fixed point: non-square pixels widen it.
        const VideoSampleEntry& entry = track.videoEntries.front();
        uint64_t width = uint64_t{entry.width} << 16;
        if (entry.HasNonSquarePixels()) {
            width = std::min<uint64_t>(width * entry.pixelAspectH / entry.pixelAspectV, kMax32);
        }
        b.U32(static_cast<uint32_t>(width));
        b.U32(uint32_t{entry.height} << 16);
    } else {
        b.U32(0);
        b.U32(0);
    }
    b.EndBox(box);
}

void WriteEdts(BoxBuilder& b, const Mp4Track& track, uint32_t movieTimeScale) {
    const uint64_t segment = Rescale(track.editMediaDuration, track.timeScale, movieTimeScale);
    const bool wide = segment > kMax32 || track.editMediaTime > 0x7FFFFFFF;
    const size_t edts = b.BeginBox("edts");
    const size_t elst = b.BeginFullBox("elst", wide ? 1 : 0, 0);
    b.U32(1);
    if (wide) {
        b.U64(segment);
        b.U64(track.editMediaTime);
    } else {
        b.U32(static_cast<uint32_t>(segment));
        b.U32(static_cast<uint32_t>(track.editMediaTime));
    }
    b.U32(0x00010000);  // media rate 1.0
    b.EndBox(elst);
    b.EndBox(edts);
}

void WriteMdhd(BoxBuilder& b, const Mp4Track& track) {
    const uint64_t duration = track.MediaDuration();
    const bool wide = duration > kMax32;
    const size_t box = b.BeginFullBox("mdhd", wide ? 1 : 0, 0);
    WriteTimes(b, wide);
    b.U32(track.timeScale);
    if (wide) b.U64(duration); else b.U32(static_cast<uint32_t>(duration));
    b.U16(kLanguageUndetermined);
    b.U16(0);
    b.EndBox(box);
}

void WriteHdlr(BoxBuilder& b, const Mp4Track& track) {
    const bool video = track.kind == TrackKind::Video;
    const size_t box = b.BeginFullBox("hdlr", 0, 0);
    b.U32(0);  // pre_defined
    b.FourCc(video ? "vide" : "soun");
    b.Zeros(12);
    const char* name = video ? "VideoHandler" : "SoundHandler";
    b.Bytes(reinterpret_cast<const uint8_t*>(name), std::char_traits<char>::length(name) + 1);
    b.EndBox(box);
}

void WriteMediaHeader(BoxBuilder& b, const Mp4Track& track) {
    if (track.kind == TrackKind::Video) {
        const size_t box = b.BeginFullBox("vmhd", 0, 1);
        b.Zeros(8);  // graphics mode copy, no colour
        b.EndBox(box);
    } else {
        const size_t box = b.BeginFullBox("smhd", 0, 0);
        b.Zeros(4);  // balance centred
        b.EndBox(box);
    }
}

void WriteDinf(BoxBuilder& b) {
    const size_t dinf = b.BeginBox("dinf");
    const size_t dref = b.BeginFullBox("dref", 0, 0);
    b.U32(1);
    const size_t url = b.BeginFullBox("url ", 0, 1);  // the media data is in this file
    b.EndBox(url);
    b.EndBox(dref);
    b.EndBox(dinf);
}

// The High profiles' avcC also states the chroma format and the bit depths.
bool HasAvcCExtension(uint8_t profile) {
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

void WriteAvc1(BoxBuilder& b, const Mp4Track& track, const VideoSampleEntry& entry) {
    const size_t box = b.BeginBox("avc1");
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

    const size_t avcc = b.BeginBox("avcC");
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
    b.EndBox(avcc);
    // Readers that find no pixel aspect work one out from the track header's size, which fits
    // only the first sample entry: a track of several sizes states it in every entry.
    const bool aspectGiven = entry.pixelAspectH != 0 && entry.pixelAspectV != 0;
    if (entry.HasNonSquarePixels() || track.videoEntries.size() > 1) {
        const size_t pasp = b.BeginBox("pasp");
        b.U32(aspectGiven ? entry.pixelAspectH : 1);
        b.U32(aspectGiven ? entry.pixelAspectV : 1);
        b.EndBox(pasp);
    }
    b.EndBox(box);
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
    rates.average = static_cast<uint32_t>(
        std::min<uint64_t>(track.mediaBytes * 8 * track.timeScale / duration, kMax32));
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

void WriteEsds(BoxBuilder& b, const Mp4Track& track) {
    const uint32_t configLength = static_cast<uint32_t>(track.decoderConfig.size());
    const uint32_t specificInfo = configLength > 0 ? 5 + configLength : 0;
    const uint32_t decoderConfig = 13 + specificInfo;
    const uint32_t slConfig = 5 + 1;
    const uint32_t esDescriptor = 3 + (5 + decoderConfig) + slConfig;
    const uint32_t maxSample = track.sampleSizes.empty()
                                   ? 0
                                   : *std::max_element(track.sampleSizes.begin(), track.sampleSizes.end());
    const Bitrates rates = MeasureBitrates(track);

    const size_t box = b.BeginFullBox("esds", 0, 0);
    b.U8(0x03);  // ES_Descriptor
    WriteDescriptorLength(b, esDescriptor);
    b.U16(track.id);  // ES_ID
    b.U8(0);          // no dependence, URL or OCR stream; priority 0
    b.U8(0x04);       // DecoderConfigDescriptor
    WriteDescriptorLength(b, decoderConfig);
    b.U8(track.audioType);
    b.U8((0x05 << 2) | 1);  // audio stream, upstream 0, reserved 1
    b.U24(std::min<uint32_t>(maxSample, 0xFFFFFF));
    b.U32(rates.max);
    b.U32(rates.average);
    if (configLength > 0) {
        b.U8(0x05);  // DecoderSpecificInfo
        WriteDescriptorLength(b, configLength);
        b.Bytes(track.decoderConfig);
    }
    b.U8(0x06);  // SLConfigDescriptor
    WriteDescriptorLength(b, 1);
    b.U8(0x02);  // predefined: as in MP4 files
    b.EndBox(box);
}

void WriteMp4a(BoxBuilder& b, const Mp4Track& track) {
    const size_t entry = b.BeginBox("mp4a");
    b.Zeros(6);
    b.U16(1);    // data reference index
    b.Zeros(8);  // reserved
    b.U16(1);    // one channel
    b.U16(16);   // sample size
    b.U16(0);    // pre_defined
    b.U16(0);    // reserved
    b.U32(track.timeScale << 16);  // sample rate, 16.16 fixed point
    WriteEsds(b, track);
    b.EndBox(entry);
}

void WriteStsd(BoxBuilder& b, const Mp4Track& track) {
    const size_t box = b.BeginFullBox("stsd", 0, 0);
    if (track.kind == TrackKind::Video) {
        b.U32(static_cast<uint32_t>(track.videoEntries.size()));
        for (const VideoSampleEntry& entry : track.videoEntries) WriteAvc1(b, track, entry);
    } else {
        b.U32(1);
        WriteMp4a(b, track);
    }
    b.EndBox(box);
}

void WriteStts(BoxBuilder& b, const Mp4Track& track) {
    const size_t box = b.BeginFullBox("stts", 0, 0);
    if (track.sampleSizes.empty()) {
        b.U32(0);
    } else {
        b.U32(1);
        b.U32(static_cast<uint32_t>(track.sampleSizes.size()));
        b.U32(track.sampleDuration);
    }
    b.EndBox(box);
}

// Written only for a track whose pictures are shown in another order than they are decoded.
void WriteCtts(BoxBuilder& b, const Mp4Track& track) {
    const std::vector<uint32_t>& offsets = track.compositionOffsets;
    if (offsets.empty()) return;
    const size_t box = b.BeginFullBox("ctts", 0, 0);
    const size_t countAt = b.Size();
    b.U32(0);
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
    b.EndBox(box);
}

// Without a sync sample table every sample is a sync sample; the table is written only when
// some samples are not.
void WriteStss(BoxBuilder& b, const Mp4Track& track) {
    const size_t syncCount = track.syncSampleNumbers.size();
    if (syncCount == 0 || syncCount == track.sampleSizes.size()) return;
    const size_t box = b.BeginFullBox("stss", 0, 0);
    b.U32(static_cast<uint32_t>(syncCount));
    for (uint32_t number : track.syncSampleNumbers) b.U32(number);
    b.EndBox(box);
}

void WriteStsz(BoxBuilder& b, const Mp4Track& track) {
    const size_t box = b.BeginFullBox("stsz", 0, 0);
    b.U32(0);  // sizes differ: one entry per sample
    b.U32(static_cast<uint32_t>(track.sampleSizes.size()));
    for (uint32_t size : track.sampleSizes) b.U32(size);
    b.EndBox(box);
}

void WriteStsc(BoxBuilder& b, const Mp4Track& track) {
    const size_t box = b.BeginFullBox("stsc", 0, 0);
    const size_t countAt = b.Size();
    b.U32(0);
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
    b.EndBox(box);
}

void WriteChunkOffsets(BoxBuilder& b, const Mp4Track& track, int64_t shift) {
    uint64_t last = 0;
    for (const Chunk& chunk : track.chunks) last = std::max(last, chunk.offset + shift);
    const bool wide = last > kMax32;
    const size_t box = b.BeginFullBox(wide ? "co64" : "stco", 0, 0);
    b.U32(static_cast<uint32_t>(track.chunks.size()));
    for (const Chunk& chunk : track.chunks) {
        const uint64_t offset = chunk.offset + shift;
        if (wide) b.U64(offset); else b.U32(static_cast<uint32_t>(offset));
    }
    b.EndBox(box);
}

void WriteTrak(BoxBuilder& b, const Mp4Track& track, uint32_t movieTimeScale, int64_t shift) {
    const size_t trak = b.BeginBox("trak");
    WriteTkhd(b, track, TrackDurationInMovie(track, movieTimeScale));
    if (track.hasEdit) WriteEdts(b, track, movieTimeScale);
    const size_t mdia = b.BeginBox("mdia");
    WriteMdhd(b, track);
    WriteHdlr(b, track);
    const size_t minf = b.BeginBox("minf");
    WriteMediaHeader(b, track);
    WriteDinf(b);
    const size_t stbl = b.BeginBox("stbl");
    WriteStsd(b, track);
    WriteStts(b, track);
    WriteCtts(b, track);
    WriteStss(b, track);
    WriteStsc(b, track);
    WriteStsz(b, track);
    WriteChunkOffsets(b, track, shift);
    b.EndBox(stbl);
    b.EndBox(minf);
    b.EndBox(mdia);
    b.EndBox(trak);
}

}  // namespace

std::vector<uint8_t> BuildMoov(const MovieInfo& movie, const std::vector<Mp4Track>& tracks,
                               int64_t chunkOffsetShift) {
    BoxBuilder b;
    uint64_t duration = 0;
    for (const Mp4Track& track : tracks) {
        duration = std::max(duration, TrackDurationInMovie(track, movie.timeScale));
    }
    const size_t moov = b.BeginBox("moov");
    WriteMvhd(b, movie, duration, static_cast<uint32_t>(tracks.size() + 1));
    WriteIods(b, movie);
    for (const Mp4Track& track : tracks) WriteTrak(b, track, movie.timeScale, chunkOffsetShift);
    b.EndBox(moov);
    return b.Data();
}

}  // namespace vardel::mp4
