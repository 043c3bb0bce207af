// The look ahead at what a recording hands on to the next: the codec word of its first audio
// record with a media header, found without reading payloads. Whatever the look finds, a
// conversion of the same file must end with the same word, damaged files included: each case
// is also converted, and the converter's word afterwards is the oracle.
#include "convert/AudioCodecScan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "convert/CRecordingConverter.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = HandedOnCodec::Kind;
using testing::RecordingBuilder;

// What the recording before hands on in these tests: no case sets it, so a conversion that
// reaches no audio media header keeps it.
constexpr int16_t kGiven = 5;

Bytes Codes(size_t count) { return Bytes(count, 0xD5); }
// Not H.264: the converter only needs video records to pass by.
Bytes Frame(size_t size) { return Bytes(size, 0x42); }

struct ScanCase {
    const char* name;
    std::function<void(RecordingBuilder&)> build;
    Kind kind;
    int16_t word;  // for Own
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class AudioCodecScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(AudioCodecScanTest, FindsWhatTheConversionEndsWith) {
    const ScanCase& c = GetParam();
    testing::TempDir dir;
    const std::string path = dir / "rec.264";
    RecordingBuilder builder;
    c.build(builder);
    builder.WriteTo(path);
    const PlannedRecording recording = PlanRecording(path, 0, "");

    const HandedOnCodec scan = ScanHandedOnCodec(recording);

    EXPECT_EQ(scan.kind, c.kind);
    if (c.kind == Kind::Own) {
        EXPECT_EQ(scan.word, c.word);
    }
    CRecordingConverter converter;
    static_cast<void>(converter.ConvertJob(recording, kGiven, {}));  // only the word it leaves counts here
    EXPECT_EQ(converter.AudioCodec(), scan.kind == Kind::Own ? scan.word : kGiven);
}

const Bytes kMagicOnly = {0x09, 0x08, 0x07, 0x06};

INSTANTIATE_TEST_SUITE_P(
    Recordings, AudioCodecScanTest,
    ::testing::Values(
        ScanCase{"NoAudioRecords",
                 [](RecordingBuilder& b) {
                     // A video record's media header carries a codec word too; it is not taken.
                     b.Video(Frame(100), 25).Record(14, testing::MakeMediaHeader(7, 0));
                 },
                 Kind::PassedOn, 0},
        ScanCase{"AudioWithoutMediaHeaders",
                 [](RecordingBuilder& b) { b.Video(Frame(100)).Audio(Codes(320)).Audio(Codes(320)); }, Kind::PassedOn,
                 0},
        ScanCase{"TheFirstAudioMediaHeaderCounts",
                 [](RecordingBuilder& b) {
                     b.Video(Frame(100), 25).Audio(Codes(320)).Audio(Codes(320), 7).Audio(Codes(320), 0);
                 },
                 Kind::Own, 7},
        ScanCase{"ALawWord", [](RecordingBuilder& b) { b.Audio(Codes(160), 0).Audio(Codes(160), 7); }, Kind::Own, 0},
        ScanCase{"TheWholeSixteenBits", [](RecordingBuilder& b) { b.Audio(Codes(160), 0x0107); }, Kind::Own, 0x0107},
        ScanCase{"AWordAboveSignedRange", [](RecordingBuilder& b) { b.Audio(Codes(160), 0xFFF7); }, Kind::Own,
                 static_cast<int16_t>(0xFFF7)},
        ScanCase{"APayloadThatIsOnlyAMediaHeader", [](RecordingBuilder& b) { b.Audio({}, 7); }, Kind::Own, 7},
        ScanCase{"APayloadOfLengthZeroFirst", [](RecordingBuilder& b) { b.Audio({}).Audio(Codes(10), 7); }, Kind::Own,
                 7},
        ScanCase{"ThirtyOneBytesAreNoMediaHeader",
                 [](RecordingBuilder& b) {
                     Bytes shortHeader = testing::MakeMediaHeader(7, 0);
                     shortHeader.pop_back();
                     b.Record(13, shortHeader);
                 },
                 Kind::PassedOn, 0},
        ScanCase{"OnlyTheOpeningMagic",
                 [](RecordingBuilder& b) {
                     Bytes payload = kMagicOnly;
                     payload.resize(64, 7);
                     b.Record(13, payload);
                 },
                 Kind::PassedOn, 0},
        ScanCase{"OtherKindsCarryNoWord",
                 [](RecordingBuilder& b) { b.Record(12, testing::MakeMediaHeader(7, 0)).Audio(Codes(160)); },
                 Kind::PassedOn, 0},
        // Payloads larger than any read-ahead are passed over, not read.
        ScanCase{"BehindLargePayloads",
                 [](RecordingBuilder& b) {
                     b.Video(Frame(3 << 20), 25).Record(12, Frame(5 << 20)).Video(Frame(1 << 20)).Audio(Codes(320), 7);
                 },
                 Kind::Own, 7},
        ScanCase{"AnAudioRecordLargerThanTheReadAhead", [](RecordingBuilder& b) { b.Audio(Codes(2 << 20), 7); },
                 Kind::Own, 7},
        ScanCase{"StrayBytesAfterIt",
                 [](RecordingBuilder& b) {
                     b.Audio(Codes(160), 7).Bytes({1, 2, 3, 4, 5});
                 },
                 Kind::Own, 7},
        // Damage ends the records where the conversion ends them.
        ScanCase{"TheHeadersRecordIsCutShort",
                 [](RecordingBuilder& b) {
                     Bytes payload = testing::MakeMediaHeader(7, 0);
                     payload.resize(100, 0xD5);
                     b.Video(Frame(100)).RecordClaiming(13, 200, payload);
                 },
                 Kind::PassedOn, 0},
        // Records after a damaged length are found again by both.
        ScanCase{"AnImpossibleLengthBeforeIt",
                 [](RecordingBuilder& b) { b.RecordClaiming(11, 0x80000000u, Frame(100)).Audio(Codes(160), 7); },
                 Kind::Own, 7},
        ScanCase{"ALengthPastTheEndBeforeIt",
                 [](RecordingBuilder& b) {
                     // The claimed length would swallow the audio record that follows.
                     b.RecordClaiming(11, 1 << 20, Frame(100)).Audio(Codes(160), 7);
                 },
                 Kind::Own, 7},
        ScanCase{"ALengthTooLongInsideTheFileBeforeIt",
                 [](RecordingBuilder& b) {
                     b.Audio(Codes(160)).RecordClaiming(13, 400, Codes(160)).Audio(Codes(160), 0).Audio(Codes(160), 7);
                 },
                 Kind::Own, 0},
        ScanCase{"ZerosBeforeIt",
                 [](RecordingBuilder& b) { b.Audio(Codes(320)).Bytes(Bytes(4096, 0)).Audio(Codes(320), 7); }, Kind::Own,
                 7},
        ScanCase{"HalfARecordHeaderAtTheEnd",
                 [](RecordingBuilder& b) {
                     b.Audio(Codes(160)).Bytes({0x30, 0x31, 0x64, 13, 32, 0});
                 },
                 Kind::PassedOn, 0},
        ScanCase{"OnlyTheFileHeader", [](RecordingBuilder&) {}, Kind::PassedOn, 0}),
    [](const ::testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

// Recordings that are not read at all, or not by a look ahead.
TEST(AudioCodecScanPaths, ARecordingThatIsNotReadHandsOnWhatItWasGiven) {
    testing::TempDir dir;
    testing::RecordingBuilder().Audio(Codes(160), 7).WriteTo(dir / "rec.264");
    testing::WriteFileBytes(dir / "short.264", Bytes(100, 0));

    PlannedRecording refused = PlanRecording(dir / "rec.264", 0, "");
    refused.refusal = Status(StatusCode::Refused, "its MP4 file would replace another recording of this run");
    EXPECT_EQ(ScanHandedOnCodec(refused).kind, Kind::PassedOn);
    EXPECT_EQ(ScanHandedOnCodec(PlanRecording(dir / "gone.264", 0, "")).kind, Kind::PassedOn);
    EXPECT_EQ(ScanHandedOnCodec(PlanRecording(dir / "short.264", 0, "")).kind, Kind::PassedOn);
    EXPECT_EQ(ScanHandedOnCodec(PlanRecording(dir.Path().string(), 0, "")).kind, Kind::Unknown);
}

TEST(AudioCodecScanPaths, APipeIsLeftToItsConversionAndNotTouched) {
    testing::TempDir dir;
    const std::string path = dir / "cam.264";
    testing::RecordingPipe pipe(path);
    const Bytes recording = testing::RecordingBuilder().Audio(Codes(160), 7).Data();
    pipe.Write(recording);

    EXPECT_EQ(ScanHandedOnCodec(PlanRecording(path, 0, "")).kind, Kind::Unknown);
    EXPECT_EQ(pipe.Unread(), recording.size());
    // Found in a folder, it is not converted at all: a folder batch takes regular files only.
    PlannedRecording listed = PlanRecording(path, 0, "");
    listed.listed = true;
    EXPECT_EQ(ScanHandedOnCodec(listed).kind, Kind::PassedOn);
    EXPECT_EQ(pipe.Unread(), recording.size());
}

}  // namespace
}  // namespace vardel
