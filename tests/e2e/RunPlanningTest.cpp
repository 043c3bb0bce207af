// What a run may write, decided through the built vardel before anything is converted: no MP4
// file and no ADTS copy may be a recording of the run or something else the user would lose,
// two recordings never share an MP4 file, and an input with nothing to convert replaces nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "support/AnnexB.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"
#include "support/VfatMount.h"

namespace vardel::testing {
namespace {
namespace fs = std::filesystem;

constexpr const char* kTryHelp = "Try 'vardel --help' for more information.\n";

size_t FramesIn(const std::string& mp4) { return ProbeStream(mp4, 0).packets.size(); }

class RunPlanningTest : public ::testing::Test {
protected:
    CommandResult Vardel(std::vector<std::string> args) {
        return testing::Vardel(std::move(args), dir.Path().string());
    }

    // Every file below the test folder with its bytes: what "nothing was touched" compares.
    std::map<std::string, std::vector<uint8_t>> Contents() const {
        std::map<std::string, std::vector<uint8_t>> contents;
        for (const std::string& name : Tree(dir.Path())) {
            const fs::path path = dir.Path() / name;
            if (fs::is_regular_file(fs::symlink_status(path)))
                contents[name] = ReadFileBytes(path.string());
            else
                contents[name] = {};
        }
        return contents;
    }

