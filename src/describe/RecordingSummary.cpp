#include "describe/RecordingSummary.h"

#include <algorithm>

#include "record/NothingToConvert.h"
#include "record/RecordFormat.h"
#include "record/RecordWalk.h"

namespace vardel {
namespace {

// A video frame's head and the small records after it: a payload larger than what is left of it
// is passed over without being read. Larger read-aheads read the frames of a camera's stream
// (some 20 kB each) whole, and take longer than reading the file (bench/README.md).
constexpr size_t kSummaryReadAhead = 4 * 1024;
// What is looked at first of each payload: a media header, and in nearly every video frame the
// parameter sets and the first slice's header as well.
constexpr size_t kFirstLook = 1024;
constexpr int16_t kNoCodecYet = -1;

AudioLaw LawOf(int16_t codec) { return SelectsMuLaw(codec) ? AudioLaw::MuLaw : AudioLaw::ALaw; }

// Takes one recording's records from the walk, handing the heads on to the video survey and the
// counts.
class SummaryReader : public RecordConsumer {
public:
    SummaryReader(RecordingSummary& summary, const RecordingReader& reader) : m_summary(summary), m_reader(reader) {}

    Go Damage(std::span<const DamagedRegion> regions) override;
    Go Video(const WalkedRecord& record) override;
    Go Audio(const WalkedRecord& record) override;
    Go Other(const WalkedRecord& record) override;
    Go Piece(const uint8_t* bytes, uint32_t length, bool last) override;
    Go Handled() override;
    void End(WalkEnd end) override;

    void Finish();
    std::optional<int16_t> OwnCodec() const { return m_ownCodec; }

private:
    // Whether `size` bytes of the frame's media are enough for the survey.
    bool Suffices(const uint8_t* bytes, size_t size) const {
        return size >= m_headLimit || VideoSurvey::HeadSuffices(bytes, static_cast<int32_t>(size), m_frameLength);
    }
    // Surveys the frame's head; `beyond` is what the piece that completed the head held after it.
    Go Survey(const uint8_t* frame, size_t seen, const uint8_t* beyond = nullptr, size_t beyondSize = 0);
    // What the survey says of the rest of a frame in pieces: its pieces while it wants them.
    Go RestOfFrame() const { return m_video.WantsPieces() ? Go::On : Go::PassOver; }

    RecordingSummary& m_summary;
    const RecordingReader& m_reader;
    VideoSurvey m_video;
    std::optional<int16_t> m_ownCodec;
    // Of the frame being read: its media's length, how much of it the survey may look at, and a
    // copy of its head when its first slice lies further in than the first look.
    uint32_t m_frameLength = 0;
    size_t m_headLimit = 0;
    std::vector<uint8_t> m_head;
    // A frame in pieces surveyed by its head: it counts once the whole of it came (Handled).
    bool m_framePending = false;
};

void SummaryReader::End(WalkEnd end) {
    switch (end) {
        case WalkEnd::Cut:
            m_summary.end = RecordsEnd::Cut;
            break;
        case WalkEnd::ReadError:
            m_summary.end = RecordsEnd::ReadError;
            m_summary.readFailure = m_reader.Failure();
            break;
        case WalkEnd::Stopped:
            m_summary.end = RecordsEnd::Stopped;
            break;
        case WalkEnd::NoFileHeader:
        case WalkEnd::Complete:
        case WalkEnd::ByConsumer:
            return;
    }
    m_summary.endOffset = m_reader.RecordOffset();
}

Go SummaryReader::Damage(std::span<const DamagedRegion>) {
    m_video.StartAfterDamage();
    return Go::On;
}

Go SummaryReader::Video(const WalkedRecord& record) {
    // As in the conversion.
    if (record.frameRate) m_video.SetMediaHeaderRate(*record.frameRate);
    const RecordMedia& media = record.media;
    m_frameLength = media.length;
    // The conversion looks at no more of a frame than its reader's head, media header included.
    const size_t mediaHeaderSize = m_reader.PayloadLength() - media.length;
    m_headLimit = std::min<size_t>(m_reader.PayloadLength(), RecordingReader::ReadAheadSize()) - mediaHeaderSize;
    if (Suffices(media.bytes, media.pieceLength)) return Survey(media.bytes, media.pieceLength);
    // Gathered from the pieces that follow; should the records end first, the conversion gives
    // such a frame up, and so does the survey.
    m_head.assign(media.bytes, media.bytes + media.pieceLength);
    return Go::On;
}

Go SummaryReader::Piece(const uint8_t* bytes, uint32_t length, bool last) {
    if (m_framePending) {
        m_video.FramePiece(bytes, length);
        return RestOfFrame();
    }
    const size_t wanted = std::min<size_t>(length, m_headLimit - m_head.size());
    m_head.insert(m_head.end(), bytes, bytes + wanted);
    if (!last && !Suffices(m_head.data(), m_head.size())) return Go::On;
    return Survey(m_head.data(), m_head.size(), bytes + wanted, length - wanted);
}

Go SummaryReader::Survey(const uint8_t* frame, size_t seen, const uint8_t* beyond, size_t beyondSize) {
    const bool streamed = m_reader.PayloadLength() > RecordingReader::ReadAheadSize();
    m_video.Frame(frame, static_cast<int32_t>(seen), m_frameLength, streamed);
    if (!streamed) return Go::PassOver;
    // The conversion keeps a frame in pieces only once all of it came; the survey may want to
    // look at what follows its head.
    m_framePending = true;
    if (beyondSize > 0) m_video.FramePiece(beyond, beyondSize);
    return RestOfFrame();
}

Go SummaryReader::Handled() {
    // A frame whose rest never came is not counted: the walk ends before this.
    if (m_framePending) m_video.EndFrame();
    m_framePending = false;
    return Go::On;
}

Go SummaryReader::Audio(const WalkedRecord& record) {
    if (record.codecWord) m_ownCodec = *record.codecWord;
    m_summary.audio.samples += record.media.length;
    return Go::PassOver;
}

Go SummaryReader::Other(const WalkedRecord&) {
    m_summary.otherRecords++;
    return Go::PassOver;
}

void SummaryReader::Finish() {
    const RecordsTaken& taken = m_reader.Taken();
    m_summary.videoRecords = taken.video;
    m_summary.audioRecords = taken.audio;
    m_summary.video = m_video.Finish();
    // As in the conversion's report: a file without a single media record is no recording, and
    // its "damage" is all of it.
    if (taken.video + taken.audio > 0) {
        for (const DamagedRegion& region : m_reader.DamagedRegions()) {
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
    SummaryReader records(summary, reader);
    WalkRecords(reader, records, WalkSettings{stop, kFirstLook});
    records.Finish();
    reader.Close();

    if (const std::optional<int16_t> own = records.OwnCodec()) {
        summary.audio.law = LawOf(*own);
        summary.audio.lawSource = AudioLawSource::MediaHeader;
        // A recording the conversion refuses is never read: it hands nothing on.
        if (recording.refusal.Ok()) summary.audioCodecAfter = *own;
    } else {
        summary.audio.law = LawOf(audioCodecBefore);
        summary.audio.lawSource =
            audioCodecBefore == kNoCodecYet ? AudioLawSource::Default : AudioLawSource::EarlierRecording;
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
