// The walk over a recording's records: what it hands its consumer, in which order, with which of
// the recording's rules applied, and how the consumer's answers and the recording's end close it.
// A consumer that writes down what it was handed is the witness; each case says what a
// consumer must see.
#include "record/RecordWalk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MakeMediaHeader;
using testing::RecordingBuilder;

// A reader this small hands out a payload of more than 4096 bytes in pieces.
constexpr size_t kSmallReadAhead = 4096;

// An H.264 slice: a payload that looks right where the reader looks for records after damage.
Bytes Frame(size_t size) {
    Bytes frame(size, 0x42);
    frame[0] = 0, frame[1] = 0, frame[2] = 0, frame[3] = 1, frame[4] = 0x65;
    return frame;
}
Bytes Codes(size_t count) { return Bytes(count, 0xD5); }
Bytes WithHeader(uint16_t codec, uint8_t rate, const Bytes& media) {
    Bytes payload = MakeMediaHeader(codec, rate);
    payload.insert(payload.end(), media.begin(), media.end());
    return payload;
}

const char* Name(WalkEnd end) {
    switch (end) {
        case WalkEnd::NoFileHeader:
            return "no file header";
        case WalkEnd::Complete:
            return "complete";
        case WalkEnd::Cut:
            return "cut";
        case WalkEnd::ReadError:
            return "read error";
        case WalkEnd::Stopped:
            return "stopped";
        case WalkEnd::ByConsumer:
            return "by consumer";
    }
    return "?";
}

// What the consumer answers. Records and pieces are counted from 1 in the order handed out.
struct Answers {
    Go record = Go::On;          // to every video, audio or other record
    Go piece = Go::On;           // to every piece
    int stopAtRecord = 0;        // answer Stop to that record instead
    int stopAtPiece = 0;         // answer Stop to that piece instead
    int stopWhenHandled = 0;     // answer Stop once that record was handled
    int requestStopAtPiece = 0;  // request a stop of the walk at that piece, and go on
};

// Writes down each thing it is handed: "video 100" (the media in the head), "+" when pieces
// follow, and the rule the record settles; "piece 4096", "last" on the one completing a payload;
// "damage N"; "end ...".
class Witness : public RecordConsumer {
public:
    Witness(Answers answers, std::stop_source stop) : m_answers(answers), m_stop(std::move(stop)) {}

    Go Damage(std::span<const DamagedRegion> regions) override {
        m_log.push_back("damage " + std::to_string(regions.size()));
        return Go::On;
    }
    Go Video(const WalkedRecord& record) override { return Take("video", record); }
    Go Audio(const WalkedRecord& record) override { return Take("audio", record); }
    Go Other(const WalkedRecord& record) override { return Take("other", record); }
    Go Piece(const uint8_t*, uint32_t length, bool last) override {
        ++m_pieces;
        m_log.push_back("piece " + std::to_string(length) + (last ? " last" : ""));
        if (m_pieces == m_answers.requestStopAtPiece) m_stop.request_stop();
        return m_pieces == m_answers.stopAtPiece ? Go::Stop : m_answers.piece;
    }
    Go Handled() override { return m_records == m_answers.stopWhenHandled ? Go::Stop : Go::On; }
    void End(WalkEnd end) override { m_log.push_back(std::string("end ") + Name(end)); }

    const std::vector<std::string>& Log() const { return m_log; }

private:
    Go Take(const char* what, const WalkedRecord& record) {
        ++m_records;
        std::string line = what + (" " + std::to_string(record.media.pieceLength));
        if (!record.whole) line += " +";
        if (record.frameRate) line += " rate " + std::to_string(*record.frameRate);
        if (record.codecWord) line += " codec " + std::to_string(*record.codecWord);
        m_log.push_back(line);
        return m_records == m_answers.stopAtRecord ? Go::Stop : m_answers.record;
    }

    Answers m_answers;
    std::stop_source m_stop;
    int m_records = 0;
    int m_pieces = 0;
    std::vector<std::string> m_log;
};

struct WalkCase {
    const char* name;
    std::function<void(RecordingBuilder&)> build;
    Answers answers;
    std::vector<std::string> seen;
    size_t headLength = SIZE_MAX;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Walk(const std::string& path, const Answers& answers, size_t headLength,
                              std::stop_source stop = {}) {
    RecordingReader reader(kSmallReadAhead);
    EXPECT_TRUE(reader.Open(path));
    Witness witness(answers, stop);
    const WalkEnd end = WalkRecords(reader, witness, WalkSettings{stop.get_token(), headLength});
    std::vector<std::string> log = witness.Log();
    EXPECT_EQ(log.back(), std::string("end ") + Name(end)) << "End tells what the walk returns";
    return log;
}

class RecordWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(RecordWalkTest, HandsTheConsumerWhatTheRecordingHolds) {
    const WalkCase& c = GetParam();
    testing::TempDir dir;
    RecordingBuilder builder;
    c.build(builder);
    builder.WriteTo(dir / "rec.264");

