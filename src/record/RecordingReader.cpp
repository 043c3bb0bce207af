#include "record/RecordingReader.h"

#include <algorithm>
#include <array>
#include <span>

namespace vardel {
namespace {

constexpr size_t kReadAhead = size_t{1} << 20;
// Records of kinds other than media that may stand between two media records, before the chain
// counts as broken: recorders write one now and then, damage writes runs of them.
constexpr int kMostOtherRecordsInARow = 4;
// How many bytes the look for a resume point takes in at a time.
constexpr size_t kScanWindow = 64 * 1024;
// How often a long look tells how far it came (SetScanProgress).
constexpr uint64_t kScanProgressStep = 4 * 1024 * 1024;

using Seen = ReadAhead::Seen;

}  // namespace

size_t RecordingReader::ReadAheadSize() { return kReadAhead; }

bool RecordingReader::Open(const std::string& path) {
    Close();
    m_placeVouched = false;
    m_audioLengths.Forget();
    m_taken = {};
    m_damage.clear();
    return m_in.Open(path, m_regularFilesOnly);
}

void RecordingReader::SetStop(std::stop_token stop) {
    m_stop = stop;
    m_in.SetStop(std::move(stop));
}

void RecordingReader::Close() {
    m_in.Close();
    m_payloadData = nullptr;
    m_pieceLength = 0;
    m_payloadLeft = 0;
}

bool RecordingReader::SkipFileHeader() {
    uint8_t header[kFileHeaderSize];
    return m_in.Read(header, sizeof header) == sizeof header;
}

RecordingReader::Next RecordingReader::Shortfall() const {
    if (m_in.Stopped() || m_stop.stop_requested()) return Next::Stopped;
    return m_in.Failed() ? Next::ReadError : Next::Cut;
}

RecordingReader::Check RecordingReader::Fits(uint64_t at, uint32_t length) {
    const uint64_t end = at + kRecordHeaderSize + length;
    if (m_in.Seekable()) {
        // A recorder may still be appending: look at the size again before calling the record cut.
        // A size that cannot be looked at again stays as it was: the record is then cut.
        if (end > m_in.FileSize()) static_cast<void>(m_in.RefreshFileSize());
        return end <= m_in.FileSize() ? Check::Yes : Check::No;
    }
    switch (m_in.Peek(end - 1, 1).seen) {
        case Seen::Bytes:
            return Check::Yes;
        case Seen::End:
            return Check::No;
        case Seen::TooFar:
            return Check::Unsure;
        case Seen::Failed:
            break;
    }
    return Check::Failed;
}

RecordingReader::Check RecordingReader::ChainHolds(uint64_t at, int depth) {
    for (int others = 0;;) {
        const ReadAhead::View view = m_in.Peek(at, kRecordHeaderSize);
        if (view.seen == Seen::Failed) return Check::Failed;
        // Fewer than twelve bytes left (stray bytes after the last record are ignored), or
        // further on in a pipe than can be seen.
        if (view.seen != Seen::Bytes) return Check::Yes;
        const RecordHeader header = ParseRecordHeader(view.bytes);
        if (IsZeroHeader(view.bytes) || header.payloadLength > kMaxPayloadLength) return Check::No;
        // A length that reaches further than a pipe lets be seen vouches for nothing: damage
        // mostly has such lengths, as it mostly has lengths past the end of a file.
        const Check fits = Fits(at, header.payloadLength);
        if (fits == Check::Unsure) return Check::No;
        if (fits != Check::Yes) return fits;
        if (IsMediaRecord(header.kind)) {
            if (depth-- == 0) return Check::Yes;
        } else if (++others > kMostOtherRecordsInARow) {
            return Check::No;
        }
        at += kRecordHeaderSize + header.payloadLength;
    }
}

RecordingReader::Check RecordingReader::Confirmed(uint64_t at, const RecordHeader& header, bool zero) {
    if (zero || header.payloadLength > kMaxPayloadLength) return Check::No;
    const Check fits = Fits(at, header.payloadLength);
    if (fits != Check::Yes) return fits;
    // The first record stands on nothing before it: the two records after it must hold.
    return ChainHolds(at + kRecordHeaderSize + header.payloadLength, m_placeVouched ? 0 : 1);
}

RecordingReader::Check RecordingReader::PayloadLooksRight(uint64_t at, const RecordHeader& header) {
    const uint32_t length = header.payloadLength;
    const size_t wanted = std::min<size_t>(length, kPayloadStartSize);
    if (wanted == 0) return Check::No;
    const ReadAhead::View view = m_in.Peek(at + kRecordHeaderSize, wanted);
    if (view.seen == Seen::Failed) return Check::Failed;
    if (view.seen != Seen::Bytes) return Check::No;
    if (IsVideoRecord(header.kind)) return VideoPayloadStartsRight(view.bytes, wanted, length) ? Check::Yes : Check::No;
    if (IsAudioRecord(header.kind))
        return HasMediaHeader(view.bytes, length) || m_audioLengths.Knows(length) ? Check::Yes : Check::No;
    return Check::No;
}

RecordingReader::Check RecordingReader::IsResumePoint(uint64_t at) {
    const ReadAhead::View view = m_in.Peek(at, kRecordHeaderSize);
    if (view.seen == Seen::Failed) return Check::Failed;
    if (view.seen != Seen::Bytes) return Check::No;
    const RecordHeader header = ParseRecordHeader(view.bytes);
    if (!IsMediaRecord(header.kind) || header.payloadLength > kMaxPayloadLength || IsZeroHeader(view.bytes)) {
        return Check::No;
    }
    if (const Check looks = PayloadLooksRight(at, header); looks != Check::Yes) return looks;
    // A record further than a pipe lets be seen cannot be confirmed: a byte past the header of
    // a record, say, often looks like a header whose payload starts with a start code.
    const Check fits = Fits(at, header.payloadLength);
    if (fits == Check::Unsure) return Check::No;
    if (fits != Check::Yes) return fits;
    return ChainHolds(at + kRecordHeaderSize + header.payloadLength, 1);
}

RecordingReader::Search RecordingReader::FindResumePoint(uint64_t from, uint64_t until, bool consume, uint64_t& found) {
    // Media kinds at the fourth byte of a header: all but about one place in a hundred of any
    // damage is passed over on that alone, so the look runs at the speed of reading.
    static constexpr std::array<bool, 256> kMediaKind = [] {
        std::array<bool, 256> kinds{};
        kinds[kRecordVideo] = kinds[kRecordAudio] = kinds[kRecordVideoAlt] = true;
        return kinds;
    }();
    m_lastNonZero = 0;
    uint64_t nextReport = from + kScanProgressStep;
    for (uint64_t at = from; at < until;) {
        if (m_stop.stop_requested()) return Search::Failed;
        // Only bytes used up count: a look that does not consume may come back.
        if (consume && at >= nextReport && m_scanProgress) {
            m_scanProgress(at);
            nextReport = at + kScanProgressStep;
        }
        if (consume && at > m_in.Offset() && !m_in.MoveTo(at)) {
            return m_in.Failed() || m_in.Stopped() ? Search::Failed : Search::NotFound;
        }
        // At most half the read-ahead: asking for all of it would move and refill the read-ahead
        // at every place looked at closely, a small read-ahead's look at damage taking ten times
        // as long as reading it.
        const std::span<const uint8_t> window = m_in.Window(at, std::min(kScanWindow, m_in.Capacity() / 2));
        if (window.size() < kRecordHeaderSize) {
            // The end of the data, or of what a pipe's read-ahead lets be seen.
            if (m_in.Failed() || m_in.Stopped()) return Search::Failed;
            for (size_t i = 0; i < window.size(); ++i) {
                if (window[i] != 0) m_lastNonZero = at + i;
            }
            // Nothing is left to look at: what there was is used up too.
            if (consume && !m_in.MoveTo(at + window.size())) return Search::Failed;
            return Search::NotFound;
        }
        if (at == from) {
            for (size_t i = 0; i < 3; ++i) {
                if (window[i] != 0) m_lastNonZero = at + i;
            }
        }
        // The places whose kind byte lies in the window. A closer look at one may read further
        // and move the window, so the look goes on from a fresh window after it.
        const uint64_t windowStart = at;
        const uint64_t last = std::min<uint64_t>(until, at + window.size() - 3);
        uint64_t place = at;
        for (; place < last; ++place) {
            const uint8_t kind = window[place - windowStart + 3];
            if (kind != 0) m_lastNonZero = place + 3;
            if (!kMediaKind[kind]) continue;
            const Check resume = IsResumePoint(place);
            if (resume == Check::Failed) return Search::Failed;
            if (resume == Check::Yes) {
                found = place;
                return Search::Found;
            }
            ++place;
            break;
        }
        at = place;
    }
    return Search::NotFound;
}

void RecordingReader::PassOver(uint64_t begin, uint64_t end, uint8_t givenUpKind) {
    DamagedRegion region;
    region.begin = begin;
    region.end = end;
    if (IsVideoRecord(givenUpKind)) region.videoRecordsGivenUp = 1;
    if (IsAudioRecord(givenUpKind)) region.audioRecordsGivenUp = 1;
    m_damage.push_back(region);
}

RecordingReader::Outcome RecordingReader::Resolve(uint64_t at, const RecordHeader& header, bool zero) {
    const uint32_t length = header.payloadLength;
    const uint64_t end = at + kRecordHeaderSize + length;
    uint64_t resume = 0;
    auto resumeAt = [&](uint8_t givenUpKind) {
        PassOver(at, resume, givenUpKind);
        m_placeVouched = true;
        return m_in.MoveTo(resume) ? Outcome::Resumed : Outcome::Failed;
    };

    // A media record may be kept where its place is vouched for (or, at the start, its payload
    // shows what it is): the damage may lie behind it.
    bool mayKeep = !zero && IsMediaRecord(header.kind) && length <= kMaxPayloadLength;
    if (mayKeep && !m_placeVouched) {
        const Check looks = PayloadLooksRight(at, header);
        if (looks == Check::Failed) return Outcome::Failed;
        mayKeep = looks == Check::Yes;
    }
    if (mayKeep) {
        const Check fits = Fits(at, length);
        if (fits == Check::Failed) return Outcome::Failed;
        Search search = Search::NotFound;
        if (fits == Check::Yes) {
            // Whether a record starts inside it. A regular file is read again from `at` after the
            // look; a pipe's look goes as far as its read-ahead.
            search = FindResumePoint(at + 1, end, m_in.Seekable(), resume);
            if (search == Search::NotFound && !m_in.MoveTo(at)) return Outcome::Failed;
        } else if (fits == Check::Unsure) {
            // A pipe's record larger than its read-ahead: whatever can be seen of it is looked at.
            search = FindResumePoint(at + 1, end, false, resume);
        } else {
            // It reaches past the end: its length is wrong, or it is the last record, cut short.
            search = FindResumePoint(at + 1, UINT64_MAX, true, resume);
            if (search == Search::NotFound) return Outcome::Cut;
        }
        if (search == Search::Failed) return Outcome::Failed;
        if (search == Search::Found) return resumeAt(header.kind);  // its length swallowed records
        return Outcome::Take;
    }

    // No record can start here: the damage starts here. A media record whose length is
    // impossible is given up.
    const uint8_t givenUp = !zero && length > kMaxPayloadLength ? header.kind : 0;
    const Search search = FindResumePoint(at + 1, UINT64_MAX, true, resume);
    if (search == Search::Failed) return Outcome::Failed;
    if (search == Search::Found) return resumeAt(givenUp);
    // Zeros up to the end of the file, after at most a header's worth of other bytes (the stray
    // bytes of a last record written in part), are space a recorder set aside, not damage.
    if (m_lastNonZero >= at + kRecordHeaderSize) {
        PassOver(at, m_in.Offset(), givenUp);
        m_damage.back().reachesEnd = true;
    }
    return Outcome::End;
}

RecordingReader::Next RecordingReader::ReadRecord() { return ReadRecordHead(kReadAhead); }

RecordingReader::Next RecordingReader::ReadRecordHead(size_t headLength) {
    m_pieceLength = 0;
    m_payloadLeft = 0;
    for (;;) {
        const uint64_t at = m_in.Offset();
        m_recordOffset = at;
        const ReadAhead::View view = m_in.Peek(at, kRecordHeaderSize);
        if (view.seen == Seen::Failed) return Shortfall();
        // Fewer than twelve bytes after the last record are stray bytes, ignored.
        if (view.seen != Seen::Bytes) return Next::End;
        const RecordHeader header = ParseRecordHeader(view.bytes);
        const bool zero = IsZeroHeader(view.bytes);
        const Check confirmed = Confirmed(at, header, zero);
        if (confirmed == Check::Failed) return Shortfall();
        if (confirmed == Check::Yes) return Take(header, headLength);
        switch (Resolve(at, header, zero)) {
            case Outcome::Take:
                return Take(header, headLength);
            case Outcome::Resumed:
                continue;
            case Outcome::Cut:
                return Next::Cut;
            case Outcome::End:
                return Next::End;
            case Outcome::Failed:
                return Shortfall();
        }
    }
}

RecordingReader::Next RecordingReader::Take(const RecordHeader& header, size_t headLength) {
    uint8_t bytes[kRecordHeaderSize];
    if (m_in.Read(bytes, sizeof bytes) != sizeof bytes) return Shortfall();
    m_header = header;
    const uint32_t length = header.payloadLength;
    // A payload larger than the read-ahead is never held whole: its head comes now, the rest in
    // pieces (ReadPiece), so that no length, however damaged, decides how much memory is taken.
    const size_t head = std::min({size_t{length}, headLength, m_in.Capacity()});
    const Next taken = TakePiece(head);
    if (taken != Next::Record) return taken;
    m_payloadLeft = length - static_cast<uint32_t>(head);
    m_placeVouched = true;
    m_taken.bytes += kRecordHeaderSize + uint64_t{length};
    if (IsVideoRecord(header.kind)) m_taken.video++;
    if (IsAudioRecord(header.kind)) {
        m_taken.audio++;
        m_audioLengths.Learn(Media().length);
    }
    return Next::Record;
}

RecordingReader::Next RecordingReader::TakePiece(size_t size) {
    const uint8_t* piece = m_in.Take(size);
    if (piece == nullptr) return Shortfall();
    // Handed on where it lies in the read-ahead, without a copy.
    m_payloadData = piece;
    m_pieceLength = static_cast<uint32_t>(size);
    return Next::Record;
}

RecordingReader::Next RecordingReader::SkipPayload() {
    if (!m_in.MoveTo(m_in.Offset() + m_payloadLeft)) return Shortfall();
    m_payloadLeft = 0;
    return Next::Record;
}

RecordingReader::Next RecordingReader::ReadPiece() {
    const size_t size = std::min<size_t>(m_payloadLeft, m_in.Capacity());
    const Next taken = TakePiece(size);
    if (taken == Next::Record) m_payloadLeft -= static_cast<uint32_t>(size);
    return taken;
}

}  // namespace vardel
