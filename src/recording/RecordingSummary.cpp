#include "recording/RecordingSummary.h"

#include <algorithm>

#include "recording/NothingToConvert.h"
#include "recording/RecordFormat.h"

namespace vardel {
namespace {

// A video frame's head and the small records after it: a payload larger than what is left of it
// is passed over without being read. Larger read-aheads read the frames of a camera's stream
// (some 20 kB each) whole, and take longer than reading the file (bench/README.md).
constexpr size_t kSummaryReadAhead = 4 * 1024;
// What is looked at first of each payload: a media header, and in nearly every video frame the
// parameter sets and the first slice's header as well.
constexpr size_t kFirstLook = 1024;
constexpr int16_t kMuLawCodec = 7;
constexpr int16_t kNoCodecYet = -1;

AudioLaw LawOf(int16_t codec) { return codec == kMuLawCodec ? AudioLaw::MuLaw : AudioLaw::ALaw; }

// Reads one recording's records, handing the heads on to the video survey and the counts.
class SummaryReader {
public:
    SummaryReader(RecordingSummary& summary, std::stop_token stop) : m_summary(summary), m_stop(std::move(stop)) {}

    void ReadRecords(RecordingReader& reader);
    void Finish(const RecordingReader& reader);
    std::optional<int16_t> OwnCodec() const { return m_ownCodec; }

private:
    // False when the records end here (Next says why).
    [[nodiscard]] bool TakeVideo(RecordingReader& reader);
    void TakeAudio(const RecordingReader& reader);
    void NoteEnd(const RecordingReader& reader, RecordingReader::Next next);