    TempDir dir;
};

// Each setup writes what the user has; the run must refuse to start and leave all of it alone.
struct AacCopyRefusal {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::string reason;  // what the usage error says after "vardel: --aac-copy 'FILE' "
};

class AacCopyRefusalTest : public RunPlanningTest, public ::testing::WithParamInterface<AacCopyRefusal> {};

TEST_P(AacCopyRefusalTest, EndsWithAUsageErrorAndTouchesNothing) {
    GetParam().setup(dir);
    const auto before = Contents();

    const CommandResult r = Vardel(GetParam().args);

    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    const std::string& file = GetParam().args[1];
    EXPECT_EQ(r.err, "vardel: --aac-copy '" + file + "' " + GetParam().reason + "\n" + kTryHelp);
    EXPECT_EQ(Contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AacCopyRefusalTest,
    ::testing::Values(
        // "vardel --aac-copy *.264": the shell made the first recording the copy's file.
        AacCopyRefusal{"AShellGlob",
                       [](const TempDir& d) {
                           WriteRecording(d / "cam1.264", 3);
                           WriteRecording(d / "cam2.264", 4);
                       },
                       {"--aac-copy", "cam1.264", "cam2.264"},
                       "is named like a recording (*.264), never like an audio copy"},
        AacCopyRefusal{"ARecordingOfAFolderOfTheRun",
                       [](const TempDir& d) {
                           fs::create_directories(d.Path() / "d");
                           WriteRecording(d / "d/a.264", 3);
                           WriteRecording(d / "d/b.264", 4);
                       },
                       {"--aac-copy", "d/b.264", "d"},
                       "is a recording of this run"},
        AacCopyRefusal{"ARecordingSpeltAnotherWay",
                       [](const TempDir& d) {
                           fs::create_directories(d.Path() / "sub");
                           WriteRecording(d / "cam", 3);
                       },
                       {"--aac-copy", "sub/../cam", "cam"},
                       "is a recording of this run"},
        AacCopyRefusal{"ALinkToARecording",
                       [](const TempDir& d) {
                           WriteRecording(d / "cam.264", 3);
                           fs::create_symlink(d / "cam.264", d / "sound.aac");
                       },
                       {"--aac-copy", "sound.aac", "cam.264"},
                       "is a recording of this run"},
        // An interrupted run would have left the earlier MP4 holding ADTS.
        AacCopyRefusal{"AnMp4OfTheRun",
                       [](const TempDir& d) {
                           WriteRecording(d / "x.264", 3);
                           WriteFileBytes(d / "x.mp4", {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
                       },
                       {"--aac-copy", "x.mp4", "x.264"},
                       "is an MP4 file this run writes"},
        AacCopyRefusal{"AnMp4OfTheRunInTheOutputFolder",
                       [](const TempDir& d) {
                           WriteRecording(d / "x.264", 3);
                           fs::create_directories(d.Path() / "out");
                       },
                       {"--aac-copy", "out/x.mp4", "-o", "out", "x.264"},
                       "is an MP4 file this run writes"},
        // The copy would create x.mp4 through the link, and the MP4 then replace it.
        AacCopyRefusal{"ALinkToAnMp4OfTheRunNotThereYet",
                       [](const TempDir& d) {
                           WriteRecording(d / "x.264", 3);
                           fs::create_symlink("x.mp4", d / "sound.aac");
                       },
                       {"--aac-copy", "sound.aac", "x.264"},
                       "is an MP4 file this run writes"},
        AacCopyRefusal{"ALinkInAnotherFolderThroughALinkToAnMp4NotThereYet",
                       [](const TempDir& d) {
                           WriteRecording(d / "x.264", 3);
                           fs::create_directories(d.Path() / "sub");
                           fs::create_symlink("../x.mp4", d / "sub/next");
                           fs::create_symlink("next", d / "sub/sound.aac");
                       },
                       {"--aac-copy", "sub/sound.aac", "x.264"},
                       "is an MP4 file this run writes"},
        // Here standard output is a pipe to the test; a file is below.
        AacCopyRefusal{"StandardOutput",
                       [](const TempDir& d) { WriteRecording(d / "x.264", 3); },
                       {"--aac-copy", "/dev/stdout", "x.264"},
                       "is vardel's own standard output, where the sound would mix with vardel's lines"},
        AacCopyRefusal{"StandardErrorByAnotherName",
                       [](const TempDir& d) { WriteRecording(d / "x.264", 3); },
                       {"--aac-copy", "/proc/self/fd/2", "x.264"},
                       "is vardel's own standard error, where the sound would mix with vardel's lines"},
        AacCopyRefusal{"SomeoneElsesFile",
                       [](const TempDir& d) {
                           WriteRecording(d / "x.264", 3);
                           WriteFileBytes(d / "notes.txt", {'k', 'e', 'e', 'p'});
                       },
                       {"--aac-copy", "notes.txt", "x.264"},
                       "holds something other than an ADTS stream (an existing copy must be empty or ADTS)"},
        AacCopyRefusal{"AFolder",
                       [](const TempDir& d) {
                           WriteRecording(d / "x.264", 3);
                           fs::create_directories(d.Path() / "sounds");
                       },
                       {"--aac-copy", "sounds", "x.264"},
                       "is a folder"}),
    [](const ::testing::TestParamInfo<AacCopyRefusal>& p) { return std::string(p.param.name); });

// Standard output into a file, and the copy into that file too: the diagnostics would land among
// the ADTS frames. The null device takes it as always.
TEST_F(RunPlanningTest, ACopyIntoTheFileStandardOutputGoesToIsAUsageError) {
    WriteRecording(dir / "x.264", 3);
    const std::string command = "exec " + BuiltProgram("vardel") + " --aac-copy /dev/stdout x.264 > log";

    const CommandResult r = testing::Run({"sh", "-c", command}, dir.Path().string());

    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err,
              "vardel: --aac-copy '/dev/stdout' is vardel's own standard output, where the sound would mix "
              "with vardel's lines\n" +
                  std::string(kTryHelp));
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"log", "x.264"}));
    EXPECT_EQ(ReadFileBytes(dir / "log"), std::vector<uint8_t>{});

