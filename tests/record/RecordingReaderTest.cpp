// The reader on small recordings laid out byte by byte: the records it hands out, the damaged
// regions it passes over and how the recording ends, the same from a regular file, from a file
// read through a read-ahead smaller than a record, and from a pipe.
#include "record/RecordingReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/H264Units.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Filler;
using testing::kP;
using testing::MakeMediaHeader;
using testing::RecordingBuilder;
using testing::RecordingPipe;
using testing::TempDir;
using Next = RecordingReader::Next;

struct Record {
    uint64_t offset = 0;
    uint8_t kind = 0;
    Bytes payload;
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& r, std::ostream* os) {
    *os << "{kind " << int{r.kind} << " at " << r.offset << ", " << r.payload.size() << " bytes}";
}

// What a whole read of a recording gives.
struct Reading {
    std::vector<Record> records;
    std::vector<DamagedRegion> damage;
    Next end = Next::Record;
    uint64_t endRecordOffset = 0;  // RecordOffset() once the records end
    RecordsTaken taken;
};

// A recording as it is laid out, with the records the reader is to hand out.
class Layout {
public:
    uint64_t At() const { return m_builder.Data().size(); }
    // A record the reader must hand out as it stands.
    Layout& Kept(uint8_t kind, const Bytes& payload) {
        m_records.push_back({At(), kind, payload});
        m_builder.Record(kind, payload);
        return *this;
    }
    // A header that claims `claimed` bytes, then `payload`: a record the reader cannot keep.
    Layout& Claiming(uint8_t kind, uint32_t claimed, const Bytes& payload) {
        m_builder.RecordClaiming(kind, claimed, payload);
        return *this;
    }
    Layout& Raw(const Bytes& bytes) {
        m_builder.Bytes(bytes);
        return *this;
    }
    const Bytes& Data() const { return m_builder.Data(); }
    const std::vector<Record>& Records() const { return m_records; }

private:
    RecordingBuilder m_builder;
    std::vector<Record> m_records;
};

const Bytes kKeyFrame = Cat({MakeMediaHeader(0, 25), testing::KeyFrame(320, 240)});
const Bytes kSoundWithHeader = Cat({MakeMediaHeader(0, 0), Bytes(320, 0xD5)});
const Bytes kSound = Bytes(320, 0x55);
// Larger than the small read-ahead: handed out in pieces through it.
const Bytes kLargeFrame = Cat({kP, Filler(3000)});
const Bytes kOther = {1, 2, 3, 4, 5, 6};

// A recording's first records, as a recorder writes them.
Layout Start() {
    Layout l;
    l.Kept(kRecordVideo, kKeyFrame).Kept(kRecordAudio, kSoundWithHeader).Kept(kRecordVideoAlt, kP);
    return l;
}

// Records enough after damage for the reader to find them again (a media record with two
// after it).
Layout& Resume(Layout& l) {
    l.Kept(kRecordVideoAlt, kLargeFrame).Kept(kRecordAudio, kSound);
    return l.Kept(kRecordVideo, kP).Kept(kRecordAudio, kSound);
}

