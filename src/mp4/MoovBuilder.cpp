#include "mp4/MoovBuilder.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "mp4/BoxBuilder.h"
#include "mp4/SampleDescriptionBoxes.h"
#include "mp4/SampleTableBoxes.h"

namespace vardel::mp4 {
namespace {

constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint16_t kLanguageUndetermined = 0x55C4;     // "und", packed as three 5-bit letters
constexpr uint8_t kInitialObjectDescriptorTag = 0x10;  // MP4_IOD_Tag of ISO/IEC 14496-14

// Rescales a duration between time scales, rounding to the nearest tick.
uint64_t Rescale(uint64_t value, uint32_t from, uint32_t to) {
    if (from == 0) return 0;
    // Whole units and remainder apart, so that no product passes 64 bits.
    return value / from * to + ((value % from) * to + from / 2) / from;
}

uint64_t TrackDurationInMovie(const Mp4Track& track, uint32_t movieTimeScale) {
    const uint64_t media = track.hasEdit ? track.editMediaDuration : track.MediaDuration();
    return Rescale(track.startDelay, track.timeScale, movieTimeScale) + Rescale(media, track.timeScale, movieTimeScale);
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
    const FullBox mvhd(b, "mvhd", wide ? 1 : 0, 0);
    WriteTimes(b, wide);
    b.U32(movie.timeScale);
    if (wide)
        b.U64(duration);
    else
        b.U32(static_cast<uint32_t>(duration));
    b.U32(0x00010000);  // rate 1.0
    b.U16(0x0100);      // volume 1.0
    b.Zeros(2 + 8);     // reserved
    WriteMatrix(b);
    b.Zeros(24);  // pre_defined
    b.U32(nextTrackId);
}

void WriteIods(BoxBuilder& b, const MovieInfo& movie) {
    const FullBox iods(b, "iods", 0, 0);
    const Descriptor initialObject(b, kInitialObjectDescriptorTag);
    b.U16((1 << 6) | 0x0F);  // ObjectDescriptorID 1, no URL, no inline profiles, reserved bits
    b.U8(0xFF);              // OD profile: none required
    b.U8(0xFF);              // scene profile: none required
    b.U8(movie.audioProfileLevel);
    b.U8(movie.visualProfileLevel);
    b.U8(0xFF);  // graphics profile: none required
}

void WriteTkhd(BoxBuilder& b, const Mp4Track& track, uint64_t duration) {
    const bool wide = duration > kMax32;
    const FullBox tkhd(b, "tkhd", wide ? 1 : 0, 0x000003);  // enabled, in movie
    WriteTimes(b, wide);
    b.U32(track.id);
    b.U32(0);  // reserved
    if (wide)
        b.U64(duration);
    else
        b.U32(static_cast<uint32_t>(duration));
    b.Zeros(8);                                          // reserved
    b.U16(0);                                            // layer
    b.U16(0);                                            // alternate group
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
}

// One edit per part of the presentation: the time in front of the media, when it starts late
// (media time -1: nothing shown), then the media itself.
void WriteEdts(BoxBuilder& b, const Mp4Track& track, uint32_t movieTimeScale) {
    struct Edit {
        uint64_t segment;  // in the movie's time scale
        int64_t mediaTime;
    };
    std::vector<Edit> edits;
    if (track.startDelay > 0) edits.push_back({Rescale(track.startDelay, track.timeScale, movieTimeScale), -1});
    const uint64_t media = track.hasEdit ? track.editMediaDuration : track.MediaDuration();
    edits.push_back({Rescale(media, track.timeScale, movieTimeScale),
                     track.hasEdit ? static_cast<int64_t>(track.editMediaTime) : 0});
    const bool wide = std::any_of(edits.begin(), edits.end(),
                                  [](const Edit& e) { return e.segment > kMax32 || e.mediaTime > 0x7FFFFFFF; });
    const Box edts(b, "edts");
    const FullBox elst(b, "elst", wide ? 1 : 0, 0);
    b.U32(static_cast<uint32_t>(edits.size()));
    for (const Edit& e : edits) {
        if (wide) {
            b.U64(e.segment);
            b.U64(static_cast<uint64_t>(e.mediaTime));
        } else {
            b.U32(static_cast<uint32_t>(e.segment));
            b.U32(static_cast<uint32_t>(e.mediaTime));
        }
        b.U32(0x00010000);  // media rate 1.0
    }
}

void WriteMdhd(BoxBuilder& b, const Mp4Track& track) {
    const uint64_t duration = track.MediaDuration();
    const bool wide = duration > kMax32;
    const FullBox mdhd(b, "mdhd", wide ? 1 : 0, 0);
    WriteTimes(b, wide);
    b.U32(track.timeScale);
    if (wide)
        b.U64(duration);
    else
        b.U32(static_cast<uint32_t>(duration));
    b.U16(kLanguageUndetermined);
    b.U16(0);
}

void WriteHdlr(BoxBuilder& b, const Mp4Track& track) {
    const bool video = track.kind == TrackKind::Video;
    const FullBox hdlr(b, "hdlr", 0, 0);
    b.U32(0);  // pre_defined
    b.FourCc(video ? "vide" : "soun");
    b.Zeros(12);
    const char* name = video ? "VideoHandler" : "SoundHandler";
    b.Bytes(reinterpret_cast<const uint8_t*>(name), std::char_traits<char>::length(name) + 1);
}

void WriteMediaHeader(BoxBuilder& b, const Mp4Track& track) {
    if (track.kind == TrackKind::Video) {
        const FullBox vmhd(b, "vmhd", 0, 1);
        b.Zeros(8);  // graphics mode copy, no colour
    } else {
        const FullBox smhd(b, "smhd", 0, 0);
        b.Zeros(4);  // balance centred
    }
}

void WriteDinf(BoxBuilder& b) {
    const Box dinf(b, "dinf");
    const FullBox dref(b, "dref", 0, 0);
    b.U32(1);
    const FullBox url(b, "url ", 0, 1);  // the media data is in this file
}

void WriteStbl(BoxBuilder& b, const Mp4Track& track, int64_t shift) {
    const Box stbl(b, "stbl");
    WriteStsd(b, track);
    WriteStts(b, track);
    WriteCtts(b, track);
    WriteStss(b, track);
    WriteStsc(b, track);
    WriteStsz(b, track);
    WriteChunkOffsets(b, track, shift);
}

void WriteMinf(BoxBuilder& b, const Mp4Track& track, int64_t shift) {
    const Box minf(b, "minf");
    WriteMediaHeader(b, track);
    WriteDinf(b);
    WriteStbl(b, track, shift);
}

void WriteMdia(BoxBuilder& b, const Mp4Track& track, int64_t shift) {
    const Box mdia(b, "mdia");
    WriteMdhd(b, track);
    WriteHdlr(b, track);
    WriteMinf(b, track, shift);
}

void WriteTrak(BoxBuilder& b, const Mp4Track& track, uint32_t movieTimeScale, int64_t shift) {
    const Box trak(b, "trak");
    WriteTkhd(b, track, TrackDurationInMovie(track, movieTimeScale));
    if (track.HasEdits()) WriteEdts(b, track, movieTimeScale);
    WriteMdia(b, track, shift);
}

}  // namespace

std::vector<uint8_t> BuildMoov(const MovieInfo& movie, const std::vector<Mp4Track>& tracks, int64_t chunkOffsetShift) {
    BoxBuilder b;
    uint64_t duration = 0;
    for (const Mp4Track& track : tracks) {
        duration = std::max(duration, TrackDurationInMovie(track, movie.timeScale));
    }
    {
        const Box moov(b, "moov");
        WriteMvhd(b, movie, duration, static_cast<uint32_t>(tracks.size() + 1));
        WriteIods(b, movie);
        for (const Mp4Track& track : tracks) WriteTrak(b, track, movie.timeScale, chunkOffsetShift);
    }
    return b.Data();
}

}  // namespace vardel::mp4