    const CommandResult discarded =
        testing::Run({"sh", "-c", "exec " + BuiltProgram("vardel") + " -q --aac-copy /dev/null x.264 > /dev/null"},
                     dir.Path().string());
    EXPECT_EQ(discarded.exitStatus, 0) << discarded.err;
}

// The copy named as one of vardel's streams where the shell put them: a log that already holds
// lines is vardel's standard error, not a copy to refuse for its bytes; a terminal that both
// streams go to is the one the name says.
struct StreamCopy {
    const char* name;
    std::string copy;         // --aac-copy FILE
    std::string redirection;  // the shell's, after vardel's arguments
    bool onTerminal;          // standard error on a pseudo-terminal (standard output too, with ">&2")
    std::string stream;       // the stream vardel names
};

class StreamCopyTest : public RunPlanningTest, public ::testing::WithParamInterface<StreamCopy> {};

TEST_P(StreamCopyTest, IsRefusedAsThatStream) {
    const StreamCopy& c = GetParam();
    if (c.onTerminal && !PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
    WriteRecording(dir / "x.264", 3);
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', '\n'};
    WriteFileBytes(dir / "log", earlier);
    const std::string command = "exec " + BuiltProgram("vardel") + " --aac-copy " + c.copy + " x.264 " + c.redirection;

    const CommandResult r = c.onTerminal ? RunOnTerminal({"sh", "-c", command}, dir.Path().string())
                                         : testing::Run({"sh", "-c", command}, dir.Path().string());

    EXPECT_EQ(r.exitStatus, 2);
    const std::vector<uint8_t> log = ReadFileBytes(dir / "log");
    const std::string told = c.onTerminal ? r.err : std::string(log.begin() + earlier.size(), log.end());
    const std::string line = "vardel: --aac-copy '" + c.copy + "' is vardel's own " + c.stream +
                             ", where the sound would mix with vardel's lines";
    EXPECT_NE(told.find(line + (c.onTerminal ? "\r\n" : "\n")), std::string::npos) << told;
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), log.begin())) << "the earlier lines were touched";
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"log", "x.264"}));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamCopyTest,
    ::testing::Values(
        StreamCopy{"StandardErrorIntoALogThatHoldsLines", "/dev/stderr", "2>> log", false, "standard error"},
        StreamCopy{"TheLogStandardErrorGoesTo", "log", "2>> log", false, "standard error"},
        StreamCopy{"StandardErrorOnATerminalBothStreamsGoTo", "/dev/stderr", ">&2", true, "standard error"},
        StreamCopy{"StandardErrorByNumberOnATerminal", "/dev/fd/2", ">&2", true, "standard error"},
        StreamCopy{"StandardOutputOnATerminalBothStreamsGoTo", "/dev/stdout", ">&2", true, "standard output"},
        StreamCopy{"TheLogBothStreamsGoTo", "log", ">> log 2>&1", false, "standard output and standard error"}),
    [](const ::testing::TestParamInfo<StreamCopy>& p) { return std::string(p.param.name); });

// An earlier copy (ADTS) and an empty file hold nothing to lose: the run writes the new copy there.
TEST_F(RunPlanningTest, AnEarlierCopyOrAnEmptyFileTakesTheNewCopy) {
    WriteRecording(dir / "x.264", 3);
    for (const std::vector<uint8_t>& earlier : {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xF1, 0x6C, 0x40}}) {
        WriteFileBytes(dir / "copy.aac", earlier);

        const CommandResult r = Vardel({"--aac-copy", "copy.aac", "x.264"});

        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const std::vector<uint8_t> copy = ReadFileBytes(dir / "copy.aac");
        ASSERT_GT(copy.size(), earlier.size());
        const CommandResult probe = testing::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                                  "default=noprint_wrappers=1", dir / "copy.aac"});
        EXPECT_EQ(probe.out, "codec_name=aac\n") << probe.err;
    }
}

// The MP4 file of one recording would be another recording named on the same command line.
struct OutputIsARecording {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // of standard error, before the summary; "DIR" is the test folder
};

class OutputIsARecordingTest : public RunPlanningTest, public ::testing::WithParamInterface<OutputIsARecording> {};

