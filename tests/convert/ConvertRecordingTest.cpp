/*
 * Builds small recordings record by record, converts them and checks the return value, the result
 * told to the callbacks and the MP4 file read back from disk. The fixture writes rec.264 into a
 * temporary folder and expects rec.mp4 beside it; its converter leaves each result in m_last.
 * VideoTrack and FrameRate read whatever rec.mp4 holds at that moment, so a conversion has to come
 * first. The fixture's converter serves all conversions a test makes with it, which lets state
 * carried from one recording to the next show up. Tests that need other settings or callbacks
 * build a converter of their own.
 */
#include "convert/CRecordingConverter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/H264Units.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/SpsBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::InspectMp4;
using testing::kP;
using testing::MakeMediaHeader;
using testing::RecordingBuilder;

Bytes KeyFrame() { return testing::KeyFrame(320, 240); }

// Puts a complete media header in front of the media, as one payload. Tests use it to damage
// single header bytes before the payload becomes a record.
Bytes WithHeader(uint8_t frameRate, const Bytes& media) {
    Bytes payload = MakeMediaHeader(0, frameRate);
    payload.insert(payload.end(), media.begin(), media.end());
    return payload;
}

// The callback keeps a reference to last, so last has to outlive the converter that is given these
// callbacks.
ConversionCallbacks KeepingResultIn(RecordingResult& last) {
    ConversionCallbacks callbacks;
    callbacks.recordingFinished = [&last](const RecordingResult& r) { last = r; };
    return callbacks;
}

class ConvertRecordingTest : public ::testing::Test {
protected:
    std::string Recording() const { return m_dir / "rec.264"; }
    std::string Output() const { return m_dir / "rec.mp4"; }

    // A return value of 1 says that the recording was taken on, not that it succeeded: a
    // conversion that ends as Failed returns 1 as well. Tests for which this matters check the
    // status too. The result is a copy, so it stays as it is when a later conversion overwrites
    // m_last.
    RecordingResult Convert(const RecordingBuilder& builder) {
        builder.WriteTo(Recording());
        EXPECT_EQ(m_converter.ConvertRecording(Recording()), 1);
        return m_last;
    }

    testing::InspectedTrack VideoTrack() {
        for (const auto& track : InspectMp4(Output()).tracks) {
            if (track.handler == "vide") return track;
        }
        // Fails the test but lets it run on with an empty track, so callers that index into the
        // track use at() or check the size first.
        ADD_FAILURE() << "no video track";
        return {};
    }

    // The video's frames per second, from its time scale and sample duration.
    double FrameRate() {
        const testing::InspectedTrack track = VideoTrack();
        // Takes the first entry of the duration table as valid for the whole track. A time scale
        // of 9000 with samples 360 long gives 9000 / 360 = 25.
        return static_cast<double>(track.timeScale) / track.timeToSample.at(0).second;
    }

    // The order of these members matters: m_converter holds a callback that refers to m_last, so
    // m_last is built before it and destroyed after it.
    testing::TempDir m_dir;
    RecordingResult m_last;
    CRecordingConverter m_converter{{}, KeepingResultIn(m_last)};
};

TEST_F(ConvertRecordingTest, UnopenablePathWritesNothingAndTheNextOneConverts) {
    EXPECT_EQ(m_converter.ConvertRecording(m_dir / "missing.264"), -1);
    EXPECT_EQ(m_last.status, RecordingResult::Outcome::NotOpened);
    EXPECT_EQ(m_converter.ConvertRecording(m_dir.Path().string()), -1) << "a folder is no recording";
    // Neither failed call may leave anything behind, not even an empty output file.
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
    Convert(RecordingBuilder().Video(KeyFrame()));
    EXPECT_EQ(m_last.status, RecordingResult::Outcome::Converted);
    EXPECT_EQ(VideoTrack().sampleSizes.size(), 1u);
}

