/*
 * Drives a reader through a recording and hands what it finds to a consumer, whose answers decide
 * how much of each payload is read. For each record the order is new damage, the record's head,
 * its remaining pieces if wanted, then Handled. Every way out goes through one helper, so End is
 * called exactly once with the same value the caller gets.
 */
#include "record/RecordWalk.h"

namespace vardel {
namespace {

using Next = RecordingReader::Next;

WalkEnd EndOf(Next next) {
    switch (next) {
        case Next::Cut:
            return WalkEnd::Cut;
        case Next::ReadError:
            return WalkEnd::ReadError;
        case Next::Stopped:
            return WalkEnd::Stopped;
        // Record is no ending, and the callers rule it out first; it is listed to cover the enum.
        case Next::End:
        case Next::Record:
            break;
    }
    return WalkEnd::Complete;
}

// The rules that the first media header of each kind settles for the whole recording.
class RecordingRules {
public:
    void Apply(WalkedRecord& record) {
        const std::optional<MediaHeader>& header = record.media.header;
        if (!header) return;
        if (IsVideoRecord(record.kind) && m_frameRateOpen) {
            if (header->frameRate != 0) record.frameRate = header->frameRate;
            // Closed even when the rate is 0: if the first video media header gives 0 and the next
            // 25, the 25 is not applied.
            m_frameRateOpen = false;
        }
        if (IsAudioRecord(record.kind) && m_codecOpen) {
            record.codecWord = static_cast<int16_t>(header->audioCodec);
            m_codecOpen = false;
        }
    }

private:
    bool m_frameRateOpen = true;
    bool m_codecOpen = true;
};

Go HandOut(RecordConsumer& consumer, const WalkedRecord& record) {
    if (IsVideoRecord(record.kind)) return consumer.Video(record);
    if (IsAudioRecord(record.kind)) return consumer.Audio(record);
    return consumer.Other(record);
}

}  // namespace

Go RecordConsumer::Damage(std::span<const DamagedRegion>) { return Go::On; }
// PassOver by default, so a consumer that overrides only Audio has video payloads skipped rather
// than read piece by piece.
Go RecordConsumer::Video(const WalkedRecord&) { return Go::PassOver; }
Go RecordConsumer::Audio(const WalkedRecord&) { return Go::PassOver; }
Go RecordConsumer::Other(const WalkedRecord&) { return Go::PassOver; }
Go RecordConsumer::Piece(const uint8_t*, uint32_t, bool) { return Go::PassOver; }
Go RecordConsumer::Handled() { return Go::On; }
void RecordConsumer::End(WalkEnd) {}

WalkEnd WalkRecords(RecordingReader& reader, RecordConsumer& consumer, const WalkSettings& settings) {
    const auto ended = [&consumer](WalkEnd end) {
        consumer.End(end);
        return end;
    };
    if (!reader.SkipFileHeader()) return ended(WalkEnd::NoFileHeader);
    RecordingRules rules;
    // Regions already listed at this point are not told to the consumer, only those added by later
    // reads.
    size_t damageTold = reader.DamagedRegions().size();
    for (;;) {
        if (settings.stop.stop_requested()) return ended(WalkEnd::Stopped);
        const Next next = reader.ReadRecordHead(settings.headLength);
        if (next != Next::Record) return ended(EndOf(next));
        const std::vector<DamagedRegion>& damage = reader.DamagedRegions();
        if (damage.size() != damageTold) {
            // Just the regions added since the last telling, as a view into the reader's own list:
            // use it within the call, since the list may grow later.
            const std::span<const DamagedRegion> found(damage.data() + damageTold, damage.size() - damageTold);
            damageTold = damage.size();
            if (consumer.Damage(found) == Go::Stop) return ended(WalkEnd::ByConsumer);
        }

        WalkedRecord record;
        record.kind = reader.Header().kind;
        record.offset = reader.RecordOffset();
        record.media = reader.Media();
        record.whole = reader.PayloadLeft() == 0;
        rules.Apply(record);
        Go go = HandOut(consumer, record);
        // The pieces stay where the reader put them: handed on, never copied.
        while (go == Go::On && reader.PayloadLeft() > 0) {
            if (settings.stop.stop_requested()) return ended(WalkEnd::Stopped);
            const Next piece = reader.ReadPiece();
            if (piece != Next::Record) return ended(EndOf(piece));
            go = consumer.Piece(reader.Payload(), reader.PieceLength(), reader.PayloadLeft() == 0);
        }
        if (go == Go::Stop) return ended(WalkEnd::ByConsumer);
        // Reached on PassOver with bytes left. They must be skipped before the next head is read,
        // and Handled still follows, whereas Stop has already left without it.
        if (reader.PayloadLeft() > 0) {
            const Next skipped = reader.SkipPayload();
            if (skipped != Next::Record) return ended(EndOf(skipped));
        }
        if (consumer.Handled() == Go::Stop) return ended(WalkEnd::ByConsumer);
    }
}

}  // namespace vardel
