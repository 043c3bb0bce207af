// Turns the frames of one recording into one MP4 file: the H.264 track (created at the first
// SPS, one length-prefixed sample per frame, shown in display order) and the AAC track. One muxer serves one recording:
// construct, Open, any mix of WriteVideoFrame and WriteAudioFrame in record order, Close.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "audio/AacEncoderThread.h"
#include "audio/CAacTranscoder.h"
#include "h264/NalLengthRewriter.h"
#include "h264/NalUnit.h"
#include "h264/PictureOrderCounter.h"
#include "h264/SequenceParameterSet.h"
#include "muxer/AacCopyFile.h"
#include "muxer/CompositionOrder.h"
#include "muxer/FinishedMp4.h"
#include "muxer/VideoTiming.h"

// The writer stays behind the muxer: callers of the muxer (the conversion, the dialog) never see
// its headers.
namespace vardel::mp4 {
class Mp4Writer;
struct SamplePart;
}  // namespace vardel::mp4

namespace vardel {

struct MuxerSettings {
    bool faststart = false;  // index in front of the media data
    std::string aacCopyPath;  // where the ADTS copy of the audio goes; empty: no copy
    std::stop_token stop = {};  // once requested, Close puts no MP4 file in place
    // The AAC encoder on a thread of its own, or in the caller's: the same bytes either way.
    AacEncoderThread::Mode audioEncoderMode = AacEncoderThread::Mode::Thread;
    // Hears the muxer's fixed diagnostics, word for word as users and scripts know them from
    // standard output (some end no line); the muxer prints nothing itself. None told when empty.
    std::function<void(const std::string& text)> diagnostic = {};
};

// What a muxer did with its recording, for the per-recording report.
struct MuxerStatistics {
    uint32_t videoFramesWritten = 0;
    uint32_t videoFramesBeforeSps = 0;      // scanned but not stored: no track existed yet
    uint32_t audioFramesWritten = 0;        // AAC frames of 1024 samples
    uint32_t spsRefused = 0;                // damaged: they neither made the track nor resized it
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
    void StartAfterDamage() {
        if (m_videoTrack != 0) ReleaseHeldField();  // a field before the damage pairs with none after it
        m_composition.ShowWaiting();
    }

    // Always 0. `law`: 1 A-law, 2 mu-law. Encodes the G.711 code words of one audio record into
    // the AAC track (created at the first audio frame) and the ADTS copy.
    [[nodiscard]] int32_t WriteAudioFrame(const uint8_t* codes, int32_t length, int32_t law);

    // From now on the bytes of every video frame stay unchanged until FlushFrames (or Close): the
    // muxer may then write them without copying. Off by default: frames are used only during
    // the call that hands them over.
    void KeepFramesUntilFlushed() { m_framesKeptUntilFlushed = true; }
    // Hands the frames written so far to the system, after which their bytes may change.
    void FlushFrames();

    // Drains the AAC encoder into the track, then finalises the MP4 file. True when the file is
    // complete and in place; false when there was no file or writing it failed (the partial file
    // is then removed; see Error()).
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
    bool HoldsMedia() const { return m_statistics.videoFramesWritten > 0 || m_soundEncoded; }
    // A write to the MP4 file failed: the file will not be completed.
    bool WriteFailed() const;
    const std::string& Error() const { return m_error; }
    // The system's error number behind Error() (ENOSPC for a full disk), 0 when none was.
    int ErrorNumber() const { return m_errorNumber; }
    const MuxerStatistics& Statistics() const { return m_statistics; }
    // What went wrong without failing the MP4 file (the audio encoder, the ADTS copy).
    const std::vector<std::string>& Warnings() const { return m_warnings; }