TEST_P(OutputIsARecordingTest, IsRefusedBeforeAnythingIsWritten) {
    GetParam().setup(dir);
    const auto before = Contents();

    const CommandResult r = Vardel(GetParam().args);

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    std::string expected;
    for (std::string line : GetParam().lines) {
        if (const size_t at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, dir.Path().string());
        expected += "vardel: " + line + "\n";
    }
    EXPECT_EQ(r.err.substr(0, expected.size()), expected);
    EXPECT_NE(r.err.find("vardel: 0 converted, 2 failed"), std::string::npos) << r.err;
    EXPECT_EQ(Contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OutputIsARecordingTest,
    ::testing::Values(
        OutputIsARecording{"BesideIt",
                           [](const TempDir& d) {
                               WriteRecording(d / "cam.264", 3);
                               WriteRecording(d / "cam.mp4", 4);
                           },
                           {"cam.264", "cam.mp4"},
                           {"cam.264: its MP4 file would replace DIR/cam.mp4, another recording of this run",
                            "cam.mp4: its MP4 file would replace the recording itself"}},
        OutputIsARecording{"InTheOutputFolder",
                           [](const TempDir& d) {
                               fs::create_directories(d.Path() / "out");
                               WriteRecording(d / "a.264", 3);
                               WriteRecording(d / "out/a.mp4", 4);
                           },
                           {"-o", "out", "a.264", "out/a.mp4"},
                           {"a.264: its MP4 file would replace DIR/out/a.mp4, another recording of this run",
                            "out/a.mp4: its MP4 file would replace the recording itself"}}),
    [](const ::testing::TestParamInfo<OutputIsARecording>& p) { return std::string(p.param.name); });

// Two recordings whose MP4 files would have one name: the later one gets a name of its own.
struct SharedOutput {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::map<std::string, size_t> framesOf;  // every MP4 file written, and its frame count
    std::string renamedLine;
};

class SharedOutputTest : public RunPlanningTest, public ::testing::WithParamInterface<SharedOutput> {};

TEST_P(SharedOutputTest, TheLaterRecordingGetsANameOfItsOwn) {
    GetParam().setup(dir);

    const CommandResult r = Vardel(GetParam().args);

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::set<std::string> written;
    for (const std::string& name : Tree(dir.Path())) {
        if (name.ends_with(".mp4")) written.insert(name);
    }
    std::set<std::string> expected;
    for (const auto& [mp4, frames] : GetParam().framesOf) {
        expected.insert(mp4);
        EXPECT_EQ(FramesIn(dir / mp4), frames) << mp4;
    }
    EXPECT_EQ(written, expected);
    EXPECT_NE(r.err.find("vardel: " + GetParam().renamedLine + ": 4 video frames, 1.0 s of audio\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(": warning: another recording of this run has the same name; this one was written "
                         "under a name of its own\n"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Runs, SharedOutputTest,
                         ::testing::Values(SharedOutput{"TwoFiles",
                                                        [](const TempDir& d) {
                                                            WriteRecording(d / "cam1.264", 3);
                                                            WriteRecording(d / "cam1", 4);
                                                        },
                                                        {"cam1.264", "cam1"},
                                                        {{"cam1.mp4", 3}, {"cam1-2.mp4", 4}},
                                                        "cam1 -> cam1-2.mp4"},
                                           SharedOutput{"AFolderAndAFileInIt",
                                                        [](const TempDir& d) {
                                                            fs::create_directories(d.Path() / "d");
                                                            WriteRecording(d / "d/x.264", 3);
                                                            WriteRecording(d / "d/x", 4);
                                                        },
                                                        {"d", "d/x"},
                                                        {{"d/x.mp4", 3}, {"d/x-2.mp4", 4}},
                                                        "d/x -> d/x-2.mp4"}),
                         [](const ::testing::TestParamInfo<SharedOutput>& p) { return std::string(p.param.name); });

// Runs onto a vfat stick, whose names differ from each other only where their letters do: a
// recording's MP4 file that differs from a recording only in case would be that recording, and two
// MP4 files that differ only in case one file, before either exists.
class CaseBlindStickTest : public RunPlanningTest {
protected:
    void SetUp() override {
        m_stick = std::make_unique<VfatMount>(dir / "stick.img", dir / "stick");
        if (!m_stick->WhyNot().empty()) GTEST_SKIP() << m_stick->WhyNot();
    }
    void TearDown() override { m_stick.reset(); }

    std::unique_ptr<VfatMount> m_stick;
};

// Recorders and cameras name their files in upper case: `CAM.MP4` beside itself would be written
// as `CAM.mp4`, which on the stick is the recording; so would the MP4 of a recording `cam.264`
// written into the stick's folder.
TEST_F(CaseBlindStickTest, AnMp4ThatIsARecordingInAnotherCaseIsRefused) {
    WriteRecording(dir / "stick/CAM.MP4", 3);
    WriteRecording(dir / "cam.264", 4);
    const std::vector<uint8_t> recording = ReadFileBytes(dir / "stick/CAM.MP4");

    const CommandResult beside = Vardel({"stick/CAM.MP4"});
    EXPECT_EQ(beside.exitStatus, 1);
    EXPECT_TRUE(beside.err.starts_with("vardel: stick/CAM.MP4: its MP4 file would replace the recording itself\n"))
        << beside.err;
    const CommandResult into = Vardel({"-o", "stick", "cam.264", "stick/CAM.MP4"});
    EXPECT_EQ(into.exitStatus, 1);
    EXPECT_TRUE(into.err.starts_with("vardel: cam.264: its MP4 file would replace " + (dir / "stick/cam.mp4") +
                                     ", another recording of this run\n"))
        << into.err;

    EXPECT_EQ(ReadFileBytes(dir / "stick/CAM.MP4"), recording);
    EXPECT_EQ(Tree(dir.Path() / "stick"), (std::set<std::string>{"CAM.MP4"}));
}

TEST_F(CaseBlindStickTest, TwoRecordingsWhoseNamesDifferInCaseWriteTwoFiles) {
    fs::create_directories(dir.Path() / "cam1");
    fs::create_directories(dir.Path() / "cam2");
    WriteRecording(dir / "cam1/CH01.264", 3);
    WriteRecording(dir / "cam2/ch01.264", 4);

    const CommandResult r = Vardel({"-o", "stick", "cam1", "cam2"});

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("vardel: cam2/ch01.264 -> stick/ch01-2.mp4: 4 video frames"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir.Path() / "stick"), (std::set<std::string>{"CH01.mp4", "ch01-2.mp4"}));
    EXPECT_EQ(FramesIn(dir / "stick/CH01.mp4"), 3u);
    EXPECT_EQ(FramesIn(dir / "stick/ch01-2.mp4"), 4u);
}

// Inputs with nothing to convert, after a good recording of the same name was converted.
struct NothingToConvert {
    const char* name;
    std::vector<uint8_t> bytes;
};

class NothingToConvertE2ETest : public RunPlanningTest, public ::testing::WithParamInterface<NothingToConvert> {};

TEST_P(NothingToConvertE2ETest, FailsAndKeepsTheEarlierMp4AndCopy) {
    WriteRecording(dir / "x.264", 3);
    ASSERT_EQ(Vardel({"--aac-copy", "copy.aac", "x.264"}).exitStatus, 0);
    WriteFileBytes(dir / "x.264", GetParam().bytes);
    const auto before = Contents();

    const CommandResult r = Vardel({"--aac-copy", "copy.aac", "x.264"});

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        r.err.starts_with("vardel: x.264: no video or audio records: not a recording?\n"
                          "vardel: 0 converted, 1 failed"))
        << r.err;
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(FramesIn(dir / "x.mp4"), 3u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, NothingToConvertE2ETest,
                         ::testing::Values(NothingToConvert{"Empty", {}},
                                           NothingToConvert{"ShorterThanAFileHeader", std::vector<uint8_t>(300, 0x2A)},
                                           NothingToConvert{"FileHeaderAlone", RecordingBuilder().Data()},
                                           NothingToConvert{
                                               "OnlyOtherRecordKinds",
                                               RecordingBuilder().Record(12, std::vector<uint8_t>(64, 7)).Data()}),
                         [](const ::testing::TestParamInfo<NothingToConvert>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardel::testing
