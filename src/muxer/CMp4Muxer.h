// Turns the frames of one recording into one MP4 file: the H.264 track (created at the first
// SPS, one length-prefixed sample per frame, shown in display order; H264TrackBuilder) and the
// AAC track (AacTrackBuilder). One muxer serves one recording and is then dropped: construct,
// Open, any mix of WriteVideoFrame and WriteAudioFrame in record order, Close (or Finish, or
// Abandon); nothing it is told after that is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "muxer/FinishedMp4.h"

// The writer and the track builders stay behind the muxer: callers of the muxer (the conversion,
// the dialog) never see their headers, nor those of the H.264 parser and the AAC encoder.
namespace vardel::mp4 {
class Mp4Writer;
}  // namespace vardel::mp4

namespace vardel {

class AacTrackBuilder;
class H264TrackBuilder;

// Where the AAC encoder runs: on a thread of its own, or in the caller's.
enum class AudioEncoderMode { Thread, Inline };

struct MuxerSettings {
    bool faststart = false;     // index in front of the media data
    std::string aacCopyPath;    // where the ADTS copy of the audio goes; empty: no copy
    std::stop_token stop = {};  // once requested, Close puts no MP4 file in place
    // The AAC encoder on a thread of its own, or in the caller's: the same bytes either way.
    AudioEncoderMode audioEncoderMode = AudioEncoderMode::Thread;
    // Hears the muxer's fixed diagnostics, word for word as users and scripts know them from
    // standard output (some end no line); the muxer prints nothing itself. None told when empty.
    std::function<void(const std::string& text)> diagnostic = {};
};

// What a muxer did with its recording, for the per-recording report.
struct MuxerStatistics {
    uint32_t videoFramesWritten = 0;
    uint32_t videoFramesBeforeSps = 0;       // scanned but not stored: no track existed yet
    uint32_t audioFramesWritten = 0;         // AAC frames of 1024 samples
    uint32_t spsRefused = 0;                 // damaged: they neither made the track nor resized it
    uint32_t videoFramesWithoutNalUnit = 0;  // no start code anywhere in them: left out
};

class CMp4Muxer {
public:
    explicit CMp4Muxer(MuxerSettings settings = {});
    CMp4Muxer(const CMp4Muxer&) = delete;
    CMp4Muxer& operator=(const CMp4Muxer&) = delete;
    ~CMp4Muxer();

    // Creates the MP4 file; success shows in IsOpen(). Tells the diagnostic
    // "ERROR:Open file fialed.\n" when the file cannot be created.
    void Open(const char* path);
    bool IsOpen() const { return m_file != nullptr; }

    // A caller with no use for a frame write's result says so where it drops it (the conversion
    // learns what became of the frames from Statistics(), of a failed write from WriteFailed()).
    //
    // -1 refused (no frame, length 0, or no MP4 file); 1 handled. A frame whose SPS gives
    // another picture size starts a new sample entry of the track.
    [[nodiscard]] int32_t WriteVideoFrame(const uint8_t* frame, int32_t length);
    // A frame too large to be held whole comes in pieces: BeginVideoFrame with its head, which is
    // looked at as WriteVideoFrame looks at a whole frame (so the frame's parameter sets and the
    // start of its first slice must lie in the head; the reader's heads are 1 MiB), then
    // ContinueVideoFrame with each piece that follows, and EndVideoFrame once the whole frame
    // came, or AbandonVideoFrame when the rest never will: its sample is taken back.
    [[nodiscard]] int32_t BeginVideoFrame(const uint8_t* head, int32_t headLength);
    void ContinueVideoFrame(const uint8_t* piece, uint32_t length);
    void EndVideoFrame();
    void AbandonVideoFrame();

    // The frames from now on follow a damaged region of the recording: the pictures before it
    // are all shown before them, whatever their order counts say.
    void StartAfterDamage();

    // `law`: 1 A-law, 2 mu-law. Encodes the G.711 code words of one audio record into the AAC
    // track (created at the first audio frame) and the ADTS copy. What goes wrong with the sound
    // is told by Warnings() at the end; a record of another law adds no sound.
    void WriteAudioFrame(const uint8_t* codes, int32_t length, int32_t law);

    // Frames per second from the recording's media headers; the job may set it before the video
    // track exists. 0 (or never set): none given, so the SPS's timing gives it, or else 25.
    void SetFrameRate(int32_t framesPerSecond);

    // From now on the bytes of every video frame stay unchanged until FlushFrames (or Close): the
    // muxer may then write them without copying. Off by default: frames are used only during
    // the call that hands them over.
    void KeepFramesUntilFlushed();
    // Hands the frames written so far to the system, after which their bytes may change.
    void FlushFrames();

    // Drains the AAC encoder into the track, then finalises the MP4 file. True when the file is
    // complete and in place; false when there was no file or writing it failed (the partial file
    // is then removed; see Failure()).
    [[nodiscard]] bool Close();
    // Close in two steps: Finish completes the MP4 file but leaves it under its temporary name;
    // TakeFinished hands it over, to be put in place later (see FinishedMp4).
    [[nodiscard]] bool Finish();
    FinishedMp4 TakeFinished() { return std::move(m_finished); }
    // Gives the file up without finishing it: nothing appears under its name.
    void Abandon();

    // Whether any video or audio record was handed over, whatever came of it: without one the
    // input was no recording, and its MP4 file would hold nothing.
    bool ReceivedMedia() const { return m_receivedMedia; }
    // Whether the MP4 file will hold anything: a video frame, or sound an encoder took.
    bool HoldsMedia() const;
    // A write to the MP4 file failed: the file will not be completed.
    bool WriteFailed() const;
    // Why the file could not be created, written, finished or put in place, as the step below
    // said it (a full disk stays StatusCode::NoSpace, a stop StatusCode::Stopped, a name the file
    // system refuses its own code); OK while nothing failed.
    const Status& Failure() const;
    MuxerStatistics Statistics() const;
    // What went wrong without failing the MP4 file (the audio encoder, the ADTS copy).
    const std::vector<std::string>& Warnings() const { return m_warnings; }

private:
    // The checks every video record meets, whole or the head of one in pieces: false when it is
    // refused (no frame, length 0, or no MP4 file).
    [[nodiscard]] bool AcceptsVideoRecord(const uint8_t* frame, int32_t length);
    void NoteMediaRecord();
    void Diagnose(const char* text) const;

    MuxerSettings m_settings;
    std::vector<std::string> m_warnings;     // before the builders, which add to them
    std::unique_ptr<mp4::Mp4Writer> m_file;  // from Open to Finish
    std::unique_ptr<H264TrackBuilder> m_video;
    std::unique_ptr<AacTrackBuilder> m_audio;
    FinishedMp4 m_finished;  // from Finish until it is put in place or taken
    bool m_receivedMedia = false;
    Status m_failure;
};

}  // namespace vardel