    // Frames per second from the recording's media headers; the job may set it before the video
    // track exists. 0: none given, so the SPS's timing gives it, or else 25.
    int32_t m_frameRate = 0;

private:
    // The number of frame bytes the NAL scan covered when the sample was stored; 0 when it was
    // not (no track yet, or none could be made); -1 without file or frame.
    [[nodiscard]] int32_t WriteH264Frame(const uint8_t* frame, int32_t length);
    [[nodiscard]] bool TakeParameterSets();
    [[nodiscard]] uint32_t AddVideoTrack(const SpsFields& format, const NalUnit& sps);
    void StartSampleEntryIfResized(const SpsFields& format, const NalUnit& sps);
    void FinishVideo();
    // Places the frame stored last in display order; `mayStartDecoding` for an I picture with a
    // recovery point, which may become a sync sample (FinishVideo).
    void NoteDisplayOrder(const std::optional<PictureOrder>& order, bool mayStartDecoding);
    // Whether the frame just scanned (m_nals) holds slices, every one an I (or SI) slice.
    [[nodiscard]] bool IsIntraPicture() const;
    // The field just rewritten (m_sampleParts) waits for the field of the other parity.
    void HoldField(const PictureOrder& order, bool idr, bool mayStartDecoding);
    // Writes a waiting field as a sample of its own.
    void ReleaseHeldField();
    // Writes the waiting field and the one just rewritten as one sample.
    [[nodiscard]] bool PairFields(const PictureOrder& second, bool idr, bool mayStartDecoding);
    // Appends the rewritten bytes of a frame coming in pieces, then its patches.
    void ExtendStreamedFrame(std::span<const uint8_t> rewritten);
    [[nodiscard]] bool AddAudioTrack();
    void StoreAdtsFrames(const uint8_t* frames, int32_t size);
    void FinishAudio();
    void NoteMediaRecord();
    void Diagnose(const char* text) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_timeScale = 0;
    uint32_t m_sampleDuration = 0;  // of the video track, in its time scale
    uint32_t m_videoTrack = 0;
    uint32_t m_audioTrack = 0;
    std::unique_ptr<mp4::Mp4Writer> m_file;
    FinishedMp4 m_finished;  // from Finish until it is put in place or taken
    bool m_spsAdded = false;
    bool m_ppsAdded = false;
    bool m_firstFrameSeen = false;
    bool m_audioTrackAdded = false;
    bool m_framesKeptUntilFlushed = false;
    bool m_receivedMedia = false;
    bool m_soundEncoded = false;  // an encoder took code words

    std::unique_ptr<CAacTranscoder> m_transcoder;  // from the first audio record to Close
    std::unique_ptr<AacEncoderThread> m_audioEncoder;  // runs m_transcoder while it is open
    AacCopyFile m_sideFile;  // open from the first record on, when a copy was asked for

    MuxerSettings m_settings;
    MuxerStatistics m_statistics;
    std::string m_error;
    int m_errorNumber = 0;
    std::vector<std::string> m_warnings;
    // The frame being rewritten into a sample, reused from frame to frame: its NAL units, their
    // big-endian length fields, and the pieces (frame bytes and length fields) of the sample.
    std::vector<NalUnit> m_nals;
    PictureOrderCounter m_pictureOrder;  // of the frames as they come
    CompositionOrder m_composition;      // of the frames stored
    std::vector<std::array<uint8_t, 4>> m_lengthFields;
    std::vector<mp4::SamplePart> m_sampleParts;
    // Of the head of a frame coming in pieces: its sample's length, and where the size of its
    // last unit stands.
    uint64_t m_sampleLength = 0;
    std::optional<uint64_t> m_lastLengthField;
    std::vector<uint8_t> m_audioOutput;  // ADTS frames due after one audio record; reused
    // The frame coming in pieces, when its head became a sample that the pieces extend.
    bool m_streamedFrameStored = false;
    bool m_streamingFrame = false;            // the head of such a frame is being written
    bool m_streamedHeadHeldUnit = false;      // its head held a NAL unit
    std::optional<PictureOrder> m_streamedOrder;  // its place in display order, once it is whole
    bool m_streamedMayStartDecoding = false;
    std::vector<uint32_t> m_recoveryPictures;  // samples (1-based) of I pictures with a recovery point
    struct HeldField {
        std::vector<uint8_t> sample;  // rewritten
        PictureOrder order;
        bool idr = false;
        bool mayStartDecoding = false;
    };
    std::optional<HeldField> m_heldField;
    NalLengthRewriter m_streamedFrame;
    std::vector<NalLengthRewriter::Patch> m_streamedPatches;
};

}  // namespace vardel
