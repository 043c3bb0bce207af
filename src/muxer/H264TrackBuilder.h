// Builds the H.264 track of an MP4 file from a recording's video frames: created at the first SPS
// H.264 allows, one length-prefixed sample per frame (two field pictures that come one a record
// make one), a sample entry per picture size, shown in display order, with the pictures a player
// may start at marked. What becomes of each frame VideoSampleRules decides; the builder carries
// it out. The muxer owns it and hands it the writer with each call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "h264/NalLengthRewriter.h"
#include "h264/NalUnit.h"
#include "h264/PictureOrderCounter.h"
#include "h264/SequenceParameterSet.h"
#include "muxer/CompositionOrder.h"
#include "muxer/VideoSampleRules.h"

namespace vardel::mp4 {
class Mp4Writer;
struct SamplePart;
}  // namespace vardel::mp4

namespace vardel {

class H264TrackBuilder {
public:
    // What became of the frames, for the muxer's statistics.
    struct Counts {
        uint32_t framesWritten = 0;
        uint32_t framesBeforeSps = 0;       // scanned but not stored: no track existed yet
        uint32_t spsRefused = 0;            // damaged: they neither made the track nor resized it
        uint32_t framesWithoutNalUnit = 0;  // no start code anywhere in them: left out
    };

    using Diagnostic = std::function<void(const std::string& text)>;

    // `warnings` receives, at Finish, what was left out without failing the file; `diagnostic`
    // (may be empty) hears that the track could not be made, as CMp4Muxer's settings tell.
    H264TrackBuilder(std::vector<std::string>& warnings, Diagnostic diagnostic);
    H264TrackBuilder(const H264TrackBuilder&) = delete;
    H264TrackBuilder& operator=(const H264TrackBuilder&) = delete;
    ~H264TrackBuilder();

    // Frames per second from the recording's media header; counts only until the track is made.
    // 0: none given, so the SPS's timing gives it, or else 25.
    void SetFrameRate(int32_t framesPerSecond) { m_frameRate = framesPerSecond; }
    // See CMp4Muxer::KeepFramesUntilFlushed.
    void KeepFramesUntilFlushed() { m_framesKeptUntilFlushed = true; }

    // One whole frame of `length` > 0 bytes; what became of it shows in Counts(), a failed write
    // in the writer.
    void WriteFrame(mp4::Mp4Writer& file, const uint8_t* frame, int32_t length);
    // The head of a frame coming in pieces, of which the last `heldBack` bytes may begin a start
    // code (NalLengthRewriter::HeldBack) and wait for the next piece; headLength - heldBack > 0.
    // Then ContinueFrame with each piece, and EndFrame or AbandonFrame (see CMp4Muxer).
    void BeginFrame(mp4::Mp4Writer& file, const uint8_t* head, int32_t headLength, int32_t heldBack);
    void ContinueFrame(mp4::Mp4Writer& file, const uint8_t* piece, uint32_t length);
    void EndFrame(mp4::Mp4Writer& file);
    void AbandonFrame(mp4::Mp4Writer& file);
    // See CMp4Muxer::StartAfterDamage.
    void StartAfterDamage(mp4::Mp4Writer& file);

    // A frame came: from then on the movie counts in the video's time scale.
    bool Begun() const { return m_begun; }
    const Counts& FrameCounts() const { return m_counts; }

    // Writes a field still waiting for its pair, and the display order and start delay (the
    // pictures wait for the frames left out before the first SPS when `withSound`, which was
    // recorded with them). No frame may follow.
    void Finish(mp4::Mp4Writer& file, bool withSound);

private:
    // Scans the frame and does with it what the rules decide.
    void StoreFrame(mp4::Mp4Writer& file, const uint8_t* frame, int32_t length);
    [[nodiscard]] bool TakeParameterSets(mp4::Mp4Writer& file, std::span<const VideoSampleRules::ParameterSet> sets);
    [[nodiscard]] uint32_t AddTrack(mp4::Mp4Writer& file, const SpsFields& format, const NalUnit& sps);
    // Places the frame stored last in display order; `mayStartDecoding` for an I picture with a
    // recovery point, which may become a sync sample (Finish).
    void NoteDisplayOrder(mp4::Mp4Writer& file, const std::optional<PictureOrder>& order, bool mayStartDecoding);
    // Whether the frame just scanned (m_nals) holds slices, every one an I (or SI) slice.
    [[nodiscard]] bool IsIntraPicture() const;
    // The field just rewritten (m_sampleParts) waits for the field of the other parity.
    void HoldField(const PictureOrder& order, bool idr, bool mayStartDecoding);
    // Writes a waiting field as a sample of its own.
    void ReleaseHeldField(mp4::Mp4Writer& file);
    // Writes the waiting field and the one just rewritten as one sample.
    [[nodiscard]] bool PairFields(mp4::Mp4Writer& file, const PictureOrder& second, bool idr, bool mayStartDecoding);
    // Appends the rewritten bytes of a frame coming in pieces, then its patches.
    void ExtendStreamedFrame(mp4::Mp4Writer& file, std::span<const uint8_t> rewritten);
    void ReportLeftOut();

    std::vector<std::string>& m_warnings;
    Diagnostic m_diagnostic;
    Counts m_counts;
    int32_t m_frameRate = 0;
    bool m_framesKeptUntilFlushed = false;
    bool m_begun = false;
    VideoSampleRules m_rules;
    uint32_t m_track = 0;
    uint32_t m_sampleDuration = 0;  // in the track's time scale
    bool m_ppsAdded = false;        // to the sample entry in use

    // The frame being rewritten into a sample, reused from frame to frame: its NAL units, their
    // big-endian length fields, and the pieces (frame bytes and length fields) of the sample.
    std::vector<NalUnit> m_nals;
    std::vector<std::array<uint8_t, 4>> m_lengthFields;
    std::vector<mp4::SamplePart> m_sampleParts;
    CompositionOrder m_composition;            // of the frames stored
    std::vector<uint32_t> m_recoveryPictures;  // samples (1-based) of I pictures with a recovery point
    struct HeldField {
        std::vector<uint8_t> sample;  // rewritten
        PictureOrder order;
        bool idr = false;
        bool mayStartDecoding = false;
    };
    std::optional<HeldField> m_heldField;

    // The frame coming in pieces. Of its head: the sample's length, and where the size of its
    // last unit stands.
    bool m_streamingFrame = false;  // its head is being written
    uint64_t m_sampleLength = 0;
    std::optional<uint64_t> m_lastLengthField;
    bool m_streamedFrameStored = false;           // its head became a sample that the pieces extend
    std::optional<PictureOrder> m_streamedOrder;  // its place in display order, once it is whole
    bool m_streamedMayStartDecoding = false;
    NalLengthRewriter m_streamedFrame;
    std::vector<NalLengthRewriter::Patch> m_streamedPatches;
};

}  // namespace vardel
