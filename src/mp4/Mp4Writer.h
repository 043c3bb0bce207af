// Writes one MP4 file in a single pass: media data as the samples come, the index (moov) at the
// end. Tracks are created lazily and numbered in the order they are added; track id 0 never
// exists. The file appears under its name only when Close succeeds.
//
// Every operation that can fail says so by its [[nodiscard]] result: false, or a track id or
// entry index of 0. A failed write leaves the file failed (Failed(), with the reason in Failure()):
// every later write is refused and Close removes the file, so a caller may stop at the first
// false or carry on and learn of the failure at the end.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/Status.h"
#include "files/AtomicOutputFile.h"
#include "mp4/MoovBuilder.h"
#include "mp4/Mp4Track.h"

namespace vardel::mp4 {

// One piece of a sample; a sample may be written from several, so that a caller can rewrite
// parts of its data (length fields, say) without copying the rest.
struct SamplePart {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// A new H.264 track: its timing, the size of its samples' NAL length fields, and its first
// sample entry.
struct H264TrackConfig {
    uint32_t timeScale = 0;
    uint64_t sampleDuration = 0;     // ticks; every sample takes it
    uint8_t lengthSizeMinusOne = 3;  // NAL units behind 4-byte lengths
    H264EntryConfig firstEntry;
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
    // Starts the file (ftyp and the media data header). False with Failure() when it cannot be
    // created.
    [[nodiscard]] bool Create(const std::string& path, const WriterOptions& options = {});
    bool IsOpen() const { return m_file.IsOpen(); }

    void SetTimeScale(uint32_t timeScale) { m_movie.timeScale = timeScale; }
    void SetVideoProfileLevel(uint8_t level) { m_movie.visualProfileLevel = level; }
    void SetAudioProfileLevel(uint8_t level) { m_movie.audioProfileLevel = level; }

    // Each returns the new track's id, or 0 when no file is open.
    [[nodiscard]] uint32_t AddH264VideoTrack(const H264TrackConfig& config);
    [[nodiscard]] uint32_t AddAudioTrack(uint32_t timeScale, uint64_t sampleDuration, uint8_t audioType);

    // Starts another sample entry of an H.264 track, for the samples written from now on (a
    // new picture size, say). Returns its 1-based index, or 0 for an unknown track.
    [[nodiscard]] uint32_t AddH264SampleEntry(uint32_t trackId, const H264EntryConfig& entry);
    // Describes the samples written from now on with an earlier entry (1-based).
    [[nodiscard]] bool SelectH264SampleEntry(uint32_t trackId, uint32_t entry);

    // These add to the track's current sample entry; false for an unknown track.
    [[nodiscard]] bool AddH264SequenceParameterSet(uint32_t trackId, const uint8_t* nal, uint16_t size);
    [[nodiscard]] bool AddH264PictureParameterSet(uint32_t trackId, const uint8_t* nal, uint16_t size);

    // One offset per sample written, from decoding time to composition time, in the track's
    // time scale. False for an unknown track or another number of offsets.
    [[nodiscard]] bool SetCompositionOffsets(uint32_t trackId, std::vector<uint32_t> offsets);
    [[nodiscard]] bool SetTrackESConfiguration(uint32_t trackId, const uint8_t* config, uint32_t size);
    // Presents `mediaDuration` ticks of the track starting `mediaTime` ticks into its media.
    [[nodiscard]] bool SetTrackEdit(uint32_t trackId, uint64_t mediaTime, uint64_t mediaDuration);
    // Starts the track's presentation `delay` ticks (of its time scale) into the movie: an empty
    // edit in front of what SetTrackEdit presents, or of the whole media.
    [[nodiscard]] bool SetTrackStartDelay(uint32_t trackId, uint64_t delay);

    // Appends one sample with the track's fixed duration. Consecutive samples of one track (and
    // of one sample entry) share a chunk. False for an unknown track or a failed write.
    [[nodiscard]] bool WriteSample(uint32_t trackId, const uint8_t* data, uint32_t size, bool isSync) {
        const SamplePart whole{data, size};
        return WriteSample(trackId, &whole, 1, isSync);
    }
    // The same for a sample given as pieces, stored back to back. With `referenced`, the pieces
    // are not copied: their bytes must stay as they are until the next Flush (or Close).
    [[nodiscard]] bool WriteSample(uint32_t trackId, const SamplePart* parts, size_t count, bool isSync,
                                   bool referenced = false);
    // Hands every sample written so far to the system, so that referenced bytes may change.
    [[nodiscard]] bool Flush() { return m_file.Flush(); }

    // A sample too large to hold whole is written as its start (WriteSample), then extended
    // piece by piece while nothing else is written. Each is false for a track whose last sample
    // is not the last thing in the file, or a failed write.
    [[nodiscard]] bool ExtendLastSample(uint32_t trackId, const uint8_t* data, uint32_t size);
    // Overwrites bytes of the last sample, `offset` bytes into it.
    [[nodiscard]] bool PatchLastSample(uint32_t trackId, uint64_t offset, const uint8_t* data, uint32_t size);
    [[nodiscard]] bool MarkLastSampleSync(uint32_t trackId);
    // Takes the last sample back, its bytes and its entry in the tables.
    [[nodiscard]] bool DropLastSample(uint32_t trackId);
    // Makes sample `number` (1-based, already written) a sync sample: one found to be a place
    // decoding can start from only once the samples after it came.
    [[nodiscard]] bool MarkSampleSync(uint32_t trackId, uint32_t number);

    // Writes the index and puts the file in place. False with Failure() when anything failed; the
    // file is then removed and an earlier file of that name is left as it was.
    [[nodiscard]] bool Close();
    // Close in two steps: Finish writes the index and leaves the file complete and on disk under
    // its temporary; TakeFinished then hands it over, for whoever puts it in place (PutInPlace).
    [[nodiscard]] bool Finish();
    files::AtomicOutputFile TakeFinished() { return std::move(m_file); }
    // Gives the file up: nothing appears under its name.
    void Abandon();

    bool Failed() const { return !Failure().Ok(); }
    // The first failure, OK while there was none; a full disk is StatusCode::NoSpace.
    const Status& Failure() const { return m_failure.Ok() ? m_file.Failure() : m_failure; }
    const Mp4Track* Track(uint32_t trackId) const;
    const std::vector<Mp4Track>& Tracks() const { return m_tracks; }

protected:
    // The file the media data goes to, for a writer that lays it out otherwise (the tests leave
    // holes in it to reach offsets past 4 GiB without writing gigabytes).
    files::AtomicOutputFile& MediaFile() { return m_file; }

private:
    Mp4Track* FindTrack(uint32_t trackId);
    // The track, when its last sample ends the media data written so far.
    Mp4Track* TrackEndingTheFile(uint32_t trackId);
    VideoSampleEntry* CurrentVideoEntry(uint32_t trackId);
    Mp4Track& NewTrack(TrackKind kind, uint32_t timeScale, uint64_t sampleDuration);
    [[nodiscard]] bool FinishMediaDataHeader();
    [[nodiscard]] bool WriteWithIndexFirst();

    files::AtomicOutputFile m_file;
    std::string m_path;
    WriterOptions m_options;
    MovieInfo m_movie;
    std::vector<Mp4Track> m_tracks;
    uint32_t m_lastTrackWritten = 0;
    uint64_t m_mediaDataStart = 0;  // first byte after the mdat header
    Status m_failure;               // a stop, or a failure of the second file when the index is moved
};

}  // namespace vardel::mp4
