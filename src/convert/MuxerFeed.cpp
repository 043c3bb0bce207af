#include "convert/MuxerFeed.h"

namespace vardel {
namespace {

constexpr uint64_t kProgressStep = uint64_t{1} << 20;
// The G.711 laws as the muxer takes them.
constexpr int32_t kALaw = 1;
constexpr int32_t kMuLaw = 2;

std::string Describe(const std::string& what, uint64_t offset, const char* rest) {
    return what + " at byte " + std::to_string(offset) + "; the records before it were converted" + rest;
}

}  // namespace

MuxerFeed::MuxerFeed(CMp4Muxer& muxer, const RecordingReader& reader, int16_t& audioCodec,
                     std::function<void(uint64_t offset)> bytesDone)
    : m_muxer(muxer),
      m_reader(reader),
      m_audioCodec(audioCodec),
      m_bytesDone(std::move(bytesDone)),
      m_nextProgress(kProgressStep) {}

Go MuxerFeed::Damage(std::span<const DamagedRegion>) {
    m_muxer.StartAfterDamage();
    return Go::On;
}

Go MuxerFeed::Video(const WalkedRecord& record) {
    m_kind = record.kind;
    if (record.frameRate) m_muxer.SetFrameRate(*record.frameRate);
    const RecordMedia& media = record.media;
    const auto length = static_cast<int32_t>(media.pieceLength);
    // A refused frame is only left out; what became of each shows in the muxer's statistics, a
    // failed write in WriteFailed().
    if (record.whole) {
        static_cast<void>(m_muxer.WriteVideoFrame(media.bytes, length));
    } else {
        static_cast<void>(m_muxer.BeginVideoFrame(media.bytes, length));
        m_frameOpen = true;
    }
    return Go::On;
}

Go MuxerFeed::Audio(const WalkedRecord& record) {
    m_kind = record.kind;
    if (record.codecWord) m_audioCodec = *record.codecWord;
    WriteAudio(record.media.bytes, record.media.pieceLength);
    return Go::On;
}

Go MuxerFeed::Other(const WalkedRecord& record) {
    m_kind = record.kind;
    return Go::On;
}

Go MuxerFeed::Piece(const uint8_t* bytes, uint32_t length, bool last) {
    if (IsAudioRecord(m_kind)) {
        // Sound already encoded cannot be taken back: an audio record cut short keeps what came.
        WriteAudio(bytes, length);
    } else if (IsVideoRecord(m_kind)) {
        m_muxer.ContinueVideoFrame(bytes, length);
    }
    // A write error fails the recording whatever follows; reading on would be wasted time.
    if (m_muxer.WriteFailed()) {
        if (m_frameOpen) m_muxer.EndVideoFrame();
        m_frameOpen = false;
        return Go::Stop;
    }
    ReportProgress();
    if (last && m_frameOpen) {
        m_muxer.EndVideoFrame();
        m_frameOpen = false;
    }
    return Go::On;
}

Go MuxerFeed::Handled() {
    if (m_muxer.WriteFailed()) return Go::Stop;  // as above
    ReportProgress();
    return Go::On;
}

void MuxerFeed::End(WalkEnd end) {
    // The rest of a frame begun in pieces never comes: its sample is taken back.
    if (m_frameOpen) m_muxer.AbandonVideoFrame();
    m_frameOpen = false;
    if (end == WalkEnd::Cut) {
        m_endWarning = Describe("the last record is cut short", m_reader.RecordOffset(), "");
    } else if (end == WalkEnd::ReadError) {
        m_endWarning = Describe("reading failed (" + m_reader.Failure().Message() + ")", m_reader.RecordOffset(),
                                ", the rest of the file was ignored");
    }
}

void MuxerFeed::WriteAudio(const uint8_t* codes, uint32_t length) {
    m_audioSamplesRead += length;
    // What goes wrong with the sound is told by the muxer's warnings at the end.
    m_muxer.WriteAudioFrame(codes, static_cast<int32_t>(length), SelectsMuLaw(m_audioCodec) ? kMuLaw : kALaw);
}

void MuxerFeed::ReportProgress() {
    if (m_bytesDone && m_reader.Offset() >= m_nextProgress) {
        m_bytesDone(m_reader.Offset());
        m_nextProgress = m_reader.Offset() + kProgressStep;
    }
}

}  // namespace vardel
