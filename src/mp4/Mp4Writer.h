// Writes one MP4 file in a single pass: media data as the samples come, the index (moov) at the
// end. Tracks are created lazily and numbered in the order they are added; track id 0 never
// exists. The file appears under its name only when Close succeeds.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "mp4/AtomicOutputFile.h"
#include "mp4/MoovBuilder.h"
#include "mp4/Mp4Track.h"

namespace vardel::mp4 {

// One piece of a sample; a sample may be written from several, so that a caller can rewrite
// parts of its data (length fields, say) without copying the rest.
struct SamplePart {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

struct WriterOptions {
    // Move the index in front of the media data once the file is complete, so that players can
    // start before they have read the whole file. Costs one more copy of the media data.
    bool faststart = false;
    // Once a stop is requested, Close puts nothing in place: the file is given up.
    std::stop_token stop = {};
};

class Mp4Writer {
public:
    // Starts the file (ftyp and the media data header). False with Error() when it cannot be
    // created.
    bool Create(const std::string& path, const WriterOptions& options = {});
    bool IsOpen() const { return m_file.IsOpen(); }

    void SetTimeScale(uint32_t timeScale) { m_movie.timeScale = timeScale; }
    void SetVideoProfileLevel(uint8_t level) { m_movie.visualProfileLevel = level; }
    void SetAudioProfileLevel(uint8_t level) { m_movie.audioProfileLevel = level; }

    // Each returns the new track's id, or 0 when no file is open.
    uint32_t AddH264VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width,
                               uint16_t height, uint8_t profile, uint8_t profileCompatibility,
                               uint8_t level, uint8_t lengthSizeMinusOne);
    uint32_t AddAudioTrack(uint32_t timeScale, uint64_t sampleDuration, uint8_t audioType);

    // Starts another sample entry of an H.264 track, for the samples written from now on (a
    // new picture size, say). Returns its 1-based index, or 0 for an unknown track.
    uint32_t AddH264SampleEntry(uint32_t trackId, uint16_t width, uint16_t height, uint8_t profile,
                                uint8_t profileCompatibility, uint8_t level);
    // The entry (1-based) whose first SPS is this one, or 0.
    uint32_t FindH264SampleEntry(uint32_t trackId, const uint8_t* sps, uint16_t size) const;
    // Describes the samples written from now on with an earlier entry.
    bool SelectH264SampleEntry(uint32_t trackId, uint32_t entry);

    // These describe the track's current sample entry.
    bool AddH264SequenceParameterSet(uint32_t trackId, const uint8_t* nal, uint16_t size);
    bool AddH264PictureParameterSet(uint32_t trackId, const uint8_t* nal, uint16_t size);
    bool SetH264SampleFormat(uint32_t trackId, uint8_t chromaFormat, uint8_t bitDepthLumaMinus8,
                             uint8_t bitDepthChromaMinus8);
    bool SetPixelAspectRatio(uint32_t trackId, uint32_t h, uint32_t v);

    // One offset per sample written, from decoding time to composition time, in the track's
    // time scale.
    bool SetCompositionOffsets(uint32_t trackId, std::vector<uint32_t> offsets);
    bool SetTrackESConfiguration(uint32_t trackId, const uint8_t* config, uint32_t size);
    // Presents `mediaDuration` ticks of the track starting `mediaTime` ticks into its media.
    bool SetTrackEdit(uint32_t trackId, uint64_t mediaTime, uint64_t mediaDuration);

    // Appends one sample with the track's fixed duration. Consecutive samples of one track (and
    // of one sample entry) share a chunk. False for an unknown track or a failed write.
    bool WriteSample(uint32_t trackId, const uint8_t* data, uint32_t size, bool isSync) {
        const SamplePart whole{data, size};
        return WriteSample(trackId, &whole, 1, isSync);
    }
    // The same for a sample given as pieces, stored back to back. With `referenced`, the pieces
    // are not copied: their bytes must stay as they are until the next Flush (or Close).
    bool WriteSample(uint32_t trackId, const SamplePart* parts, size_t count, bool isSync,
                     bool referenced = false);
    // Hands every sample written so far to the system, so that referenced bytes may change.
    bool Flush() { return m_file.Flush(); }

    // A sample too large to hold whole is written as its start (WriteSample), then extended
    // piece by piece while nothing else is written. Each is false for a track whose last sample
    // is not the last thing in the file, or a failed write.
    bool ExtendLastSample(uint32_t trackId, const uint8_t* data, uint32_t size);
    // Overwrites bytes of the last sample, `offset` bytes into it.
    bool PatchLastSample(uint32_t trackId, uint64_t offset, const uint8_t* data, uint32_t size);
    bool MarkLastSampleSync(uint32_t trackId);
    // Takes the last sample back, its bytes and its entry in the tables.
    bool DropLastSample(uint32_t trackId);

    // Leaves `size` bytes of the media data unwritten (a hole that reads as zeros), referred to by
    // no sample. Lets tests reach offsets past 4 GiB without writing gigabytes.
    bool SkipMediaBytes(uint64_t size) { return m_file.Skip(size); }

    // Writes the index and puts the file in place. False with Error() when anything failed; the
    // file is then removed and an earlier file of that name is left as it was.
    bool Close();
    // Gives the file up: nothing appears under its name.
    void Abandon();

    bool Failed() const { return !m_error.empty() || m_file.Failed(); }
    const std::string& Error() const { return m_error.empty() ? m_file.Error() : m_error; }
    const Mp4Track* Track(uint32_t trackId) const;
    const std::vector<Mp4Track>& Tracks() const { return m_tracks; }

private:
    Mp4Track* FindTrack(uint32_t trackId);
    // The track, when its last sample ends the media data written so far.
    Mp4Track* TrackEndingTheFile(uint32_t trackId);
    VideoSampleEntry* CurrentVideoEntry(uint32_t trackId);
    Mp4Track& NewTrack(TrackKind kind, uint32_t timeScale, uint64_t sampleDuration);
    bool FinishMediaDataHeader();
    bool WriteWithIndexFirst();

    AtomicOutputFile m_file;
    std::string m_path;
    WriterOptions m_options;
    MovieInfo m_movie;
    std::vector<Mp4Track> m_tracks;
    uint32_t m_lastTrackWritten = 0;
    uint64_t m_mediaDataStart = 0;  // first byte after the mdat header
    std::string m_error;            // a failure of the second file, when the index is moved
};

}  // namespace vardel::mp4