// The muxer's diagnostics reach the caller through the callbacks, word for word and before the
// recording's result; nothing is printed.
TEST_F(ConvertRecordingTest, DiagnosticsAreToldBeforeTheResult) {
    // Diagnostics and the result go into one list, so the comparison at the end checks their order
    // as well as their text.
    std::vector<std::string> told;
    ConversionCallbacks callbacks;
    callbacks.diagnostic = [&told](const std::string& text) { told.push_back(text); };
    callbacks.recordingFinished = [&told](const RecordingResult& r) {
        told.push_back(r.status == RecordingResult::Outcome::Failed ? "failed" : "other");
    };
    ConversionSettings settings;
    // This folder is never created, which makes creating the MP4 file fail.
    settings.outputFolder = m_dir / "missing";
    CRecordingConverter converter(settings, std::move(callbacks));
    RecordingBuilder().Video(KeyFrame()).Video(kP).WriteTo(Recording());
    EXPECT_EQ(converter.ConvertRecording(Recording()), 1);
    EXPECT_EQ(told, (std::vector<std::string>{"ERROR:Open file fialed.\n", "ERROR:Create file failed!", "failed"}));
}

// An MP4 file that cannot be created is known before the first record: the refusal is told once
// and the recording is not read (no progress), yet it still hands on its audio codec word.
TEST_F(ConvertRecordingTest, UncreatableOutputIsToldOnceWithoutReadingTheRecording) {
    std::string told;
    uint64_t bytesDone = 0;
    ConversionCallbacks callbacks = KeepingResultIn(m_last);
    callbacks.diagnostic = [&told](const std::string& text) { told += text; };
    // Keeps the highest count reported, so a final 0 means that no progress beyond 0 was told at
    // any time.
    callbacks.bytesDone = [&bytesDone](uint32_t, uint64_t bytes) { bytesDone = std::max(bytesDone, bytes); };
    ConversionSettings settings;
    settings.outputFolder = m_dir / "missing";
    CRecordingConverter converter(settings, std::move(callbacks));
    RecordingBuilder recording;
    recording.Video(KeyFrame()).Audio(Bytes(320, 0xd5), 7);
    // About 2.5 MiB of further records, so that reading on would give progress to report. These
    // audio records have no media header and leave the codec word 7 from the first one standing.
    for (int i = 0; i < 40; ++i) recording.Video(Bytes(64 << 10, 0x55)).Audio(Bytes(320, 0xd5));
    recording.WriteTo(Recording());

    EXPECT_EQ(converter.ConvertRecording(Recording()), 1);
    EXPECT_EQ(told, "ERROR:Open file fialed.\nERROR:Create file failed!");
    EXPECT_EQ(m_last.status, RecordingResult::Outcome::Failed);
    EXPECT_NE(m_last.failure.Message().find("No such file or directory"), std::string::npos)
        << m_last.failure.Message();
    EXPECT_EQ(m_last.failure.Code(), StatusCode::NotFound);
    EXPECT_EQ(bytesDone, 0u);
    EXPECT_EQ(converter.AudioCodec(), 7);
}

struct NothingToConvertCase {
    const char* name;
    Bytes recording;
};

// Joins the fixture with a test parameter, so each input runs with its own folder and converter.
class NothingToConvertTest : public ConvertRecordingTest, public ::testing::WithParamInterface<NothingToConvertCase> {};

// An MP4 file without tracks would replace an earlier good one of the same name.
TEST_P(NothingToConvertTest, FailsWithAReasonAndKeepsAnEarlierMp4) {
    // A complete MP4 box of 8 bytes: its length, big-endian, and the type free. It stands for the
    // earlier file, which must survive byte for byte.
    const Bytes earlier = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    testing::WriteFileBytes(Output(), earlier);
    testing::WriteFileBytes(Recording(), GetParam().recording);

    EXPECT_EQ(m_converter.ConvertRecording(Recording()), 1);

    EXPECT_EQ(m_last.status, RecordingResult::Outcome::Failed);
    EXPECT_EQ(m_last.failure.Message(), "no video or audio records: not a recording?");
    EXPECT_EQ(testing::ReadFileBytes(Output()), earlier);
    // The exact list of files also shows that no temporary output is left in the folder.
    EXPECT_EQ(testing::Tree(m_dir.Path()), (std::set<std::string>{"rec.264", "rec.mp4"}));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NothingToConvertTest,
    ::testing::Values(
        NothingToConvertCase{"Empty", {}}, NothingToConvertCase{"ShorterThanAFileHeader", Bytes(100, 0)},
        NothingToConvertCase{"FileHeaderAlone", RecordingBuilder().Data()},
        NothingToConvertCase{"StrayBytesAfterTheHeader", RecordingBuilder().Bytes(Bytes(11, 0xAB)).Data()},
        NothingToConvertCase{"OnlyOtherRecordKinds", RecordingBuilder().Record(12, Bytes(40, 1)).Record(0, {}).Data()}),
    [](const ::testing::TestParamInfo<NothingToConvertCase>& p) { return std::string(p.param.name); });

