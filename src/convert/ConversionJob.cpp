#include "convert/ConversionJob.h"

#include <sys/stat.h>

#include <functional>
#include <new>
#include <utility>

#include "convert/AudioCodecScan.h"
#include "convert/MuxerFeed.h"
#include "record/DamageReport.h"
#include "record/NothingToConvert.h"
#include "record/RecordWalk.h"

namespace vardel {
namespace {

// True when `outputPath` names the very file open as `inputFd` (same path, a link, or the
// same file reached another way): writing it would destroy the recording being read.
bool IsSameFile(int inputFd, const std::string& outputPath) {
    struct stat input {};
    struct stat output {};
    if (fstat(inputFd, &input) != 0 || stat(outputPath.c_str(), &output) != 0) return false;
    return input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

}  // namespace

ConversionJob::ConversionJob(ConversionSettings settings, ConversionCallbacks callbacks)
    : m_settings(std::move(settings)), m_callbacks(std::move(callbacks)) {}

bool ConversionJob::Convert(const PlannedRecording& recording, int16_t& audioCodec, RecordingResult& result,
                            std::stop_token stop, FinishedMp4* finished) {
    WatchStop(std::move(stop));
    m_audioCodec = audioCodec;
    m_keepFinished = finished;
    const bool read = Run(recording, result);
    m_keepFinished = nullptr;
    audioCodec = m_audioCodec;
    UnwatchStop();
    return read;
}

void ConversionJob::WatchStop(std::stop_token stop) {
    m_stop = std::move(stop);
    m_input.SetStop(m_stop);
    m_settings.muxer.stop = m_stop;
}

void ConversionJob::UnwatchStop() {
    m_stop = {};
    m_input.SetStop({});
    m_settings.muxer.stop = {};
}

bool ConversionJob::NotConverted(RecordingResult& result, RecordingResult::Outcome status, Status failure) {
    result.status = status;
    result.failure = std::move(failure);
    return false;
}

bool ConversionJob::Run(const PlannedRecording& recording, RecordingResult& result) {
    const std::string& path = recording.path;
    result.inputPath = path;
    result.shownInputPath = recording.shownPath;
    result.shownOutputPath = recording.shownOutputPath;
    if (!recording.refusal.Ok()) return NotConverted(result, RecordingResult::Outcome::Failed, recording.refusal);
    m_input.RequireRegularFiles(recording.listed);
    if (!m_input.Open(path)) {
        return NotConverted(result, RecordingResult::Outcome::NotOpened, m_input.Failure().Prefixed("cannot open"));
    }
    result.outputPath = recording.outputPath;
    // The plan saw the files as they were; this is the file actually opened.
    if (IsSameFile(m_input.Descriptor(), result.outputPath)) {
        m_input.Close();
        return NotConverted(result, RecordingResult::Outcome::Failed,
                            {StatusCode::Refused, "its MP4 file would replace the recording itself"});
    }
    if (recording.renamed) {
        result.warnings.push_back(
            "another recording of this run has the same name; this one was "
            "written under a name of its own");
    }
    if (m_callbacks.recordingStarted) {
        // A pipe has no size to tell: report 0 rather than the reader's "unbounded".
        const uint64_t size = m_input.FileSize();
        m_callbacks.recordingStarted(0, path, size == UINT64_MAX ? 0 : size);
    }

    MuxerSettings muxerSettings = m_settings.muxer;
    muxerSettings.diagnostic = m_callbacks.diagnostic;
    // The audio copy is cut to nothing when it is opened: it must never be the recording.
    if (!muxerSettings.aacCopyPath.empty() && IsSameFile(m_input.Descriptor(), muxerSettings.aacCopyPath)) {
        muxerSettings.aacCopyPath.clear();
        result.warnings.push_back("the audio copy would replace the recording itself; none was written");
    }

    try {
        m_muxer = std::make_unique<CMp4Muxer>(muxerSettings);
        m_muxer->Open(result.outputPath.c_str());
        if (!m_muxer->IsOpen()) {
            CannotCreate(result);
        } else {
            // Payloads stay where the reader put them until it reuses that memory: the muxer
            // writes them from there, without copying, and is flushed just before the reuse.
            m_muxer->KeepFramesUntilFlushed();
            m_input.SetBeforeReuse([this] { m_muxer->FlushFrames(); });
            m_input.SetScanProgress([this](uint64_t offset) {
                if (m_callbacks.bytesDone) m_callbacks.bytesDone(0, offset);
            });
            if (ReadRecords(result)) {
                Finish(result);
            } else {
                // A half-read recording must not replace an earlier complete MP4 of that name.
                m_muxer->Abandon();
                result.status = RecordingResult::Outcome::Stopped;
                result.failure = Status(StatusCode::Stopped, "stopped before the end; nothing was written");
                result.bytesRead = m_input.Offset();
            }
        }
    } catch (const std::bad_alloc&) {
        if (m_muxer) m_muxer->Abandon();
        result.status = RecordingResult::Outcome::Failed;
        result.failure = Status(StatusCode::Other, "out of memory");
    }
    m_input.SetBeforeReuse(nullptr);
    m_input.SetScanProgress(nullptr);
    m_muxer.reset();
    m_input.Close();
    return true;
}

bool ConversionJob::ReadRecords(RecordingResult& result) {
    std::function<void(uint64_t)> bytesDone;
    if (m_callbacks.bytesDone) bytesDone = [this](uint64_t offset) { m_callbacks.bytesDone(0, offset); };
    MuxerFeed feed(*m_muxer, m_input, m_audioCodec, std::move(bytesDone));
    const WalkEnd end = WalkRecords(m_input, feed, WalkSettings{m_stop});
    result.audioSamplesRead += feed.AudioSamplesRead();
    m_endWarning = feed.EndWarning();
    // A reader that ran dry while a stop was requested (a pipe whose writer went away) has not
    // read the recording to its end either.
    return end != WalkEnd::Stopped && !m_stop.stop_requested();
}

void ConversionJob::AddReadingWarnings(RecordingResult& result) {
    // A file in which no media record was found at all is no recording: its "damage" is all of
    // it, which the failure says better.
    const RecordsTaken& taken = m_input.Taken();
    if (taken.video + taken.audio > 0) {
        const std::vector<std::string> damage = DescribeDamage(m_input.DamagedRegions(), taken);
        result.damagedRegions = static_cast<uint32_t>(damage.size());
        result.warnings.insert(result.warnings.end(), damage.begin(), damage.end());
    }
    if (!m_endWarning.empty()) result.warnings.push_back(m_endWarning);
}

void ConversionJob::CannotCreate(RecordingResult& result) {
    // The refusal that every video frame would meet, said once: converting the recording would
    // only repeat it, for as long as the recording takes to read.
    if (m_callbacks.diagnostic) m_callbacks.diagnostic("ERROR:Create file failed!");
    result.status = RecordingResult::Outcome::Failed;
    result.failure = m_muxer->Failure();
    // What it hands on to the next recording is still its own: the heads of its records up to
    // the first audio media header tell it, as its conversion would have.
    const HandedOnCodec handedOn = ScanHandedOnCodec(m_input, m_stop);
    if (handedOn.kind == HandedOnCodec::Kind::Own) m_audioCodec = handedOn.word;
}

void ConversionJob::GiveUp(RecordingResult& result, Status failure) {
    m_muxer->Abandon();
    result.status = RecordingResult::Outcome::Failed;
    result.failure = std::move(failure);
    if (m_callbacks.bytesDone) m_callbacks.bytesDone(0, result.bytesRead);
}

void ConversionJob::Finish(RecordingResult& result) {
    result.bytesRead = m_input.Offset();
    AddReadingWarnings(result);
    // An MP4 file without tracks, or of tracks without a frame or sound, would only replace an
    // earlier, good one of that name.
    if (!m_muxer->ReceivedMedia()) return GiveUp(result, NoMediaRecords());
    if (m_muxer->IsOpen() && !m_muxer->WriteFailed() && !m_muxer->HoldsMedia()) {
        // Video records of which no frame could be decoded, and no sound.
        for (const std::string& warning : m_muxer->Warnings()) result.warnings.push_back(warning);
        return GiveUp(result, NoFrameAndNoSound(m_muxer->Statistics().videoFramesBeforeSps));
    }
    bool written = m_keepFinished != nullptr ? m_muxer->Finish() : m_muxer->Close();
    if (written && m_keepFinished != nullptr) {
        // A stop that came while the file was finished gives it up, as it would before the rename.
        if (m_stop.stop_requested()) {
            m_muxer->Abandon();
            written = false;
        } else {
            *m_keepFinished = m_muxer->TakeFinished();
        }
    }
    const MuxerStatistics& stats = m_muxer->Statistics();
    result.videoFramesWritten = stats.videoFramesWritten;
    result.videoFramesBeforeSps = stats.videoFramesBeforeSps;
    result.audioFramesWritten = stats.audioFramesWritten;
    for (const std::string& warning : m_muxer->Warnings()) result.warnings.push_back(warning);
    if (!written && m_stop.stop_requested()) {
        // Stopped while the file was finished: it was given up, not put in place.
        result.status = RecordingResult::Outcome::Stopped;
        result.failure = Status(StatusCode::Stopped, "stopped before the end; nothing was written");
    } else if (!written) {
        result.status = RecordingResult::Outcome::Failed;
        result.failure = m_muxer->Failure();
    }
    if (m_callbacks.bytesDone) m_callbacks.bytesDone(0, result.bytesRead);
}

}  // namespace vardel