    RecordingSummary& m_summary;
    std::stop_token m_stop;
    VideoSurvey m_video;
    bool m_frameRateFlag = true;  // armed until the first video record with a media header
    std::optional<int16_t> m_ownCodec;
    std::vector<uint8_t> m_head;  // a frame whose first slice lies further in than the first look
    std::vector<uint8_t> m_beyondHead;  // of the piece that completed m_head, what lies after it
};

void SummaryReader::NoteEnd(const RecordingReader& reader, RecordingReader::Next next) {
    m_summary.endOffset = reader.RecordOffset();
    switch (next) {
        case RecordingReader::Next::Cut: m_summary.end = RecordsEnd::Cut; break;
        case RecordingReader::Next::ReadError:
            m_summary.end = RecordsEnd::ReadError;
            m_summary.readFailure = reader.Failure();
            break;
        case RecordingReader::Next::Stopped: m_summary.end = RecordsEnd::Stopped; break;
        default: m_summary.end = RecordsEnd::Complete; break;
    }
}

bool SummaryReader::TakeVideo(RecordingReader& reader) {
    const RecordMedia media = reader.Media();
    if (media.header && m_frameRateFlag) {
        // As in the conversion: a 0 keeps the default, and no later header may change it.
        if (media.header->frameRate != 0) m_video.SetMediaHeaderRate(media.header->frameRate);
        m_frameRateFlag = false;
    }
    const uint8_t* frame = media.bytes;
    size_t seen = media.pieceLength;
    m_beyondHead.clear();
    // The conversion looks at no more of a frame than its reader's head, media header included.
    const size_t mediaHeaderSize = reader.PayloadLength() - media.length;
    const size_t headLimit = std::min<size_t>(reader.PayloadLength(), RecordingReader::ReadAheadSize()) - mediaHeaderSize;
    auto suffices = [&](const uint8_t* bytes, size_t size) {
        return size >= headLimit || VideoSurvey::HeadSuffices(bytes, static_cast<int32_t>(size), media.length);
    };
    if (!suffices(frame, seen)) {
        m_head.assign(frame, frame + seen);
        while (!suffices(m_head.data(), m_head.size())) {
            const RecordingReader::Next next = reader.ReadPiece();
            if (next != RecordingReader::Next::Record) {
                // The conversion gives such a frame up, and its records end here.
                NoteEnd(reader, next);
                return false;
            }
            const size_t wanted = std::min<size_t>(reader.PieceLength(), headLimit - m_head.size());
            m_head.insert(m_head.end(), reader.Payload(), reader.Payload() + wanted);
            m_beyondHead.assign(reader.Payload() + wanted, reader.Payload() + reader.PieceLength());
        }
        frame = m_head.data();
        seen = m_head.size();
    }
    const bool streamed = reader.PayloadLength() > RecordingReader::ReadAheadSize();
    m_video.Frame(frame, static_cast<int32_t>(seen), media.length, streamed);
    if (!streamed) return true;
    // The conversion keeps a frame in pieces only once all of it came; the survey may want to
    // look at what follows its head.
    if (!m_beyondHead.empty()) m_video.FramePiece(m_beyondHead.data(), m_beyondHead.size());
    RecordingReader::Next rest = RecordingReader::Next::Record;
    while (rest == RecordingReader::Next::Record && m_video.WantsPieces() && reader.PayloadLeft() > 0) {
        rest = m_stop.stop_requested() ? RecordingReader::Next::Stopped : reader.ReadPiece();
        if (rest == RecordingReader::Next::Record) m_video.FramePiece(reader.Payload(), reader.PieceLength());
    }
    if (rest == RecordingReader::Next::Record && reader.PayloadLeft() > 0) rest = reader.SkipPayload();
    if (rest != RecordingReader::Next::Record) {
        NoteEnd(reader, rest);
        return false;
    }
    m_video.EndFrame();
    return true;
}

void SummaryReader::TakeAudio(const RecordingReader& reader) {
    const RecordMedia media = reader.Media();
    if (media.header && !m_ownCodec) m_ownCodec = static_cast<int16_t>(media.header->audioCodec);
    m_summary.audio.samples += media.length;
}

void SummaryReader::ReadRecords(RecordingReader& reader) {
    size_t damagedRegions = 0;
    if (!reader.SkipFileHeader()) return;
    for (;;) {
        if (m_stop.stop_requested()) return NoteEnd(reader, RecordingReader::Next::Stopped);
        const RecordingReader::Next next = reader.ReadRecordHead(kFirstLook);
        if (next == RecordingReader::Next::End) return;
        if (next != RecordingReader::Next::Record) return NoteEnd(reader, next);
        if (reader.DamagedRegions().size() != damagedRegions) {
            damagedRegions = reader.DamagedRegions().size();
            m_video.StartAfterDamage();
        }
        const uint8_t kind = reader.Header().kind;
        if (IsVideoRecord(kind)) {
            if (!TakeVideo(reader)) return;
        } else if (IsAudioRecord(kind)) {
            TakeAudio(reader);
        } else {
            m_summary.otherRecords++;
        }
        if (reader.PayloadLeft() > 0) {
            const RecordingReader::Next skipped = reader.SkipPayload();
            if (skipped != RecordingReader::Next::Record) return NoteEnd(reader, skipped);
        }
    }
}

void SummaryReader::Finish(const RecordingReader& reader) {
    const RecordsTaken& taken = reader.Taken();
    m_summary.videoRecords = taken.video;
    m_summary.audioRecords = taken.audio;
    m_summary.video = m_video.Finish();
    // As in the conversion's report: a file without a single media record is no recording, and
    // its "damage" is all of it.
    if (taken.video + taken.audio > 0) {
        for (const DamagedRegion& region : reader.DamagedRegions()) {
            m_summary.damage.push_back({region, EstimateLoss(region, taken)});
        }
    }
    if (m_summary.end == RecordsEnd::Stopped) return;  // not read to its end: nothing to judge by
    if (taken.video + taken.audio == 0) {
        m_summary.nothingToConvert = NoMediaRecords();
    } else if (m_summary.video.pictures == 0 && m_summary.audio.samples == 0) {
        m_summary.nothingToConvert = NoFrameAndNoSound(m_summary.video.framesBeforeSps);
    }
}

}  // namespace

RecordingSummary SummarizeRecording(const PlannedRecording& recording, int16_t audioCodecBefore, std::stop_token stop) {
    RecordingSummary summary;
    summary.path = recording.path;
    summary.size = recording.size;
    summary.audioCodecAfter = audioCodecBefore;
    RecordingReader reader(kSummaryReadAhead);
    reader.RequireRegularFiles(recording.listed);
    reader.SetStop(stop);
    if (!reader.Open(recording.path)) {
        summary.failure = reader.Failure().Prefixed("cannot open");
        return summary;
    }
    summary.size = reader.FileSize() == UINT64_MAX ? 0 : reader.FileSize();
    SummaryReader records(summary, stop);
    records.ReadRecords(reader);
    records.Finish(reader);
    reader.Close();

    if (const std::optional<int16_t> own = records.OwnCodec()) {
        summary.audio.law = LawOf(*own);
        summary.audio.lawSource = AudioLawSource::MediaHeader;
        // A recording the conversion refuses is never read: it hands nothing on.
        if (recording.refusal.Ok()) summary.audioCodecAfter = *own;
    } else {
        summary.audio.law = LawOf(audioCodecBefore);
        summary.audio.lawSource = audioCodecBefore == kNoCodecYet ? AudioLawSource::Default : AudioLawSource::EarlierRecording;
    }
    return summary;
}

void SummarizeRecordings(const std::vector<PlannedRecording>& recordings,
                         const std::function<void(const RecordingSummary&)>& described, std::stop_token stop) {
    int16_t codec = kNoCodecYet;
    for (const PlannedRecording& recording : recordings) {
        if (stop.stop_requested()) return;
        const RecordingSummary summary = SummarizeRecording(recording, codec, stop);
        codec = summary.audioCodecAfter;
        if (described) described(summary);
    }
}

}  // namespace vardel
