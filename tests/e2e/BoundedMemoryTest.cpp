// Memory stays bounded whatever a record claims: a payload larger than the reader's read-ahead
// goes to the MP4 in pieces instead of being held whole. Frames of tens of megabytes come out bit
// for bit, start codes cut by the pieces included; through a pipe, whose size nobody knows, a
// damaged length ends the recording with the frames before it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/AnnexB.h"
#include "support/H264Units.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;

constexpr long kMemoryBoundMb = 256;  // address space: allocating a damaged length fails
constexpr long kResidentBoundKb = 64 << 10;
constexpr size_t kPiece = size_t{1} << 20;  // the reader's read-ahead, and its pieces

const std::vector<AccessUnit>& Units() {
    static const std::vector<AccessUnit> units = SplitAccessUnits(
        ReadFileBytes(X264Stream({"-t", "1", "-g", "10", "-bf", "0", "-x264-params", "repeat-headers=1"})));
    return units;
}

// `unit` followed by filler units whose start codes stand at `startCodes` (offsets in the frame),
// then one more filler of `tail` bytes; written to `out` a megabyte at most at a time.
void WriteWithFillers(std::ofstream& out, const Bytes& unit, const std::vector<size_t>& startCodes, size_t tail) {
    auto write = [&out](const Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    auto writeFiller = [&](size_t size) {
        write({0, 0, 0, 1, 0x0C});  // the start code and the unit's header byte
        for (size_t left = size - 6; left > 0; left -= std::min(left, kPiece))
            write(Bytes(std::min(left, kPiece), 0xFF));
        write({0x80});
    };
    write(unit);
    size_t end = unit.size();
    for (size_t at : startCodes) {
        writeFiller(at - end);
        end = at;
    }
    writeFiller(tail);
}

Bytes WithFillers(const Bytes& unit, size_t tail) { return Cat({unit, Filler(tail)}); }

void ExpectResidentBelowBound(const CommandResult& run) {
    // The sanitizers' shadow memory and quarantine make the resident set no measure of vardel's.
    if (!kSanitized) {
        EXPECT_LT(run.peakMemoryKb, kResidentBoundKb);
    }
}

TEST(LargeFrames, AreCopiedBitForBitInBoundedMemory) {
    // An 80 MB key frame whose start codes the pieces cut every way: two bytes on either side of
    // the head's end, all four at the end of a piece (its unit's header byte in the next), one and
    // three, three and one. Then frames of the usual size, and another frame of a few megabytes.
    // The test itself never holds such a frame before vardel has run: a program's peak memory is
    // measured from the moment it was started, the test's own included.
    TempDir dir;
    {
        std::ofstream stream(dir / "big.h264", std::ios::binary);
        WriteWithFillers(stream, Units()[0].bytes,
                         {kPiece - 2, 2 * kPiece - 4, 3 * kPiece - 1, 4 * kPiece - 3, 80 * kPiece}, 1000);
        for (size_t i : {1, 2}) WriteWithFillers(stream, Units()[i].bytes, {}, 6);
        WriteWithFillers(stream, Units()[3].bytes, {kPiece + 7}, 3 * kPiece);
        WriteWithFillers(stream, Units()[4].bytes, {}, 6);
    }
    ASSERT_EQ(testing::Run({BuiltProgram("make-recording"), "--video", dir / "big.h264", "--plain", "--no-frame-rate",
                            "-o", dir / "big.264"})
                  .exitStatus,
              0);

    const CommandResult run = testing::Run(
        Bounded(VardelCommand({"-q", dir / "big.264"}), {.seconds = 300, .addressSpaceMb = kMemoryBoundMb}));

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ExpectResidentBelowBound(run);
    const std::vector<AccessUnit> frames = SplitAccessUnits(ReadFileBytes(dir / "big.h264"));
    ASSERT_EQ(frames.size(), 5u);
    ASSERT_GT(frames[0].bytes.size(), 80 * kPiece);
    const InspectedTrack track = InspectMp4(dir / "big.mp4").tracks.at(0);
    ASSERT_EQ(track.sampleSizes.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(ReadSample(dir / "big.mp4", track, i) == LengthPrefixed(frames[i].bytes)) << "frame " << i;
    }
    EXPECT_EQ(track.syncSamples, (std::vector<uint32_t>{1}));
    // ffmpeg decodes the MP4 to the pictures of the same frames as a raw stream.
    EXPECT_EQ(DecodedFrameHashes(dir / "big.mp4"), DecodedFrameHashes(dir / "big.h264", "h264"));
}

struct PipedDamage {
    const char* name;
    std::function<void(RecordingBuilder&)> after;  // what follows the first ten frames
    size_t frames;                                 // the MP4 keeps
    const char* warning;                           // on standard error, or ""
};

void PrintTo(const PipedDamage& c, std::ostream* os) { *os << c.name; }

class PipedRecordingTest : public ::testing::TestWithParam<PipedDamage> {};

TEST_P(PipedRecordingTest, KeepsTheFramesBeforeTheDamageInBoundedMemory) {
    const PipedDamage& c = GetParam();
    RecordingBuilder builder;
    for (size_t i = 0; i < 10; ++i) builder.Video(Units()[i].bytes);
    c.after(builder);
    TempDir dir;
    builder.WriteTo(dir / "cam.264");
    fs::create_directory(dir.Path() / "out");

    // Read from a pipe, whose size vardel cannot know beforehand.
    const CommandResult run = testing::Run(Bounded({"sh", "-c", "cat \"$1\" | exec \"$2\" -o \"$3\" /dev/stdin", "sh",
                                                    dir / "cam.264", BuiltProgram("vardel"), dir / "out"},
                                                   {.seconds = 120, .addressSpaceMb = kMemoryBoundMb}));

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ExpectResidentBelowBound(run);
    if (*c.warning != '\0') {
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    }
    EXPECT_EQ(InspectMp4(dir / "out/stdin.mp4").tracks.at(0).sampleSizes.size(), c.frames);
    EXPECT_EQ(ProbeComplaints(dir / "out/stdin.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Damage, PipedRecordingTest,
    ::testing::Values(
        // Claims 1.5 GB; the pipe ends a megabyte and a bit into it.
        PipedDamage{
            "LengthPastThePipesEnd",
            [](RecordingBuilder& b) { b.RecordClaiming(11, 1500000000u, WithFillers(Units()[10].bytes, kPiece)); }, 10,
            "cut short"},
        PipedDamage{"LengthOf2To31", [](RecordingBuilder& b) { b.RecordClaiming(11, 0x80000000u, Units()[10].bytes); },
                    10, "damaged: skipped to the end of the file"},
        PipedDamage{"NoDamageButAFrameOfThreeMegabytes",
                    [](RecordingBuilder& b) {
                        b.Video(WithFillers(Units()[10].bytes, 3 * kPiece));
                        for (size_t i = 11; i < 15; ++i) b.Video(Units()[i].bytes);
                    },
                    15, ""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
