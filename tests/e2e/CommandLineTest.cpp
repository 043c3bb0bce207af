// The command line as people meet it: exit statuses, what goes to stdout and stderr (with and
// without a terminal), --quiet, and --faststart checked against independent readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/AnnexB.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

class CommandLineE2ETest : public ::testing::Test {
protected:
    CommandResult Vardel(std::vector<std::string> args) {
        args.insert(args.begin(), BuiltProgram("vardel"));
        return testing::Run(args, dir.Path().string());
    }
    // A folder "rec" with two recordings.
    void TwoRecordings() {
        fs::create_directories(dir.Path() / "rec");
        WriteRecording(dir / "rec/a.264", 3);
        WriteRecording(dir / "rec/b.264", 4);
    }

    TempDir dir;
};

TEST_F(CommandLineE2ETest, AMissingPathIsReportedAndTheOthersAreStillConverted) {
    WriteRecording(dir / "good.264", 3);

    const CommandResult r = Vardel({"missing.264", "good.264"});

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "Complete the task\n");
    EXPECT_EQ(ProbeStream(dir / "good.mp4", 0).packets.size(), 3u);
    EXPECT_NE(r.err.find("vardel: missing.264: cannot open: No such file or directory\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "missing.mp4"));
}

TEST_F(CommandLineE2ETest, RedirectedStandardErrorHoldsOnlyTheLinesAndTheSummary) {
    TwoRecordings();

    const CommandResult r = Vardel({"rec", "missing.264"});

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "Complete the task\n");
    EXPECT_EQ(r.err.find_first_of("\r\033"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 4u) << r.err;
    EXPECT_EQ(lines[0], "vardel: rec/a.264 -> rec/a.mp4: 3 video frames, 1.0 s of audio");
    EXPECT_EQ(lines[1], "vardel: rec/b.264 -> rec/b.mp4: 4 video frames, 1.0 s of audio");
    EXPECT_EQ(lines[2], "vardel: missing.264: cannot open: No such file or directory");
    EXPECT_TRUE(lines[3].starts_with("vardel: 2 converted, 1 failed: ")) << lines[3];
}

TEST_F(CommandLineE2ETest, QuietLeavesOnlyTheProblems) {
    TwoRecordings();

    const CommandResult r = Vardel({"-q", "rec", "missing.264"});

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "Complete the task\n");
    EXPECT_EQ(r.err, "vardel: missing.264: cannot open: No such file or directory\n");
    EXPECT_TRUE(fs::exists(dir.Path() / "rec/b.mp4"));
}

TEST_F(CommandLineE2ETest, OnATerminalAProgressBarIsDrawnAndClearedBeforeTheSummary) {
    if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "this system has no pseudo-terminals";
    TwoRecordings();

    const CommandResult r = RunOnTerminal({BuiltProgram("vardel"), "rec"}, dir.Path().string());

    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "Complete the task\n");
    EXPECT_NE(r.err.find("\r["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0/2 recordings"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vardel: rec/b.264 -> rec/b.mp4: 4 video frames"), std::string::npos) << r.err;
    // The last bar drawn is cleared before the summary, which nothing follows.
    const size_t summary = r.err.rfind("vardel: 2 converted, 0 failed: ");
    ASSERT_NE(summary, std::string::npos) << r.err;
    const size_t lastBar = r.err.rfind("\r[");
    const size_t lastClear = r.err.rfind("\r\033[K", summary);
    ASSERT_NE(lastClear, std::string::npos) << r.err;
    EXPECT_LT(lastBar, lastClear) << r.err;
    EXPECT_EQ(r.err.find_first_of("\r\033", summary), r.err.size() - 2) << r.err;  // the "\r\n" at the end
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class UsageE2ETest : public CommandLineE2ETest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageE2ETest, EndsWithStatusTwoAndTheUsageOnStandardError) {
    WriteRecording(dir / "a.264", 3);

    const CommandResult r = Vardel(GetParam().args);

    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("vardel: " + GetParam().message)) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "a.mp4"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UsageE2ETest,
    ::testing::Values(UsageCase{"NoPath", {}, "no recording or folder given\nUsage: vardel [OPTIONS] PATH..."},
                      UsageCase{"UnknownOption", {"--bogus", "a.264"}, "unknown option '--bogus'\nUsage: vardel"},
                      UsageCase{"MissingValue", {"a.264", "-o"}, "option '-o' needs a folder\nUsage: vardel"},
                      UsageCase{"OutputFolderMissing", {"-o", "nowhere", "a.264"},
                                "the output folder 'nowhere' cannot be used: No such file or directory"}),
    [](const ::testing::TestParamInfo<UsageCase>& p) { return std::string(p.param.name); });