    EXPECT_EQ(Walk(dir / "rec.264", c.answers, c.headLength), c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordWalkTest,
    ::testing::Values(
        WalkCase{"EachKindAsItIs",
                 [](RecordingBuilder& b) { b.Video(Frame(100)).Audio(Codes(320)).Record(12, Bytes(10, 1)); },
                 {},
                 {"video 100", "audio 320", "other 10", "end complete"}},
        WalkCase{"TheFirstMediaHeaderOfEachKindSettlesItsRule",
                 [](RecordingBuilder& b) {
                     // A video media header's codec word and an audio one's frame rate count
                     // for nothing; the second header of a kind changes nothing.
                     b.Audio(Codes(320))
                         .Video(Frame(100))
                         .Record(14, WithHeader(7, 25, Frame(100)))
                         .Record(13, WithHeader(0, 30, Codes(320)))
                         .Video(Frame(100), 30)
                         .Audio(Codes(320), 7);
                 },
                 {},
                 {"audio 320", "video 100", "video 100 rate 25", "audio 320 codec 0", "video 100", "audio 320",
                  "end complete"}},
        WalkCase{"AZeroFrameRateKeepsTheDefaultForGood",
                 [](RecordingBuilder& b) { b.Record(11, WithHeader(0, 0, Frame(100))).Video(Frame(100), 25); },
                 {},
                 {"video 100", "video 100", "end complete"}},
        WalkCase{"APayloadLargerThanTheReadAheadComesInPieces",
                 [](RecordingBuilder& b) { b.Video(Frame(10000)).Audio(Codes(5000), 7).Video(Frame(100)); },
                 {},
                 {"video 4096 +", "piece 4096", "piece 1808 last", "audio 4064 + codec 7", "piece 936 last",
                  "video 100", "end complete"}},
        WalkCase{"PassedOverPayloadsHandOutNoPieces",
                 [](RecordingBuilder& b) { b.Video(Frame(10000)).Video(Frame(100)); },
                 {.record = Go::PassOver},
                 {"video 4096 +", "video 100", "end complete"}},
        WalkCase{"APieceCanPassOverTheRest",
                 [](RecordingBuilder& b) { b.Video(Frame(10000)).Video(Frame(100)); },
                 {.piece = Go::PassOver},
                 {"video 4096 +", "piece 4096", "video 100", "end complete"}},
        WalkCase{"TheHeadIsAsLongAsAsked",
                 [](RecordingBuilder& b) { b.Video(Frame(100), 25).Audio(Codes(320)); },
                 {.record = Go::PassOver},
                 {"video 0 + rate 25", "audio 32 +", "end complete"},
                 kMediaHeaderSize},
        WalkCase{"TheConsumerStopsAtARecord",
                 [](RecordingBuilder& b) { b.Video(Frame(100)).Audio(Codes(320)).Video(Frame(100)); },
                 {.stopAtRecord = 2},
                 {"video 100", "audio 320", "end by consumer"}},
        WalkCase{"TheConsumerStopsAtAPiece",
                 [](RecordingBuilder& b) { b.Video(Frame(10000)).Video(Frame(100)); },
                 {.stopAtPiece = 1},
                 {"video 4096 +", "piece 4096", "end by consumer"}},
        WalkCase{"TheConsumerStopsOnceARecordWasHandled",
                 [](RecordingBuilder& b) { b.Video(Frame(10000)).Video(Frame(100)); },
                 {.record = Go::PassOver, .stopWhenHandled = 1},
                 {"video 4096 +", "end by consumer"}},
        WalkCase{"AStopIsSeenBeforeTheNextPiece",
                 [](RecordingBuilder& b) { b.Video(Frame(10000)).Video(Frame(100)); },
                 {.requestStopAtPiece = 1},
                 {"video 4096 +", "piece 4096", "end stopped"}},
        WalkCase{
            "ALastRecordCutShortEndsTheRecords",
            [](RecordingBuilder& b) { b.Video(Frame(100)).Video(Frame(100)).RecordClaiming(11, 5000, Frame(100)); },
            {},
            {"video 100", "video 100", "end cut"}},
        WalkCase{"NoRecords", [](RecordingBuilder&) {}, {}, {"end complete"}},
        WalkCase{"DamageIsToldOnceBeforeTheRecordsFoundAgain",
                 [](RecordingBuilder& b) {
                     b.Video(Frame(100))
                         .Video(Frame(100))
                         .Bytes(Bytes(300, 0x55))
                         .Video(Frame(100))
                         .Video(Frame(100))
                         .Video(Frame(100))
                         .Bytes(Bytes(300, 0x55));
                 },
                 {},
                 // The damage at the end is passed over with the records' end, not told.
                 {"video 100", "video 100", "damage 1", "video 100", "video 100", "video 100", "end complete"}}),
    [](const ::testing::TestParamInfo<WalkCase>& p) { return std::string(p.param.name); });

TEST(RecordWalkEnds, AFileShorterThanItsHeaderSaysSo) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "short.264", Bytes(100, 0));
    EXPECT_EQ(Walk(dir / "short.264", {}, SIZE_MAX), std::vector<std::string>{"end no file header"});
}

TEST(RecordWalkEnds, AStopRequestedBeforeHandsOutNothing) {
    testing::TempDir dir;
    RecordingBuilder().Video(Frame(100)).WriteTo(dir / "rec.264");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(Walk(dir / "rec.264", {}, SIZE_MAX, stop), std::vector<std::string>{"end stopped"});
}

}  // namespace
}  // namespace vardel