TEST_F(ConvertRecordingTest, StrayBytesAfterTheLastRecordAreIgnored) {
    // Each round writes over the same rec.264 and rec.mp4, so the track read below belongs to the
    // newest conversion. The leftover bytes must not be reported as damage either.
    for (size_t stray = 1; stray <= 11; ++stray) {
        const RecordingResult result =
            Convert(RecordingBuilder().Video(KeyFrame()).Video(kP).Bytes(Bytes(stray, 0xAB)));
        EXPECT_TRUE(result.warnings.empty()) << stray;
        EXPECT_EQ(VideoTrack().sampleSizes.size(), 2u) << stray;
    }
}

struct FrameRateCase {
    const char* name;
    std::function<void(RecordingBuilder&)> records;
    double frameRate;
};

class FrameRateTest : public ConvertRecordingTest, public ::testing::WithParamInterface<FrameRateCase> {};

TEST_P(FrameRateTest, TheFirstVideoMediaHeaderSetsTheRate) {
    RecordingBuilder builder;
    GetParam().records(builder);
    Convert(builder);
    // Compares doubles exactly, so the time scale has to be a whole multiple of the sample
    // duration. For a rate of 7 a time scale of 9000 would not do: 9000 / 1285 is about 7.004.
    EXPECT_EQ(FrameRate(), GetParam().frameRate);
}