TEST_F(CommandLineE2ETest, HelpAndVersionGoToStandardOutput) {
    const CommandResult help = Vardel({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vardel [OPTIONS] PATH...\n")) << help.out;
    EXPECT_NE(help.out.find("--faststart"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const CommandResult version = Vardel({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.out.starts_with("vardel ")) << version.out;
}

struct Box {
    std::string type;
    uint64_t start = 0;  // where the box's contents begin
    uint64_t size = 0;   // of the contents
};

// The top-level boxes of an MP4 file.
std::vector<Box> TopLevelBoxes(const std::vector<uint8_t>& file) {
    std::vector<Box> boxes;
    uint64_t at = 0;
    auto be = [&](uint64_t offset, int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | file.at(offset + i);
        return value;
    };
    while (at + 8 <= file.size()) {
        uint64_t size = be(at, 4);
        uint64_t header = 8;
        if (size == 1) {
            size = be(at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        if (size < header || at + size > file.size()) throw std::runtime_error("broken box");
        boxes.push_back({std::string(file.begin() + static_cast<long>(at + 4),
                                     file.begin() + static_cast<long>(at + 8)),
                         at + header, size - header});
        at += size;
    }
    return boxes;
}

size_t IndexOf(const std::vector<Box>& boxes, const std::string& type) {
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].type == type) return i;
    }
    return boxes.size();
}

// MD5 of every packet of every stream, as ffmpeg reads them.
std::string PacketHashes(const std::string& mp4) {
    const CommandResult r = testing::Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", mp4, "-map", "0",
                                 "-c", "copy", "-f", "framemd5", "-"});
    if (r.exitStatus != 0) throw std::runtime_error(r.err);
    return r.out;
}

TEST_F(CommandLineE2ETest, FaststartPutsTheIndexFirstAndChangesNothingElse) {
    fs::create_directories(dir.Path() / "plain");
    fs::create_directories(dir.Path() / "fast");
    WriteRecording(dir / "a.264", 25);

    ASSERT_EQ(Vardel({"-o", "plain", "a.264"}).exitStatus, 0);
    const CommandResult r = Vardel({"--faststart", "-o", "fast", "a.264"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    const std::vector<uint8_t> plain = ReadFileBytes(dir / "plain/a.mp4");
    const std::vector<uint8_t> fast = ReadFileBytes(dir / "fast/a.mp4");
    const std::vector<Box> plainBoxes = TopLevelBoxes(plain);
    const std::vector<Box> fastBoxes = TopLevelBoxes(fast);
    ASSERT_LT(IndexOf(plainBoxes, "mdat"), IndexOf(plainBoxes, "moov"));  // the case being changed
    ASSERT_LT(IndexOf(fastBoxes, "moov"), plainBoxes.size());
    EXPECT_LT(IndexOf(fastBoxes, "moov"), IndexOf(fastBoxes, "mdat"));
    EXPECT_EQ(fastBoxes.front().type, "ftyp");
    const Box& plainData = plainBoxes.at(IndexOf(plainBoxes, "mdat"));
    const Box& fastData = fastBoxes.at(IndexOf(fastBoxes, "mdat"));
    ASSERT_EQ(plainData.size, fastData.size);
    EXPECT_TRUE(std::equal(plain.begin() + static_cast<long>(plainData.start),
                           plain.begin() + static_cast<long>(plainData.start + plainData.size),
                           fast.begin() + static_cast<long>(fastData.start)));

    EXPECT_EQ(PacketHashes(dir / "fast/a.mp4"), PacketHashes(dir / "plain/a.mp4"));
    const std::vector<std::string> frames = DecodedFrameHashes(dir / "fast/a.mp4");
    EXPECT_EQ(frames.size(), 25u);
    EXPECT_EQ(frames, DecodedFrameHashes(dir / "plain/a.mp4"));
    std::string warnings;
    ProbeStream(dir / "fast/a.mp4", 0, &warnings);
    EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace vardel::testing
