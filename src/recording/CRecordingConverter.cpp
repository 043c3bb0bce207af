/*
 * Turns one recording at a time into an MP4 file: records come from m_input and their payloads go
 * to a muxer created anew for each recording. Convert opens the input, settles the output path,
 * refuses to overwrite the recording, then runs ReadRecords and, unless that was stopped, Finish.
 * Payloads are passed as pointers into the reader's memory, so the muxer has to be flushed before
 * that memory is reused. Damage in the input ends the reading with a warning but still yields a
 * file. m_audioCodec outlives a recording and affects the next one.
 */
#include "recording/CRecordingConverter.h"

#include <sys/stat.h>

#include <new>

#include "recording/OutputPath.h"

namespace vardel {
namespace {

// 1,048,576 bytes: the least distance between two progress reports made by the record loop.
constexpr uint64_t kProgressStep = uint64_t{1} << 20;
// Compared with m_audioCodec, the codec word from a media header; kALaw and kMuLaw below are a
// separate numbering, used only towards the muxer.
constexpr int16_t kMuLawCodec = 7;
constexpr int32_t kALaw = 1;
constexpr int32_t kMuLaw = 2;

// True when `outputPath` names the very file open as `inputFd` (same path, a link, or the
// same file reached another way): writing it would destroy the recording being read.
bool IsSameFile(int inputFd, const std::string& outputPath) {
    struct stat input {};
    struct stat output {};
    // Device and inode together identify a file. A failing stat, as when no MP4 exists there yet,
    // counts as a different file.
    if (fstat(inputFd, &input) != 0 || stat(outputPath.c_str(), &output) != 0) return false;
    return input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

// For example, "the last record is cut short" with offset 4096 starts the warning "the last record
// is cut short at byte 4096; the records before it...".
std::string Describe(const char* what, uint64_t offset) {
    return std::string(what) + " at byte " + std::to_string(offset) +
           "; the records before it were converted, the rest of the file was ignored";
}

}  // namespace

// m_outputNames reads m_settings, not the parameter, which has been moved from by then. Members
// are initialised in declaration order, so m_settings must be declared before m_outputNames.
CRecordingConverter::CRecordingConverter(ConversionSettings settings, ConversionCallbacks callbacks)
    : m_settings(std::move(settings)),
      m_callbacks(std::move(callbacks)),
      m_outputNames(m_settings.outputFolder) {}

int CRecordingConverter::ConvertRecording(const std::string& path) {
    RecordingResult result;
    return Convert(path, result);
}

// Returns -1 when the recording was not opened or was refused, and 1 once reading was attempted,
// even if the status then is Failed or Stopped. Callers that need the outcome must look at
// result.status.
int CRecordingConverter::Convert(const std::string& path, RecordingResult& result) {
    result.inputPath = path;
    if (!m_input.Open(path)) {
        result.status = RecordingResult::Status::NotOpened;
        result.error = "cannot open: " + m_input.Error();
        if (m_callbacks.recordingFinished) m_callbacks.recordingFinished(result);
        return -1;
    }
    // Asked for only after the open succeeded, so a recording that cannot be opened claims no
    // output name.
    const OutputName output = m_outputNames.For(path);
    result.outputPath = output.path;
    if (IsSameFile(m_input.Descriptor(), result.outputPath)) {
        m_input.Close();
        result.status = RecordingResult::Status::Failed;
        result.error = "its MP4 file would replace the recording itself";
        if (m_callbacks.recordingFinished) m_callbacks.recordingFinished(result);
        return -1;
    }
    if (output.renamed) {
        result.warnings.push_back("another recording of this run has the same name; this one was "
                                  "written under a name of its own");
    }
    if (m_callbacks.recordingStarted) {
        // A pipe has no size to tell: report 0 rather than the reader's "unbounded".
        const uint64_t size = m_input.FileSize();
        m_callbacks.recordingStarted(path, size == UINT64_MAX ? 0 : size);
    }

    // A copy, so that clearing aacCopyPath below affects this recording only and the next one
    // still gets the configured path.
    MuxerSettings muxerSettings = m_settings.muxer;
    // The audio copy is cut to nothing when it is opened: it must never be the recording.
    if (!muxerSettings.aacCopyPath.empty() && IsSameFile(m_input.Descriptor(), muxerSettings.aacCopyPath)) {
        muxerSettings.aacCopyPath.clear();
        result.warnings.push_back("the audio copy would replace the recording itself; none was written");
    }

    try {
        m_muxer = std::make_unique<CMp4Muxer>(muxerSettings);
        m_muxer->Open(result.outputPath.c_str());
        // Payloads stay where the reader put them until it reuses that memory: the muxer writes
        // them from there, without copying, and is flushed just before the reuse.
        m_muxer->KeepFramesUntilFlushed();
        m_input.SetBeforeReuse([this] { m_muxer->FlushFrames(); });
        // True also covers input that ended in damage: what was read up to there is finished as an
        // MP4 file, with a warning.
        if (ReadRecords(result)) {
            Finish(result);
        } else {
            // A half-read recording must not replace an earlier complete MP4 of that name.
            m_muxer->Abandon();
            result.status = RecordingResult::Status::Stopped;
            result.error = "stopped before the end; nothing was written";
            result.bytesRead = m_input.Offset();
        }
    } catch (const std::bad_alloc&) {
        // m_muxer is still null when creating the muxer itself ran out of memory.
        if (m_muxer) m_muxer->Abandon();
        result.status = RecordingResult::Status::Failed;
        result.error = "out of memory";
    }
    // The hook dereferences m_muxer, so it is removed before the muxer is destroyed; otherwise a
    // later reuse of the reader's memory would call through a null pointer.
    m_input.SetBeforeReuse(nullptr);
    m_muxer.reset();
    m_input.Close();
    if (m_callbacks.recordingFinished) m_callbacks.recordingFinished(result);
    return 1;
}

// Only a requested stop returns false. The end of the records, damaged input and a failed write
// all return true, and Finish then finds out from Close whether the file was written.
bool CRecordingConverter::ReadRecords(RecordingResult& result) {
    // Each flag stays true until the first media header of its kind has been used. Both are local,
    // so every recording looks for its own frame rate and codec.
    bool frameRateFlag = true;
    bool codecFlag = true;
    uint64_t nextProgress = kProgressStep;
    if (!m_input.SkipFileHeader()) return true;
    for (;;) {
        if (m_stop.stop_requested()) return false;
        const RecordingReader::Next next = m_input.ReadRecord();
        if (next == RecordingReader::Next::End) break;
        if (next == RecordingReader::Next::Cut) {
            result.warnings.push_back(Describe("the last record is cut short", m_input.RecordOffset()));
            break;
        }
        if (next == RecordingReader::Next::LengthTooLarge) {
            result.warnings.push_back(Describe("a record claims an impossible length", m_input.RecordOffset()));
            break;
        }
        if (next == RecordingReader::Next::ReadError) {
            // The joined string is a temporary that lives until the end of the full expression,
            // long enough for Describe to copy it.
            result.warnings.push_back(Describe(("reading failed (" + m_input.Error() + ")").c_str(),
                                               m_input.RecordOffset()));
            break;
        }

        const uint8_t kind = m_input.Header().kind;
        const uint8_t* data = m_input.Payload();
        auto length = static_cast<int32_t>(m_input.PayloadLength());
        const bool hasMediaHeader = HasMediaHeader(data, m_input.PayloadLength());
        MediaHeader mediaHeader;
        if (hasMediaHeader) {
            mediaHeader = ParseMediaHeader(data);
            // Pointer and length move together, so the muxer and the sample count see only the
            // media bytes behind the header.
            data += kMediaHeaderSize;
            length -= kMediaHeaderSize;
        }
        if (hasMediaHeader && IsVideoRecord(kind) && frameRateFlag) {
            // Set before this record's own frame is written. If the first video header says 0 and
            // the second 25, the 25 is ignored.
            if (mediaHeader.frameRate != 0) m_muxer->m_frameRate = mediaHeader.frameRate;
            frameRateFlag = false;  // a 0 keeps the default, and no later header may change it
        }
        // Records that are neither audio nor video are passed over without a warning.
        if (IsAudioRecord(kind)) {
            // G.711 uses one byte per sample, so the byte count is the sample count: 160 bytes are
            // 160 samples, or 20 ms.
            result.audioSamplesRead += static_cast<uint64_t>(length);
            RouteAudio(data, length, hasMediaHeader, mediaHeader, codecFlag);
        } else if (IsVideoRecord(kind)) {
            m_muxer->WriteVideoFrame(data, length);
        }

        // A write error fails the recording whatever follows; reading on would be wasted time.
        if (m_muxer->WriteFailed()) break;
        if (m_input.Offset() >= nextProgress && m_callbacks.bytesDone) {
            m_callbacks.bytesDone(m_input.Offset());
            // Counted from the offset reached, not from the previous threshold, so one large
            // record causes one report. A report at 3,000,000 puts the next at 4,048,576 or later.
            nextProgress = m_input.Offset() + kProgressStep;
        }
    }
    return true;
}

// The first audio record with a media header fixes the codec for the rest of the recording. Audio
// before it uses the word left by the previous recording, or the initial -1, which selects A-law.
void CRecordingConverter::RouteAudio(const uint8_t* data, int32_t length, bool hasMediaHeader,
                                     const MediaHeader& mediaHeader, bool& codecFlag) {
    if (hasMediaHeader && codecFlag) {
        m_audioCodec = static_cast<int16_t>(mediaHeader.audioCodec);
        codecFlag = false;
    }
    const int32_t law = m_audioCodec == kMuLawCodec ? kMuLaw : kALaw;
    m_muxer->WriteAudioFrame(data, length, law);
}

void CRecordingConverter::Finish(RecordingResult& result) {
    // Closed before the statistics and warnings are read, so that whatever Close adds to them is
    // included.
    const bool written = m_muxer->Close();
    const MuxerStatistics& stats = m_muxer->Statistics();
    result.bytesRead = m_input.Offset();
    result.videoFramesWritten = stats.videoFramesWritten;
    result.videoFramesBeforeSps = stats.videoFramesBeforeSps;
    result.audioFramesWritten = stats.audioFramesWritten;
    for (const std::string& warning : m_muxer->Warnings()) result.warnings.push_back(warning);
    // The status starts as Converted, so only a failure has to be recorded.
    if (!written) {
        result.status = RecordingResult::Status::Failed;
        result.error = m_muxer->Error();
    }
    // The loop reports only at whole steps; this last call brings progress to the final offset,
    // and for a recording under 1 MiB it is the only one.
    if (m_callbacks.bytesDone) m_callbacks.bytesDone(result.bytesRead);
}

}  // namespace vardel