// No case writes 25 into a header, so an expected 25 shows that the default was used.
INSTANTIATE_TEST_SUITE_P(
    Records, FrameRateTest,
    ::testing::Values(
        FrameRateCase{"Rate30", [](RecordingBuilder& b) { b.Video(KeyFrame(), 30).Video(kP); }, 30},
        FrameRateCase{"Rate7", [](RecordingBuilder& b) { b.Video(KeyFrame(), 7); }, 7},
        FrameRateCase{"RateZeroMeansDefault", [](RecordingBuilder& b) { b.Video(KeyFrame(), 0); }, 25},
        FrameRateCase{"NoMediaHeader", [](RecordingBuilder& b) { b.Video(KeyFrame()); }, 25},
        // A 0 spends the flag: a later header cannot change the rate.
        FrameRateCase{"ZeroFirstThen30", [](RecordingBuilder& b) { b.Video(KeyFrame(), 0).Video(KeyFrame(), 30); }, 25},
        // A record without a media header does not spend it.
        FrameRateCase{"PlainFirstThen15", [](RecordingBuilder& b) { b.Video(kP).Video(KeyFrame(), 15); }, 15},
        // A payload that is exactly a media header still gives its rate (and an empty frame).
        FrameRateCase{"HeaderOnlyPayload",
                      [](RecordingBuilder& b) { b.Record(11, MakeMediaHeader(0, 30)).Video(KeyFrame()); }, 30},
        // An audio record's header never sets the video rate.
        FrameRateCase{"AudioHeaderIgnored",
                      [](RecordingBuilder& b) { b.Record(13, MakeMediaHeader(0, 30)).Video(KeyFrame()); }, 25},
        // Kind 14 is video too.
        FrameRateCase{"Kind14", [](RecordingBuilder& b) { b.Video(KeyFrame(), 30, 14); }, 30}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConvertRecordingTest, MediaHeaderNeedsBothMagicNumbers) {
    // Only a complete header is removed; with one magic number broken, the 32 bytes stay in the
    // frame (so the sample grows by 32) and no rate is taken.
    Bytes openingOnly = WithHeader(30, KeyFrame());
    // Byte 28 belongs to the closing magic number and byte 0 to the opening one, so each payload
    // keeps just the number it is named after.
    openingOnly[28] = 0;
    Bytes closingOnly = WithHeader(30, KeyFrame());
    closingOnly[0] = 0;
    for (const Bytes& payload : {openingOnly, closingOnly}) {
        // The first record has no media header and leaves the rate open. If the damaged header of
        // the second were accepted, the rate would become 30 and the test would notice.
        Convert(RecordingBuilder().Video(KeyFrame()).Record(11, payload));
        const auto track = VideoTrack();
        ASSERT_EQ(track.sampleSizes.size(), 2u);
        EXPECT_EQ(track.sampleSizes[1], KeyFrame().size() + 32);
        // 360 is the sample duration at the default 25 frames per second, with a time scale of
        // 9000; at 30 it would be 300.
        EXPECT_EQ(track.timeToSample.at(0).second, 360u);
    }
}

TEST_F(ConvertRecordingTest, ShortPayloadIsHandedOnWhole) {
    // These 15 bytes are fewer than the 32 of a media header, so looking for one must not read
    // past the payload. In the MP4 the 4-byte start code is replaced by the length of what follows
    // it, 15 - 4 = 11, and the rest stays the same.
    const Bytes shortFrame = {0, 0, 0, 1, 0x41, 0x9A, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    Convert(RecordingBuilder().Video(KeyFrame()).Video(shortFrame));
    const auto track = VideoTrack();
    EXPECT_EQ(testing::ReadSample(Output(), track, 1), (Bytes{0, 0, 0, 11, 0x41, 0x9A, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(ConvertRecordingTest, OtherRecordKindsAreSkipped) {
    // Three of the skipped records carry real video data, so taking them by mistake would raise
    // the count above 2.
    Convert(RecordingBuilder()
                .Record(12, KeyFrame())
                .Video(KeyFrame())
                .Record(0, kP)
                .Record(12, {})
                .Video(kP)
                .Record(255, kP));
    EXPECT_EQ(VideoTrack().sampleSizes.size(), 2u);
}

TEST_F(ConvertRecordingTest, EachRecordingStartsWithTheDefaultRate) {
    // The rate of 30 comes first on purpose: if it stuck to the converter, the second recording
    // would show it instead of 25.
    Convert(RecordingBuilder().Video(KeyFrame(), 30));
    EXPECT_EQ(FrameRate(), 30);
    Convert(RecordingBuilder().Video(KeyFrame()));
    EXPECT_EQ(FrameRate(), 25);
}

// A damaged length in the last record: the records before it are converted and a warning says
// where the damage is.
TEST_F(ConvertRecordingTest, DamagedLengthOfTheLastRecordIsReported) {
    struct Damage {
        const char* name;
        uint32_t claimed;
        const char* warning;
    };
    // All three lengths are false for the third record, which starts at byte 573. 100000 is a
    // believable length that runs past the end, so the record counts as cut short. The other two
    // are impossible lengths: read as signed 32-bit numbers they are negative, and adding to 2^32
    // - 1 in 32 bits would wrap round to a small value.
    for (const Damage& d : {Damage{"past the end", 100000, "the last record is cut short at byte 573"},
                            Damage{"2^31", 0x80000000u, "bytes 573-614 damaged: skipped to the end of the file"},
                            Damage{"2^32 - 1", 0xFFFFFFFFu, "bytes 573-614 damaged: skipped to the end of the file"}}) {
        const RecordingResult result =
            Convert(RecordingBuilder().Video(KeyFrame()).Video(kP).RecordClaiming(11, d.claimed, KeyFrame()));
        EXPECT_EQ(result.status, RecordingResult::Outcome::Converted) << d.name;
        ASSERT_EQ(result.warnings.size(), 1u) << d.name;
        // Position 0 means that the warning starts with this text; more may follow it.
        EXPECT_EQ(result.warnings[0].find(d.warning), 0u) << result.warnings[0];
        EXPECT_EQ(VideoTrack().sampleSizes.size(), 2u) << d.name;
    }
}

// Video records of which no frame can be decoded, without sound, give nothing to convert: the
// recording fails and an earlier MP4 file stays. With sound, the sound is converted.
TEST_F(ConvertRecordingTest, NoDecodableFrameAndNoSoundIsNoConversion) {
    { std::ofstream(Output()) << "earlier"; }
    RecordingResult result = Convert(RecordingBuilder().Video(kP).Video(kP).Video(kP));
    EXPECT_EQ(result.status, RecordingResult::Outcome::Failed);
    EXPECT_EQ(result.failure.Message(),
              "no key frame with its picture settings in its 3 video frames (none can be decoded), and no sound: "
              "nothing could be converted");
    EXPECT_EQ(testing::ReadFileBytes(Output()).size(), 7u);

    // The sound alone makes this a conversion. Both video frames are still counted as coming
    // before any picture settings, so the loss of the picture stays visible in the result.
    result = Convert(RecordingBuilder().Video(kP).Audio(Bytes(1600, 0xD5)).Video(kP));
    EXPECT_EQ(result.status, RecordingResult::Outcome::Converted) << result.failure.Message();
    EXPECT_EQ(result.videoFramesBeforeSps, 2u);
    EXPECT_GT(result.audioFramesWritten, 0u);
}

TEST_F(ConvertRecordingTest, RecordingNamedLikeItsOutputIsRefused) {
    // The MP4 takes the recording's name with the ending .mp4, which here is the recording itself.
    const std::string named = m_dir / "x.mp4";
    RecordingBuilder().Video(KeyFrame()).WriteTo(named);
    const Bytes before = testing::ReadFileBytes(named);
    // The refusal returns -1, as for a path that cannot be opened, but its outcome is Failed and
    // not NotOpened.
    EXPECT_EQ(m_converter.ConvertRecording(named), -1);
    EXPECT_EQ(m_last.status, RecordingResult::Outcome::Failed);
    EXPECT_EQ(testing::ReadFileBytes(named), before);
    // Also when reached through a link.
    fs::create_symlink(named, m_dir / "link.mp4");
    // The output name is now the link, and writing through it would overwrite x.mp4, so the bytes
    // of x.mp4 are compared again.
    EXPECT_EQ(m_converter.ConvertRecording(m_dir / "link.mp4"), -1);
    EXPECT_EQ(testing::ReadFileBytes(named), before);
}

TEST_F(ConvertRecordingTest, ProgressEndsAtTheBytesRead) {
    uint64_t started = 0, last = 0;
    ConversionCallbacks callbacks;
    callbacks.recordingStarted = [&](uint32_t, const std::string&, uint64_t size) { started = size; };
    callbacks.bytesDone = [&](uint32_t, uint64_t done) { last = done; };
    CRecordingConverter converter({}, callbacks);
    RecordingBuilder builder;
    // The 3 MiB record in the middle makes the file large enough that the last count could fall
    // well short of the end.
    builder.Video(KeyFrame()).Video(Bytes(3 << 20, 0)).Video(kP);
    builder.WriteTo(Recording());
    EXPECT_EQ(converter.ConvertRecording(Recording()), 1);
    EXPECT_EQ(started, builder.Data().size());
    EXPECT_EQ(last, builder.Data().size());
}

// Damage of many megabytes (the zeros a failed copy leaves, here before the last record and up
// to the end) is read without a record to count: progress still moves through it, never past
// what was read, and ends at the end.
TEST_F(ConvertRecordingTest, ProgressMovesThroughALongDamagedRegion) {
    for (const bool recordAfter : {true, false}) {
        std::vector<uint64_t> reports;
        // Declared before the converter, whose callbacks refer to it, and new in each round, so a
        // result from the first round cannot pass for one of the second.
        RecordingResult result;
        ConversionCallbacks callbacks;
        callbacks.bytesDone = [&](uint32_t, uint64_t done) { reports.push_back(done); };
        callbacks.recordingFinished = [&](const RecordingResult& finished) { result = finished; };
        CRecordingConverter converter({}, callbacks);
        RecordingBuilder builder;
        builder.Video(KeyFrame()).Video(kP).Bytes(Bytes(24 << 20, 0));
        // Without these two records the zeros run to the end of the file, and no later record is
        // there to bring the count up to date.
        if (recordAfter) builder.Video(KeyFrame()).Video(kP);
        builder.WriteTo(Recording());
        EXPECT_EQ(converter.ConvertRecording(Recording()), 1);
        EXPECT_EQ(result.status, RecordingResult::Outcome::Converted) << result.failure.Message();
        ASSERT_GE(reports.size(), 4u) << "recordAfter " << recordAfter;
        // Equal neighbours are allowed, steps back are not. As the last report equals the file
        // size, this also proves that no earlier one went beyond it.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reports.back(), builder.Data().size());
    }
}

}  // namespace
}  // namespace vardel
