#include "muxer/CMp4Muxer.h"

#include <algorithm>
#include <cstring>

#include "base/BigEndian.h"
#include "h264/RecoveryPoint.h"
#include "h264/SliceHeader.h"
#include "h264/SequenceParameterSet.h"
#include "mp4/Mp4Writer.h"
#include "muxer/AdtsFrames.h"

namespace vardel {
namespace {

constexpr int32_t kTimeScale = 9000;
constexpr uint8_t kLengthSizeMinusOne = 3;
constexpr uint8_t kVisualProfileLevel = 1;
// ffmpeg, and the browsers built on it, refuse a track of more sample entries than this.
constexpr size_t kMaxSampleEntries = 1024;
constexpr uint32_t kSliceTypeI = 2;
constexpr uint32_t kSliceTypeSI = 4;

constexpr uint32_t kAudioTimeScale = 8000;
constexpr uint64_t kAudioSampleDuration = 1024;  // one AAC frame
constexpr uint8_t kAudioTypeMpeg4 = 0x40;
constexpr uint8_t kAudioProfileLevel = 2;
// AudioSpecificConfig: AAC-LC (2), 8000 Hz (index 11), one channel, 1024 samples per frame;
// then the explicit, backward-compatible word that no SBR follows (sync extension 0x2B7, object
// type 5, not present): without it a decoder may assume SBR at 8 kHz, and play the sound at
// twice its rate.
constexpr uint8_t kAudioSpecificConfig[5] = {0x15, 0x88, 0x56, 0xE5, 0x00};

// What a sample entry states of the SPS that starts it (`sps` of at least 4 bytes).
mp4::H264EntryConfig EntryFor(const SpsFields& format, const NalUnit& sps) {
    mp4::H264EntryConfig entry;
    entry.width = static_cast<uint16_t>(format.size.width);
    entry.height = static_cast<uint16_t>(format.size.height);
    entry.profile = sps.header[1];
    entry.profileCompatibility = sps.header[2];
    entry.level = sps.header[3];
    entry.chromaFormat = static_cast<uint8_t>(format.chromaFormatIdc);
    entry.bitDepthLumaMinus8 = static_cast<uint8_t>(format.bitDepthLumaMinus8);
    entry.bitDepthChromaMinus8 = static_cast<uint8_t>(format.bitDepthChromaMinus8);
    entry.pixelAspectH = format.sarWidth;
    entry.pixelAspectV = format.sarHeight;
    return entry;
}

}  // namespace

CMp4Muxer::CMp4Muxer(MuxerSettings settings) : m_settings(std::move(settings)) {}

CMp4Muxer::~CMp4Muxer() = default;

void CMp4Muxer::FlushFrames() {
    // A write that fails leaves the file failed, which WriteFailed() reports.
    if (m_file) static_cast<void>(m_file->Flush());
}

bool CMp4Muxer::WriteFailed() const { return m_file != nullptr && m_file->Failed(); }

void CMp4Muxer::Diagnose(const char* text) const {
    if (m_settings.diagnostic) m_settings.diagnostic(text);
}

void CMp4Muxer::Open(const char* path) {
    if (path == nullptr) return;
    const std::string outputPath = path;
    auto file = std::make_unique<mp4::Mp4Writer>();
    mp4::WriterOptions options;
    options.faststart = m_settings.faststart;
    options.stop = m_settings.stop;
    if (outputPath.empty() || !file->Create(outputPath, options)) {
        m_error = outputPath.empty() ? "no output path" : file->Error();
        m_errorNumber = file->ErrorNumber();
        Diagnose("ERROR:Open file fialed.\n");
        return;
    }
    m_file = std::move(file);
}

// The copy is cut at the first record rather than at Open: an input without a single record is
// no recording, and must not empty the copy of the last one that was.
void CMp4Muxer::NoteMediaRecord() {
    if (m_receivedMedia) return;
    m_receivedMedia = true;
    // A copy that cannot be made is reported once, when the muxer closes it.
    if (m_file && !m_settings.aacCopyPath.empty()) static_cast<void>(m_sideFile.Open(m_settings.aacCopyPath));
}

int32_t CMp4Muxer::WriteVideoFrame(const uint8_t* frame, int32_t length) {
    NoteMediaRecord();
    if (frame == nullptr || length == 0) return -1;
    if (!m_file) {
        Diagnose("ERROR:Create file failed!");
        return -1;
    }
    if (length < 0) return 1;
    if (!m_firstFrameSeen) {
        // The video track's frame rate may refine it when the track is created.
        m_timeScale = kTimeScale;
        m_file->SetTimeScale(kTimeScale);
        m_firstFrameSeen = true;
    }
    // Handled, whatever became of the frame: a frame left out shows in the statistics, a failed
    // write in WriteFailed().
    static_cast<void>(WriteH264Frame(frame, length));
    return 1;
}

uint32_t CMp4Muxer::AddVideoTrack(const SpsFields& format, const NalUnit& sps) {
    m_width = format.size.width;
    m_height = format.size.height;
    const VideoTiming timing = ChooseVideoTiming(m_frameRate, format).timing;
    m_timeScale = static_cast<int32_t>(timing.timeScale);
    m_sampleDuration = timing.sampleDuration;
    m_file->SetTimeScale(timing.timeScale);
    mp4::H264TrackConfig track;
    track.timeScale = timing.timeScale;
    track.sampleDuration = timing.sampleDuration;
    track.lengthSizeMinusOne = kLengthSizeMinusOne;
    track.firstEntry = EntryFor(format, sps);
    m_videoTrack = m_file->AddH264VideoTrack(track);
    if (m_videoTrack == 0) return 0;
    m_file->SetVideoProfileLevel(kVisualProfileLevel);
    // The writer refuses a parameter set only for a track it does not have; this one it has just made.
    static_cast<void>(m_file->AddH264SequenceParameterSet(m_videoTrack, sps.header, static_cast<uint16_t>(sps.size)));
    return m_videoTrack;
}

// A decoder must be told of a new picture size before the first frame of that size: such an SPS
// starts a sample entry of its own, with its own parameter sets, or takes up again the entry of
// an earlier SPS just like it (a camera that switches between two sizes needs two entries).
void CMp4Muxer::StartSampleEntryIfResized(const SpsFields& format, const NalUnit& sps) {
    if (format.size.width == m_width && format.size.height == m_height) return;
    const auto size = static_cast<uint16_t>(sps.size);
    // The writer refuses an entry, or a parameter set for one, only on a track it does not have,
    // and this is the track it made.
    if (const uint32_t earlier = m_file->FindH264SampleEntry(m_videoTrack, sps.header, size)) {
        static_cast<void>(m_file->SelectH264SampleEntry(m_videoTrack, earlier));
        m_ppsAdded = !m_file->Track(m_videoTrack)->videoEntries[earlier - 1].pictureParameterSets.empty();
    } else if (m_file->Track(m_videoTrack)->videoEntries.size() < kMaxSampleEntries) {
        static_cast<void>(m_file->AddH264SampleEntry(m_videoTrack, EntryFor(format, sps)));
        static_cast<void>(m_file->AddH264SequenceParameterSet(m_videoTrack, sps.header, size));
        m_ppsAdded = false;
    } else {
        return;  // the frames keep the current entry; their own parameter sets tell the new size
    }
    m_width = format.size.width;
    m_height = format.size.height;
}

// Creates the track at the first SPS and gives each sample entry its first SPS and PPS. False
// when the track cannot be created. An SPS that H.264 does not allow (damage) is refused: it
// neither makes the track nor changes its picture size.
bool CMp4Muxer::TakeParameterSets() {
    for (const NalUnit& nal : m_nals) {
        if (nal.type == kNalSps && nal.size >= 4) {
            const std::optional<SpsFields> format = ParseSequenceParameterSet(nal.header, nal.size);
            if (!format) {
                m_statistics.spsRefused++;
            } else if (!m_spsAdded) {
                m_spsAdded = true;  // one attempt per muxer, whatever its outcome
                if (AddVideoTrack(*format, nal) == 0) {
                    Diagnose("add video track failed.\n");
                    return false;
                }
            } else if (m_videoTrack != 0) {
                StartSampleEntryIfResized(*format, nal);
            }
        } else if (nal.type == kNalPps && !m_ppsAdded && m_videoTrack != 0) {
            // Refused only for a track the writer does not have (the next PPS would try again).
            m_ppsAdded = m_file->AddH264PictureParameterSet(m_videoTrack, nal.header, static_cast<uint16_t>(nal.size));
        }
    }
    return true;
}

int32_t CMp4Muxer::WriteH264Frame(const uint8_t* frame, int32_t length) {
    if (!m_file || frame == nullptr) return -1;
    bool idr = false;
    bool recoveryPoint = false;
    int32_t offset = 0;
    m_nals.clear();
    NalUnit nal;
    while (const int32_t advance = FindNalUnit(frame, length, offset, nal)) {
        m_nals.push_back(nal);
        if (nal.type == kNalIdrSlice) idr = true;
        if (nal.type == kNalSei && HoldsRecoveryPoint(nal)) recoveryPoint = true;
        offset += advance;
    }
    if (m_nals.empty() && m_videoTrack != 0 && !m_streamingFrame) {
        // Bytes without a start code hold no NAL unit: as a sample, a player would read their
        // first four as the length of a unit that is not there. Before the track exists such a
        // frame counts with the others that could not be decoded (they delay the pictures). A
        // frame in pieces may have its first unit after its head: EndVideoFrame tells.
        m_statistics.videoFramesWithoutNalUnit++;
        return 0;
    }
    m_streamedHeadHeldUnit = !m_nals.empty();
    if (!TakeParameterSets()) return 0;
    const std::optional<PictureOrder> order = m_pictureOrder.Frame(m_nals.data(), m_nals.size());

    // The sample is the frame with every start code replaced by the size of the unit behind it.
    // It is written as pieces (the frame's own bytes between the length fields), never copied.
    m_lengthFields.resize(m_nals.size());
    m_sampleParts.clear();
    const uint8_t* covered = frame;
    for (size_t i = 0; i < m_nals.size(); ++i) {
        const uint8_t* startCode = m_nals[i].startCode;
        if (startCode > covered) {  // bytes in front of the first start code stay as they are
            m_sampleParts.push_back({covered, static_cast<uint32_t>(startCode - covered)});
        }
        StoreBigEndian32(m_lengthFields[i].data(), static_cast<uint32_t>(m_nals[i].size));
        m_sampleParts.push_back({m_lengthFields[i].data(), 4});
        m_sampleParts.push_back({m_nals[i].header, static_cast<uint32_t>(m_nals[i].size)});
        covered = m_nals[i].header + m_nals[i].size;
    }
    if (covered < frame + length) {
        m_sampleParts.push_back({covered, static_cast<uint32_t>(frame + length - covered)});
    }
    // Where the sample ends and where the size of its last unit stands: a frame coming in pieces
    // goes on from there.
    if (m_streamingFrame) {
        m_sampleLength = 0;
        m_lastLengthField.reset();
        for (const mp4::SamplePart& part : m_sampleParts) {
            if (!m_lengthFields.empty() && part.data == m_lengthFields.back().data()) m_lastLengthField = m_sampleLength;
            m_sampleLength += part.size;
        }
    }
    // Players seek to sync samples: IDR pictures, and I pictures with a recovery point in a
    // stream shown in decoding order (FinishVideo).
    const bool mayStartDecoding = !idr && recoveryPoint && IsIntraPicture();

    // A frame coded as two field pictures that come one a record is one sample: the first field
    // waits for the second.
    const bool secondField = m_heldField && !m_streamingFrame && order && IsSecondFieldOf(*order, m_heldField->order);
    if (m_heldField && !secondField) ReleaseHeldField();
    if (secondField) return PairFields(*order, idr, mayStartDecoding) ? offset : 0;
    if (m_videoTrack != 0 && !m_streamingFrame && order && order->field) {
        HoldField(*order, idr, mayStartDecoding);
        return offset;
    }

    if (!m_file->WriteSample(m_videoTrack, m_sampleParts.data(), m_sampleParts.size(), idr,
                             m_framesKeptUntilFlushed)) {
        if (m_videoTrack == 0) m_statistics.videoFramesBeforeSps++;
        return 0;
    }
    // A frame coming in pieces counts in display order only once it is whole: one cut short is
    // taken back out of the track, and its offset must not outlive it.
    if (m_streamingFrame) {
        m_streamedOrder = order;
        m_streamedMayStartDecoding = mayStartDecoding;
    } else {
        NoteDisplayOrder(order, mayStartDecoding);
    }
    m_statistics.videoFramesWritten++;
    return offset;
}

bool CMp4Muxer::IsIntraPicture() const {
    bool anySlice = false;
    for (const NalUnit& unit : m_nals) {
        if (unit.type != kNalSlice && unit.type != kNalIdrSlice) continue;
        anySlice = true;
        const std::optional<uint32_t> type = ReadSliceType(unit.header, unit.size);
        if (!type || (*type != kSliceTypeI && *type != kSliceTypeSI)) return false;
    }
    return anySlice;
}

void CMp4Muxer::HoldField(const PictureOrder& order, bool idr, bool mayStartDecoding) {
    // Copied: the reader reuses the frame's memory before the second field comes.
    HeldField held{{}, order, idr, mayStartDecoding};
    for (const mp4::SamplePart& part : m_sampleParts) held.sample.insert(held.sample.end(), part.data, part.data + part.size);
    m_heldField = std::move(held);
}

void CMp4Muxer::ReleaseHeldField() {
    if (!m_heldField) return;
    const HeldField held = std::move(*m_heldField);
    m_heldField.reset();
    // A field without its pair is a sample of its own.
    if (!m_file->WriteSample(m_videoTrack, held.sample.data(), static_cast<uint32_t>(held.sample.size()), held.idr)) return;
    NoteDisplayOrder(held.order, held.mayStartDecoding);
    m_statistics.videoFramesWritten++;
}

bool CMp4Muxer::PairFields(const PictureOrder& second, bool idr, bool mayStartDecoding) {
    const HeldField first = std::move(*m_heldField);
    m_heldField.reset();
    m_sampleParts.insert(m_sampleParts.begin(), mp4::SamplePart{first.sample.data(), static_cast<uint32_t>(first.sample.size())});
    // Copied now, as the first field's copy goes with this call.
    if (!m_file->WriteSample(m_videoTrack, m_sampleParts.data(), m_sampleParts.size(), first.idr || idr)) return false;
    // The frame is shown when its first field in display order is.
    PictureOrder frame = first.order;
    frame.count = std::min(first.order.count, second.count);
    frame.field = false;
    NoteDisplayOrder(frame, first.mayStartDecoding || mayStartDecoding);
    m_statistics.videoFramesWritten++;
    return true;
}

int32_t CMp4Muxer::BeginVideoFrame(const uint8_t* head, int32_t headLength) {
    // The head goes the way of a whole frame, but for its last bytes if they may begin a start
    // code; whether it became a sample shows in the count.
    const auto held = static_cast<int32_t>(NalLengthRewriter::HeldBack(head, static_cast<size_t>(headLength)));
    const uint32_t written = m_statistics.videoFramesWritten;
    m_streamingFrame = true;
    const int32_t result = WriteVideoFrame(head, headLength - held);
    m_streamingFrame = false;
    m_streamedFrameStored = m_statistics.videoFramesWritten > written;
    if (m_streamedFrameStored) {
        m_streamedFrame.Start(head + headLength - held, static_cast<size_t>(held), m_sampleLength, m_lastLengthField);
    }
    return result;
}

void CMp4Muxer::ExtendStreamedFrame(std::span<const uint8_t> rewritten) {
    // The sample ends the file until the frame is whole, so each step is refused only by a file
    // that failed, which fails every later step as well and which WriteFailed() reports.
    if (!rewritten.empty() && !m_file->ExtendLastSample(m_videoTrack, rewritten.data(), static_cast<uint32_t>(rewritten.size()))) {
        return;
    }
    if (m_streamedFrame.SawIdrSinceStart() && !m_file->MarkLastSampleSync(m_videoTrack)) return;
    for (const NalLengthRewriter::Patch& patch : m_streamedPatches) {
        if (!m_file->PatchLastSample(m_videoTrack, patch.offset, patch.bytes.data(), 4)) return;
    }
}

void CMp4Muxer::ContinueVideoFrame(const uint8_t* piece, uint32_t length) {
    if (!m_streamedFrameStored || !m_file) return;
    m_streamedPatches.clear();
    ExtendStreamedFrame(m_streamedFrame.Rewrite(piece, length, m_streamedPatches));
}

void CMp4Muxer::EndVideoFrame() {
    if (m_streamedFrameStored && m_file && !m_streamedHeadHeldUnit && !m_streamedFrame.SawUnitSinceStart()) {
        // No NAL unit in the whole frame either (see WriteH264Frame).
        AbandonVideoFrame();
        m_statistics.videoFramesWithoutNalUnit++;
        return;
    }
    if (m_streamedFrameStored && m_file) {
        m_streamedPatches.clear();
        ExtendStreamedFrame(m_streamedFrame.Finish(m_streamedPatches));
        NoteDisplayOrder(m_streamedOrder, m_streamedMayStartDecoding);
    }
    m_streamedFrameStored = false;
}

void CMp4Muxer::AbandonVideoFrame() {
    if (m_streamedFrameStored && m_file && m_file->DropLastSample(m_videoTrack)) {
        m_statistics.videoFramesWritten--;
    }
    m_streamedFrameStored = false;
}

void CMp4Muxer::NoteDisplayOrder(const std::optional<PictureOrder>& order, bool mayStartDecoding) {
    m_composition.Add(order);
    if (mayStartDecoding) m_recoveryPictures.push_back(static_cast<uint32_t>(m_file->Track(m_videoTrack)->sampleSizes.size()));
}

// Pictures coded out of display order get composition offsets that show them in it, and an edit
// that starts the presentation with the first picture shown, at time 0, in step with the sound.
void CMp4Muxer::FinishVideo() {
    if (m_videoTrack != 0) ReleaseHeldField();
    if (m_statistics.spsRefused > 0) {
        const uint32_t refused = m_statistics.spsRefused;
        m_warnings.push_back(std::to_string(refused) +
                             (refused == 1 ? " damaged sequence parameter set was refused (it holds what H.264 does not allow)"
                                           : " damaged sequence parameter sets were refused (they hold what H.264 does not allow)"));
    }
    if (m_statistics.videoFramesWithoutNalUnit > 0) {
        const uint32_t empty = m_statistics.videoFramesWithoutNalUnit;
        m_warnings.push_back(std::to_string(empty) +
                             (empty == 1 ? " video frame held no NAL unit (no start code in it) and was left out"
                                         : " video frames held no NAL unit (no start code in them) and were left out"));
    }
    if (m_videoTrack == 0) return;
    // The frames before the first SPS were left out, the sound recorded with them was not: the
    // pictures start that much later, in step with it (without sound, nothing is out of step).
    // Refused only for a track the writer does not have.
    if (m_statistics.videoFramesBeforeSps > 0 && m_audioTrack != 0) {
        static_cast<void>(m_file->SetTrackStartDelay(m_videoTrack, uint64_t{m_statistics.videoFramesBeforeSps} * m_sampleDuration));
    }
    const CompositionOrder::Offsets order = m_composition.Finish();
    if (order.frames.empty()) {
        // A decoder can start at an I picture with a recovery point as at an IDR picture, as long
        // as no picture after it is shown before it. Where pictures are reordered (open groups of
        // pictures with B-frames), a browser that seeks to one fails on the pictures after it, as
        // it does in ffmpeg's own MP4 files of such streams: there, IDR pictures alone are sync
        // samples. Refused only for a sample the writer does not hold.
        for (const uint32_t sample : m_recoveryPictures) static_cast<void>(m_file->MarkSampleSync(m_videoTrack, sample));
        return;
    }
    const uint64_t duration = m_sampleDuration;
    const uint32_t furthest = *std::max_element(order.frames.begin(), order.frames.end());
    if (furthest * duration > UINT32_MAX) return;  // beyond what the offsets can hold: decoding order
    std::vector<uint32_t> offsets;
    offsets.reserve(order.frames.size());
    for (uint32_t frames : order.frames) offsets.push_back(static_cast<uint32_t>(frames * duration));
    // The offsets count the samples stored, one each; should they not, the pictures keep their
    // decoding order, and so does the edit that would have removed the delay.
    if (!m_file->SetCompositionOffsets(m_videoTrack, std::move(offsets))) return;
    // Refused only for a track the writer does not have.
    static_cast<void>(m_file->SetTrackEdit(m_videoTrack, order.delayFrames * duration, order.frames.size() * duration));
}

int32_t CMp4Muxer::WriteAudioFrame(const uint8_t* codes, int32_t length, int32_t law) {
    NoteMediaRecord();
    if (!m_file || length < 0) return 0;
    // The encoder comes with the first audio record: opening it loads libavcodec, which a
    // recording without sound never needs.
    if (!m_transcoder) {
        m_transcoder = std::make_unique<CAacTranscoder>();
        if (!m_transcoder->IsOpen()) m_warnings.push_back("no audio: " + m_transcoder->Error());
        else m_audioEncoder = std::make_unique<AacEncoderThread>(*m_transcoder, m_settings.audioEncoderMode);
    }
    // Without an encoder there is no sound to store: an empty track would only tell players
    // there is some.
    if (!m_audioEncoder) return 0;
    // A track that cannot be made is tried again at the next record; until then the sound
    // reaches the ADTS copy alone.
    if (!m_audioTrackAdded) m_audioTrackAdded = AddAudioTrack();
    // The encoder works on a thread of its own; what it hands back here is due by the sound
    // alone, so the audio lands at the same places in the media data on every run.
    m_audioOutput.clear();
    // Refused, taking nothing, for a law other than A-law and mu-law: the record adds no sound.
    if (!m_audioEncoder->Encode(codes, length, law, m_audioOutput)) return 0;
    if (length > 0) m_soundEncoded = true;
    if (!m_audioOutput.empty()) StoreAdtsFrames(m_audioOutput.data(), static_cast<int32_t>(m_audioOutput.size()));
    return 0;
}

bool CMp4Muxer::AddAudioTrack() {
    m_audioTrack = m_file->AddAudioTrack(kAudioTimeScale, kAudioSampleDuration, kAudioTypeMpeg4);
    if (m_audioTrack == 0) return false;
    // Without video the movie counts in samples, so that the sound's edit is exact to the
    // sample; a video frame after this sets the video's time scale.
    if (!m_firstFrameSeen) m_file->SetTimeScale(kAudioTimeScale);
    m_file->SetAudioProfileLevel(kAudioProfileLevel);
    // Refused only for a track the writer does not have, or one of another kind: this one it
    // has just made for sound.
    static_cast<void>(
        m_file->SetTrackESConfiguration(m_audioTrack, kAudioSpecificConfig, sizeof kAudioSpecificConfig));
    return true;
}

// Each ADTS frame becomes one sample without its header (the track's decoder configuration says
// what the header would); the copy keeps the frames whole.
void CMp4Muxer::StoreAdtsFrames(const uint8_t* frames, int32_t size) {
    int32_t at = 0;
    AdtsFrame frame;
    while (NextAdtsFrame(frames, size, at, frame)) {
        if (m_file->WriteSample(m_audioTrack, frame.payload, static_cast<uint32_t>(frame.payloadSize), true)) {
            m_statistics.audioFramesWritten++;
        }
    }
    // A copy that cannot be written is reported once, when it is closed.
    static_cast<void>(m_sideFile.Append(frames, static_cast<size_t>(size)));
}

// The encoder holds the last partial frame and its look-ahead until it is drained; without this
// the last quarter second or so of every recording would be lost. The edit list then presents
// exactly the recorded samples: it skips the encoder's priming silence at the start, so the
// sound starts with the first recorded sample, in step with the video, and ends with the last.
void CMp4Muxer::FinishAudio() {
    if (!m_transcoder) return;
    if (m_audioEncoder) {
        m_audioOutput.clear();
        m_audioEncoder->Finish(m_audioOutput);
        m_audioEncoder.reset();
        if (!m_audioOutput.empty()) StoreAdtsFrames(m_audioOutput.data(), static_cast<int32_t>(m_audioOutput.size()));
    }
    if (m_audioTrackAdded && m_transcoder->SamplesIn() > 0) {
        // Refused only for a track the writer does not have.
        static_cast<void>(m_file->SetTrackEdit(m_audioTrack, static_cast<uint64_t>(m_transcoder->PrimingSamples()),
                                               static_cast<uint64_t>(m_transcoder->SamplesIn())));
    }
    if (m_transcoder->IsOpen() && !m_transcoder->Error().empty()) {
        m_warnings.push_back("audio: " + m_transcoder->Error());
    }
    m_transcoder.reset();
}

bool CMp4Muxer::Close() {
    if (!Finish()) return false;
    if (m_finished.PutInPlace(m_settings.stop)) return true;
    m_error = m_finished.Error();
    m_errorNumber = m_finished.ErrorNumber();
    return false;
}

bool CMp4Muxer::Finish() {
    bool written = false;
    if (m_file) {
        FinishVideo();
        FinishAudio();
        written = m_file->Finish();
        if (written) {
            m_finished = FinishedMp4(m_file->TakeFinished());
        } else {
            m_error = m_file->Error();
            m_errorNumber = m_file->ErrorNumber();
        }
        m_file.reset();
    }
    m_videoTrack = 0;
    m_sampleDuration = 0;
    m_width = 0;
    m_height = 0;
    m_timeScale = 0;
    m_ppsAdded = false;
    m_firstFrameSeen = false;
    m_spsAdded = false;
    m_audioTrackAdded = false;
    m_audioEncoder.reset();
    m_transcoder.reset();
    if (!m_sideFile.Close()) m_warnings.push_back(m_sideFile.Error());
    return written;
}

void CMp4Muxer::Abandon() {
    if (m_file) m_file->Abandon();
    m_finished.Discard();
    m_file.reset();
    m_audioEncoder.reset();  // gives up the sound it still holds, without waiting for it
    m_transcoder.reset();
    // Nothing of a conversion given up is reported, the copy's troubles included.
    static_cast<void>(m_sideFile.Close());
}

}  // namespace vardel