struct ReaderCase {
    const char* name;
    Layout layout;
    std::vector<DamagedRegion> damage;
    Next end = Next::End;
    uint64_t cutRecordAt = 0;  // with Next::Cut: where the record cut short starts
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

DamagedRegion Region(uint64_t begin, uint64_t end, uint32_t videoGivenUp = 0, uint32_t audioGivenUp = 0) {
    DamagedRegion r;
    r.begin = begin;
    r.end = end;
    r.videoRecordsGivenUp = videoGivenUp;
    r.audioRecordsGivenUp = audioGivenUp;
    return r;
}

ReaderCase Clean() {
    Layout l = Start();
    l.Kept(12, kOther);
    Resume(l).Raw({1, 2, 3, 4, 5});  // stray bytes after the last record
    return {"clean_with_stray_bytes", l, {}};
}

ReaderCase GarbageBetweenRecords() {
    Layout l = Start();
    const uint64_t begin = l.At();
    l.Raw(Bytes(100, 0x77));
    const uint64_t end = l.At();
    Resume(l);
    return {"garbage_between_records", l, {Region(begin, end)}};
}

ReaderCase DamagedFirstRecord() {
    Layout l;
    const uint64_t begin = l.At();
    l.Raw(Bytes(40, 0x77));
    const uint64_t end = l.At();
    Resume(l);
    return {"damage_before_the_first_record", l, {Region(begin, end)}};
}

ReaderCase LengthThatSwallowsRecords() {
    // Its length lands inside the records after it: it is given up and they are read.
    Layout l = Start();
    const uint64_t begin = l.At();
    l.Claiming(kRecordVideo, 2000, kP);
    const uint64_t end = l.At();
    Resume(l);
    return {"length_that_swallows_records", l, {Region(begin, end, 1, 0)}};
}

ReaderCase ImpossibleLength() {
    Layout l = Start();
    const uint64_t begin = l.At();
    l.Claiming(kRecordAudio, 0x80000000u, kSound);
    const uint64_t end = l.At();
    Resume(l);
    return {"impossible_length", l, {Region(begin, end, 0, 1)}};
}

ReaderCase ZeroedHeader() {
    Layout l = Start();
    const uint64_t begin = l.At();
    l.Raw(Cat({Bytes(12, 0), kP}));
    const uint64_t end = l.At();
    Resume(l);
    return {"zeroed_header", l, {Region(begin, end)}};
}

ReaderCase ZerosToTheEnd() {
    // Space a recorder set aside: no damage.
    Layout l = Start();
    l.Raw(Bytes(5000, 0));
    return {"zeros_to_the_end", l, {}};
}

ReaderCase DamageToTheEnd() {
    Layout l = Start();
    const uint64_t begin = l.At();
    l.Raw(Bytes(300, 0x77));
    DamagedRegion region = Region(begin, l.At());
    region.reachesEnd = true;
    return {"damage_to_the_end", l, {region}};
}

ReaderCase LastRecordCut() {
    Layout l = Start();
    const uint64_t cut = l.At();
    l.Claiming(kRecordVideo, 1000, Cat({kP, Bytes(100, 0x77)}));
    return {"last_record_cut", l, {}, Next::Cut, cut};
}

// Audio records of a length recorders do not write, without a media header: after damage only
// the length of those read before tells them from chance.
ReaderCase ResumeAtAnAudioLengthSeenBefore() {
    const Bytes sound(200, 0x55);
    Layout l;
    l.Kept(kRecordVideo, kKeyFrame).Kept(kRecordAudio, sound).Kept(kRecordVideo, kP);
    const uint64_t begin = l.At();
    l.Raw(Bytes(100, 0x77));
    const uint64_t end = l.At();
    l.Kept(kRecordAudio, sound).Kept(kRecordVideo, kP).Kept(kRecordAudio, sound).Kept(kRecordVideo, kP);
    return {"resume_at_an_audio_length_seen_before", l, {Region(begin, end)}};
}

ReaderCase PassOverAnAudioLengthNotSeenBefore() {
    Layout l;
    l.Kept(kRecordVideo, kKeyFrame).Kept(kRecordAudio, Bytes(200, 0x55)).Kept(kRecordVideo, kP);
    const uint64_t begin = l.At();
    l.Raw(Bytes(100, 0x77)).Claiming(kRecordAudio, 250, Bytes(250, 0x55));
    const uint64_t end = l.At();
    l.Kept(kRecordVideo, kP).Kept(kRecordAudio, Bytes(250, 0x55)).Kept(kRecordVideo, kP);
    return {"pass_over_an_audio_length_not_seen_before", l, {Region(begin, end)}};
}

std::vector<ReaderCase> Cases() {
    return {Clean(),
            GarbageBetweenRecords(),
            DamagedFirstRecord(),
            LengthThatSwallowsRecords(),
            ImpossibleLength(),
            ZeroedHeader(),
            ZerosToTheEnd(),
            DamageToTheEnd(),
            LastRecordCut(),
            ResumeAtAnAudioLengthSeenBefore(),
            PassOverAnAudioLengthNotSeenBefore()};
}

// Reads every record, each payload whole (from its pieces when it is larger than the read-ahead).
Reading ReadAll(RecordingReader& reader) {
    Reading reading;
    EXPECT_TRUE(reader.SkipFileHeader());
    for (;;) {
        const Next next = reader.ReadRecord();
        if (next != Next::Record) {
            reading.end = next;
            break;
        }
        Record record{reader.RecordOffset(), reader.Header().kind, {}};
        record.payload.assign(reader.Payload(), reader.Payload() + reader.PieceLength());
        while (reader.PayloadLeft() > 0) {
            EXPECT_LE(reader.PieceLength(), reader.PayloadLength());
            if (reader.ReadPiece() != Next::Record) break;
            record.payload.insert(record.payload.end(), reader.Payload(), reader.Payload() + reader.PieceLength());
        }
        reading.records.push_back(std::move(record));
    }
    reading.endRecordOffset = reader.RecordOffset();
    reading.damage = reader.DamagedRegions();
    reading.taken = reader.Taken();
    return reading;
}

Reading ReadFile(const Bytes& data, size_t readAhead = RecordingReader::ReadAheadSize()) {
    TempDir dir;
    const std::string path = dir / "a.264";
    testing::WriteFileBytes(path, data);
    RecordingReader reader(readAhead);
    EXPECT_TRUE(reader.Open(path)) << reader.Failure().Message();
    return ReadAll(reader);
}

// Through a named pipe, written as the reader reads it and closed at its end.
Reading ReadPipe(const Bytes& data, size_t readAhead = RecordingReader::ReadAheadSize()) {
    TempDir dir;
    const std::string path = dir / "a.264";
    RecordingPipe pipe(path);
    RecordingReader reader(readAhead);
    EXPECT_TRUE(reader.Open(path)) << reader.Failure().Message();
    std::thread writer([&] {
        pipe.Write(data);
        pipe.Close();
    });
    Reading reading = ReadAll(reader);
    writer.join();
    return reading;
}

void ExpectDamage(const std::vector<DamagedRegion>& read, const std::vector<DamagedRegion>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].begin, expected[i].begin) << "region " << i;
        EXPECT_EQ(read[i].end, expected[i].end) << "region " << i;
        EXPECT_EQ(read[i].reachesEnd, expected[i].reachesEnd) << "region " << i;
        EXPECT_EQ(read[i].videoRecordsGivenUp, expected[i].videoRecordsGivenUp) << "region " << i;
        EXPECT_EQ(read[i].audioRecordsGivenUp, expected[i].audioRecordsGivenUp) << "region " << i;
    }
}

