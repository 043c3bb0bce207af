#include "muxer/CMp4Muxer.h"

#include "audio/AacEncoderThread.h"
#include "base/ResultForms.h"
#include "h264/NalLengthRewriter.h"
#include "mp4/Mp4Writer.h"
#include "muxer/AacTrackBuilder.h"
#include "muxer/H264TrackBuilder.h"

namespace vardel {
namespace {

AacEncoderThread::Mode EncoderMode(AudioEncoderMode mode) {
    return mode == AudioEncoderMode::Inline ? AacEncoderThread::Mode::Inline : AacEncoderThread::Mode::Thread;
}

}  // namespace

CMp4Muxer::CMp4Muxer(MuxerSettings settings)
    : m_settings(std::move(settings)),
      m_video(std::make_unique<H264TrackBuilder>(m_warnings, m_settings.diagnostic)),
      m_audio(std::make_unique<AacTrackBuilder>(EncoderMode(m_settings.audioEncoderMode), m_settings.aacCopyPath,
                                                m_warnings)) {}

CMp4Muxer::~CMp4Muxer() = default;

void CMp4Muxer::FlushFrames() {
    // A write that fails leaves the file failed, which WriteFailed() reports.
    if (m_file) static_cast<void>(m_file->Flush());
}

bool CMp4Muxer::WriteFailed() const { return m_file != nullptr && m_file->Failed(); }

const Status& CMp4Muxer::Failure() const {
    // A write that failed is the file's to tell until Finish takes the file's failure over.
    return WriteFailed() ? m_file->Failure() : m_failure;
}

bool CMp4Muxer::HoldsMedia() const { return m_video->FrameCounts().framesWritten > 0 || m_audio->SoundEncoded(); }

MuxerStatistics CMp4Muxer::Statistics() const {
    const H264TrackBuilder::Counts& video = m_video->FrameCounts();
    MuxerStatistics statistics;
    statistics.videoFramesWritten = video.framesWritten;
    statistics.videoFramesBeforeSps = video.framesBeforeSps;
    statistics.audioFramesWritten = m_audio->FramesWritten();
    statistics.spsRefused = video.spsRefused;
    statistics.videoFramesWithoutNalUnit = video.framesWithoutNalUnit;
    return statistics;
}

void CMp4Muxer::SetFrameRate(int32_t framesPerSecond) { m_video->SetFrameRate(framesPerSecond); }

void CMp4Muxer::KeepFramesUntilFlushed() { m_video->KeepFramesUntilFlushed(); }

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
        m_failure = outputPath.empty() ? Status(StatusCode::Refused, "no output path") : file->Failure();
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
    if (m_file) m_audio->OpenCopy();
}

bool CMp4Muxer::AcceptsVideoRecord(const uint8_t* frame, int32_t length) {
    NoteMediaRecord();
    if (frame == nullptr || length == 0) return false;
    if (!m_file) {
        Diagnose("ERROR:Create file failed!");
        return false;
    }
    return true;
}

int32_t CMp4Muxer::WriteVideoFrame(const uint8_t* frame, int32_t length) {
    if (!AcceptsVideoRecord(frame, length)) return kCallRefused;
    // Handled, whatever became of the frame: a frame left out shows in the statistics, a failed
    // write in WriteFailed().
    if (length > 0) m_video->WriteFrame(*m_file, frame, length);
    return kFrameHandled;
}

int32_t CMp4Muxer::BeginVideoFrame(const uint8_t* head, int32_t headLength) {
    // The head goes the way of a whole frame, but for its last bytes if they may begin a start
    // code.
    const auto held = static_cast<int32_t>(NalLengthRewriter::HeldBack(head, static_cast<size_t>(headLength)));
    if (!AcceptsVideoRecord(head, headLength - held)) return kCallRefused;
    if (headLength - held > 0) m_video->BeginFrame(*m_file, head, headLength, held);
    return kFrameHandled;
}

void CMp4Muxer::ContinueVideoFrame(const uint8_t* piece, uint32_t length) {
    if (m_file) m_video->ContinueFrame(*m_file, piece, length);
}

void CMp4Muxer::EndVideoFrame() {
    if (m_file) m_video->EndFrame(*m_file);
}

void CMp4Muxer::AbandonVideoFrame() {
    if (m_file) m_video->AbandonFrame(*m_file);
}

void CMp4Muxer::StartAfterDamage() {
    if (m_file) m_video->StartAfterDamage(*m_file);
}

void CMp4Muxer::WriteAudioFrame(const uint8_t* codes, int32_t length, int32_t law) {
    NoteMediaRecord();
    if (!m_file || length < 0) return;
    m_audio->Write(*m_file, codes, length, law, m_video->Begun());
}

bool CMp4Muxer::Close() {
    if (!Finish()) return false;
    if (m_finished.PutInPlace(m_settings.stop)) return true;
    m_failure = m_finished.Failure();
    return false;
}

bool CMp4Muxer::Finish() {
    if (!m_file) {
        // Never created, or finished or given up already: a failure that says so, unless the
        // creation's own says why.
        m_failure.Update(Status(StatusCode::Refused, "no MP4 file is open"));
        return false;
    }
    m_video->Finish(*m_file, m_audio->HasTrack());
    m_audio->Finish(*m_file);
    const bool written = m_file->Finish();
    if (written) {
        m_finished = FinishedMp4(m_file->TakeFinished());
    } else {
        m_failure = m_file->Failure();
    }
    // The muxer is done with its recording: nothing later reaches a file.
    m_file.reset();
    return written;
}

void CMp4Muxer::Abandon() {
    if (m_file) m_file->Abandon();
    m_finished.Discard();
    m_file.reset();
    m_audio->Abandon();
}

}  // namespace vardel