void ExpectReading(const Reading& reading, const ReaderCase& c) {
    EXPECT_EQ(reading.records, c.layout.Records());
    ExpectDamage(reading.damage, c.damage);
    EXPECT_EQ(reading.end, c.end);
    RecordsTaken taken;
    for (const Record& r : c.layout.Records()) {
        taken.video += IsVideoRecord(r.kind) ? 1 : 0;
        taken.audio += IsAudioRecord(r.kind) ? 1 : 0;
        taken.bytes += kRecordHeaderSize + r.payload.size();
    }
    EXPECT_EQ(reading.taken.video, taken.video);
    EXPECT_EQ(reading.taken.audio, taken.audio);
    EXPECT_EQ(reading.taken.bytes, taken.bytes);
}

enum class Source { File, FileThroughSmallReadAhead, Pipe };

const char* NameOf(Source source) {
    switch (source) {
        case Source::File:
            return "file";
        case Source::FileThroughSmallReadAhead:
            return "small_read_ahead";
        case Source::Pipe:
            return "pipe";
    }
    return "";
}

void PrintTo(Source source, std::ostream* os) { *os << NameOf(source); }

class RecordingReaderTest : public ::testing::TestWithParam<std::tuple<ReaderCase, Source>> {};

TEST_P(RecordingReaderTest, HandsOutTheRecordsAndPassesOverTheDamage) {
    const auto& [c, source] = GetParam();
    // Smaller than the large frame, and than the look for records after damage would take in.
    constexpr size_t kSmall = 1024;
    ASSERT_GT(kLargeFrame.size(), kSmall);
    const size_t readAhead = source == Source::FileThroughSmallReadAhead ? kSmall : RecordingReader::ReadAheadSize();
    const Reading reading =
        source == Source::Pipe ? ReadPipe(c.layout.Data(), readAhead) : ReadFile(c.layout.Data(), readAhead);
    ExpectReading(reading, c);
    if (c.end == Next::Cut) {
        EXPECT_EQ(reading.endRecordOffset, c.cutRecordAt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordingReaderTest,
    ::testing::Combine(::testing::ValuesIn(Cases()),
                       ::testing::Values(Source::File, Source::FileThroughSmallReadAhead, Source::Pipe)),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + "_" + NameOf(std::get<1>(p.param)); });

TEST(RecordingReaderPiecesTest, APipeReadThroughASmallReadAheadTakesALargerRecordOnTrust) {
    // The large frame reaches further than the read-ahead lets be seen; after a media record it
    // is taken on trust and handed out in pieces.
    Layout layout = Start();
    Resume(layout);
    const ReaderCase c{"large_record_after_a_media_record", layout, {}};
    const Reading reading = ReadPipe(c.layout.Data(), 1024);
    ExpectReading(reading, c);
}

TEST(RecordingReaderPiecesTest, ReadsTheHeadOfEachRecordAndPassesOverTheRest) {
    // A look at the records' heads alone (the summary's): the rest of each payload is skipped,
    // from a file without reading it, from a pipe by reading through it.
    const ReaderCase c = GarbageBetweenRecords();
    for (const bool pipe : {false, true}) {
        TempDir dir;
        const std::string path = dir / "a.264";
        std::optional<RecordingPipe> writing;
        if (pipe) {
            writing.emplace(path);
        } else {
            testing::WriteFileBytes(path, c.layout.Data());
        }
        RecordingReader reader(4096);
        ASSERT_TRUE(reader.Open(path));
        std::thread writer([&] {
            if (!writing) return;
            writing->Write(c.layout.Data());
            writing->Close();
        });
        ASSERT_TRUE(reader.SkipFileHeader());
        std::vector<Record> heads;
        Next next = Next::Record;
        while ((next = reader.ReadRecordHead(40)) == Next::Record) {
            heads.push_back({reader.RecordOffset(), reader.Header().kind,
                             Bytes(reader.Payload(), reader.Payload() + reader.PieceLength())});
            EXPECT_EQ(reader.PieceLength() + reader.PayloadLeft(), reader.PayloadLength());
            if (reader.SkipPayload() != Next::Record) break;
        }
        writer.join();
        EXPECT_EQ(next, Next::End) << (pipe ? "pipe" : "file");
        std::vector<Record> expected = c.layout.Records();
        for (Record& r : expected) r.payload.resize(std::min<size_t>(r.payload.size(), 40));
        EXPECT_EQ(heads, expected) << (pipe ? "pipe" : "file");
        ExpectDamage(reader.DamagedRegions(), c.damage);
    }
}

TEST(RecordingReaderMediaTest, PassesOverTheMediaHeaderOfARecord) {
    const ReaderCase c = Clean();
    TempDir dir;
    testing::WriteFileBytes(dir / "a.264", c.layout.Data());
    RecordingReader reader;
    ASSERT_TRUE(reader.Open(dir / "a.264"));
    ASSERT_TRUE(reader.SkipFileHeader());
    ASSERT_EQ(reader.ReadRecord(), Next::Record);
    RecordMedia media = reader.Media();
    ASSERT_TRUE(media.header.has_value());
    EXPECT_EQ(media.header->frameRate, 25);
    EXPECT_EQ(Bytes(media.bytes, media.bytes + media.pieceLength), testing::KeyFrame(320, 240));
    EXPECT_EQ(media.length, kKeyFrame.size() - kMediaHeaderSize);
    ASSERT_EQ(reader.ReadRecord(), Next::Record);
    media = reader.Media();
    ASSERT_TRUE(media.header.has_value());
    EXPECT_EQ(media.length, 320u);
    ASSERT_EQ(reader.ReadRecord(), Next::Record);
    EXPECT_FALSE(reader.Media().header.has_value());
    EXPECT_EQ(reader.Media().length, kP.size());
}

TEST(RecordingReaderStopTest, AStopEndsTheWaitForAPipe) {
    TempDir dir;
    const std::string path = dir / "a.264";
    RecordingPipe pipe(path);
    const Layout layout = Start();
    pipe.Write(layout.Data());  // and then nothing: the recorder is still writing
    RecordingReader reader;
    std::stop_source stop;
    reader.SetStop(stop.get_token());
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.SkipFileHeader());
    // The last record written is taken only once what follows it is seen: the reader waits.
    ASSERT_EQ(reader.ReadRecord(), Next::Record);
    ASSERT_EQ(reader.ReadRecord(), Next::Record);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.ReadRecord(), Next::Stopped);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(RecordingReaderOpenTest, SaysWhyARecordingCannotBeRead) {
    TempDir dir;
    RecordingReader reader;
    EXPECT_FALSE(reader.Open(dir / "missing.264"));
    EXPECT_EQ(reader.Failure().ErrorNumber(), ENOENT);
    EXPECT_FALSE(reader.Open(dir.Path().string()));
    EXPECT_EQ(reader.Failure().Message(), "it is a folder");

    testing::WriteFileBytes(dir / "short.264", Bytes(511, 0));
    ASSERT_TRUE(reader.Open(dir / "short.264"));
    EXPECT_FALSE(reader.SkipFileHeader());

    RecordingPipe pipe(dir / "pipe.264");
    reader.RequireRegularFiles(true);
    EXPECT_FALSE(reader.Open(dir / "pipe.264"));
    EXPECT_EQ(reader.Failure().Message(), "it is a named pipe, and a folder batch takes regular files only");
}

}  // namespace
}  // namespace vardel
