// The command line as people meet it: exit statuses, what goes to stdout and stderr (with and
// without a terminal, a dumb one included), --quiet, a run stopped by Ctrl-C or kill, and
// --faststart checked against independent readers.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/AnnexB.h"
#include "support/FaultInjection.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

class CommandLineE2ETest : public ::testing::Test {
protected:
    CommandResult Vardel(std::vector<std::string> args) {
        return testing::Vardel(std::move(args), dir.Path().string());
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
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ProbeStream(dir / "good.mp4", 0).packets.size(), 3u);
    EXPECT_NE(r.err.find("vardel: missing.264: cannot open: No such file or directory\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "missing.mp4"));
}

TEST_F(CommandLineE2ETest, RedirectedStandardErrorHoldsOnlyTheLinesAndTheSummary) {
    TwoRecordings();

    const CommandResult r = Vardel({"rec", "missing.264"});

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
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
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vardel: missing.264: cannot open: No such file or directory\n");
    EXPECT_TRUE(fs::exists(dir.Path() / "rec/b.mp4"));
}

// Under cron every byte printed is a mail: a quiet run where all went well prints nothing, on a
// terminal (no bar) as much as redirected.
TEST_F(CommandLineE2ETest, QuietRunThatWentWellPrintsNothingAtAll) {
    TwoRecordings();

    const CommandResult redirected = Vardel({"-q", "rec"});
    EXPECT_EQ(redirected.exitStatus, 0);
    EXPECT_EQ(redirected.out, "");
    EXPECT_EQ(redirected.err, "");
    EXPECT_TRUE(fs::exists(dir.Path() / "rec/b.mp4"));

    if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "this system has no pseudo-terminals";
    const CommandResult onTerminal = RunOnTerminal({BuiltProgram("vardel"), "--quiet", "rec"}, dir.Path().string());
    EXPECT_EQ(onTerminal.exitStatus, 0);
    EXPECT_EQ(onTerminal.out, "");
    EXPECT_EQ(onTerminal.err, "");
}

TEST_F(CommandLineE2ETest, OnATerminalAProgressBarIsDrawnAndClearedBeforeTheSummary) {
    if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "this system has no pseudo-terminals";
    TwoRecordings();

    const CommandResult r = RunOnTerminal({BuiltProgram("vardel"), "rec"}, dir.Path().string());

    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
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

// Ctrl-C while a long recording is converted, and the three short ones after it in run order
// are done beside it (their MP4s complete, waiting for the long one to be put in place): they are
// put in place all the same, and their lines still come, in run order, after the long one's,
// which says it was stopped; its earlier MP4 stays, nothing half-written is left, and the run ends by the
// signal, as a shell expects of a program it interrupted.
TEST_F(CommandLineE2ETest, InterruptedRunTellsWhatEndedAndWhatWasStopped) {
    WriteRecording(dir / "long.264", 25, {}, 30 * 60 * 8000);  // half an hour of sound: seconds to encode
    { std::ofstream(dir / "long.mp4") << "earlier"; }
    fs::create_directories(dir.Path() / "rec");
    for (const char* name : {"a", "b", "c"}) WriteRecording(dir / "rec/" + name + ".264", 3);
    const std::string err = dir / "err.txt";

    const pid_t pid = StartInBackground(VardelCommand({"-j2", "long.264", "rec"}), err, dir.Path().string());
    ASSERT_GT(pid, 0);
    // The three short ones are done when vardel holds their three MP4s, complete but waiting for
    // the long one before them, and reads none of the recordings any more.
    const std::string rec = (dir.Path() / "rec").string() + "/";
    const auto shortOnesDone = [&] {
        int mp4s = 0;
        bool reading = false;
        std::error_code gone;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
            const std::string target = fs::read_symlink(fd.path(), gone).string();
            if (target.rfind(rec, 0) != 0) continue;
            reading = reading || target.ends_with(".264");
            if (target.ends_with(" (deleted)") || target.find("/.vardel-") != std::string::npos) ++mp4s;
        }
        return mp4s == 3 && !reading;
    };
    for (int wait = 0; wait < 6000 && !shortOnesDone(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "rec/a.mp4")) << "put in place before the recording before it";
    kill(pid, SIGINT);

    EXPECT_EQ(WaitForExit(pid), 128 + SIGINT);
    const Bytes text = ReadFileBytes(err);
    const std::vector<std::string> lines = Lines({text.begin(), text.end()});
    ASSERT_EQ(lines.size(), 6u) << std::string(text.begin(), text.end());
    EXPECT_EQ(lines[0], "vardel: long.264: stopped before the end; nothing was written");
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i));
        EXPECT_EQ(lines[1 + i], "vardel: rec/" + name + ".264 -> rec/" + name + ".mp4: 3 video frames, 1.0 s of audio");
        EXPECT_EQ(ProbeStream(dir / "rec/" + name + ".mp4", 0).packets.size(), 3u);
    }
    EXPECT_EQ(lines[4],
              "vardel: interrupted: 1 recording stopped before its MP4 file was written (any earlier one "
              "stays as it was)");
    EXPECT_TRUE(lines[5].starts_with("vardel: 3 converted, 0 failed: ")) << lines[5];
    EXPECT_EQ(ReadFileBytes(dir / "long.mp4"), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"err.txt", "long.264", "long.mp4", "rec"}));
}

// The stop reaches every wait for input, but not a write that blocks: here into a pipe for the
// ADTS copy that its reader does not read. A second Ctrl-C does not wait for the first: it ends
// the run at once, and still leaves no temporary file and the earlier MP4.
TEST_F(CommandLineE2ETest, SecondInterruptEndsTheRunAtOnce) {
    WriteRecording(dir / "long.264", 25, {}, 30 * 60 * 8000);
    { std::ofstream(dir / "long.mp4") << "earlier"; }
    ASSERT_EQ(mkfifo((dir / "copy.aac").c_str(), 0600), 0);
    const int reader = open((dir / "copy.aac").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const pid_t pid =
        StartInBackground(VardelCommand({"--aac-copy", "copy.aac", "long.264"}), "/dev/null", dir.Path().string());
    ASSERT_GT(pid, 0);
    // A page of room, so that the copy of silence fills it soon: the run then waits to write.
    const int room = fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(room, 0);
    int unread = 0;
    for (int wait = 0; wait < 6000 && unread < room; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(reader, FIONREAD, &unread);
    }
    ASSERT_EQ(unread, room) << "the ADTS copy never filled its pipe";
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    int status = -1;
    for (int wait = 0; wait < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(reader);
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        WaitForExit(pid);
        FAIL() << "still running ten seconds after the second Ctrl-C";
    }

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(ReadFileBytes(dir / "long.mp4"), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"copy.aac", "long.264", "long.mp4"}));
}

// Signals the run was started ignoring stay ignored: `nohup` (a hang-up) and a shell's
// background job (a Ctrl-C meant for the foreground) do not end or stop the conversion.
TEST_F(CommandLineE2ETest, SignalsIgnoredFromTheStartStayIgnored) {
    WriteRecording(dir / "long.264", 25, {}, 30 * 60 * 8000);
    std::vector<std::string> command = {"/bin/bash", "-c", "trap '' HUP INT; exec \"$0\" \"$@\""};
    for (const std::string& arg : VardelCommand({"long.264"})) command.push_back(arg);

    const pid_t pid = StartInBackground(command, "/dev/null", dir.Path().string());
    ASSERT_GT(pid, 0);
    const fs::path vardel = fs::canonical(BuiltProgram("vardel"));
    std::error_code error;
    for (int wait = 0; wait < 1000 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != vardel;
         ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the conversion
    ASSERT_EQ(kill(pid, SIGHUP), 0) << "the run was over before the signals came";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);

    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(ProbeStream(dir / "long.mp4", 1).codec, "aac");
}

// kill while a recording named as a pipe waits for more: the recordings after it wait for it, so
// the stop finds one of them claimed by a second job, or none; those never started are counted.
// Quiet, the run says only what it left undone.
struct StopCase {
    const char* name;
    const char* jobs;
    std::string err;
};

class StoppedPipeTest : public CommandLineE2ETest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedPipeTest, CountsWhatWasStoppedAndWhatNeverStarted) {
    for (const char* name : {"a", "b", "c"}) WriteRecording(dir / (std::string(name) + ".264"), 3);
    const Bytes recording = ReadFileBytes(dir / "a.264");
    RecordingPipe pipe(dir / "pipe.264");
    pipe.Write(Bytes(recording.begin(), recording.begin() + static_cast<long>(recording.size() / 2)));
    const std::string err = dir / "err.txt";

    const pid_t pid = StartInBackground(VardelCommand({"-q", GetParam().jobs, "a.264", "pipe.264", "b.264", "c.264"}),
                                        err, dir.Path().string());
    ASSERT_GT(pid, 0);
    for (int wait = 0; wait < 6000 && (!fs::exists(dir.Path() / "a.mp4") || pipe.Unread() > 0); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);

    EXPECT_EQ(WaitForExit(pid), 128 + SIGTERM);
    const Bytes text = ReadFileBytes(err);
    EXPECT_EQ(std::string(text.begin(), text.end()), GetParam().err);
    EXPECT_EQ(FolderNames(dir.Path()),
              (std::vector<std::string>{"a.264", "a.mp4", "b.264", "c.264", "err.txt", "pipe.264"}));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, StoppedPipeTest,
    ::testing::Values(
        StopCase{"OneAtATime", "-j1",
                 "vardel: pipe.264: stopped before the end; nothing was written\n"
                 "vardel: terminated: 1 recording stopped before its MP4 file was written (any earlier one stays "
                 "as it was), 2 recordings not started\n"},
        StopCase{"TwoAtOnce", "-j2",
                 "vardel: pipe.264: stopped before the end; nothing was written\n"
                 "vardel: b.264: stopped before it was read; nothing was written\n"
                 "vardel: terminated: 2 recordings stopped before their MP4 files were written (any earlier ones "
                 "stay as they were), 1 recording not started\n"}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A dumb terminal (an editor's shell buffer) or one of no stated type would show the bar's
// carriage returns and erase sequences as they are: it gets the lines alone, as a file would.
class DumbTerminalTest : public CommandLineE2ETest, public ::testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(DumbTerminalTest, GetsTheLinesWithoutControlSequences) {
    if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "this system has no pseudo-terminals";
    TwoRecordings();

    const CommandResult r = RunOnTerminal({BuiltProgram("vardel"), "rec"}, dir.Path().string(), 100, GetParam());

    EXPECT_EQ(r.exitStatus, 0);
    // The terminal's own line discipline ends each line with "\r\n"; nothing else is there.
    std::string text = r.err;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    EXPECT_EQ(text.find_first_of("\r\033"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "vardel: rec/a.264 -> rec/a.mp4: 3 video frames, 1.0 s of audio");
    EXPECT_TRUE(lines[2].starts_with("vardel: 2 converted, 0 failed: ")) << lines[2];
}

INSTANTIATE_TEST_SUITE_P(Terminals, DumbTerminalTest,
                         ::testing::Values(std::optional<std::string>("dumb"), std::optional<std::string>(""),
                                           std::nullopt),
                         [](const ::testing::TestParamInfo<std::optional<std::string>>& p) {
                             return std::string(!p.param ? "Unset" : p.param->empty() ? "Empty" : "Dumb");
                         });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class UsageE2ETest : public CommandLineE2ETest, public ::testing::WithParamInterface<UsageCase> {};

// As GNU tools do: what is wrong in one line, then where to read more; not the whole help.
TEST_P(UsageE2ETest, EndsWithStatusTwoAndOneLineSayingWhatIsWrong) {
    WriteRecording(dir / "a.264", 3);

    const CommandResult r = Vardel(GetParam().args);

    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vardel: " + GetParam().message + "\nTry 'vardel --help' for more information.\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "a.mp4"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UsageE2ETest,
    ::testing::Values(UsageCase{"NoPath", {}, "no recording or folder given"},
                      UsageCase{"UnknownOption", {"--bogus", "a.264"}, "unknown option '--bogus'"},
                      UsageCase{"MissingValue", {"a.264", "-o"}, "option '-o' needs a folder"},
                      // As `vardel -j *.264` would have it.
                      UsageCase{
                          "JobsGivenARecording", {"-j", "a.264"}, "option '-j' needs a whole number, not 'a.264'"},
                      UsageCase{"OutputFolderMissing",
                                {"-o", "nowhere", "a.264"},
                                "the output folder 'nowhere' cannot be used: No such file or directory"}),
    [](const ::testing::TestParamInfo<UsageCase>& p) { return std::string(p.param.name); });

// Paths reach standard error inside many messages, the core's errors and warnings included. A
// name with ESC and a line feed must neither steer the terminal nor forge a line of its own.
struct ControlCharacterCase {
    const char* name;
    std::vector<std::string> args;  // "FOLDER" stands for the folder with the hostile name
    std::string shown;              // what stderr shows of the message
};

class ControlCharacterTest : public CommandLineE2ETest, public ::testing::WithParamInterface<ControlCharacterCase> {};

TEST_P(ControlCharacterTest, ShowAsQuestionMarksInEveryMessage) {
    const std::string folder = "cam\x1b[31m\nvardel: forged";
    fs::create_directories(dir.Path() / folder);
    WriteRecording(dir / "a.264", 3);
    // A folder stands where its MP4 would go, so the core's "cannot replace" names it.
    WriteRecording(dir / (folder + "/rrrr.264"), 3);
    fs::create_directory(dir.Path() / folder / "rrrr.mp4");
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (const size_t at = arg.find("FOLDER"); at != std::string::npos) arg.replace(at, 6, folder);
    }

    const CommandResult r = Vardel(args);

    for (const char c : r.err) {
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
            << "control character " << int(c) << " in:\n"
            << r.err;
    }
    EXPECT_NE(r.err.find(GetParam().shown), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\nvardel: forged"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ControlCharacterTest,
    ::testing::Values(ControlCharacterCase{"CannotCreate", {"FOLDER"}, "?[31m?vardel: forged/rrrr.mp4: Is a directory"},
                      ControlCharacterCase{"AacCopyCannotBeWritten",
                                           {"--aac-copy", "FOLDER/gone/copy.aac", "a.264"},
                                           "?[31m?vardel: forged/gone/copy.aac: No such file or directory"},
                      ControlCharacterCase{"AacCopyRefused",
                                           {"--aac-copy", "x\x1b]0;t\x07.264", "a.264"},
                                           "vardel: --aac-copy 'x?]0;t?.264' is named like a recording"},
                      ControlCharacterCase{"UnknownOption",
                                           {"--\x1b[2J\nvardel: forged", "a.264"},
                                           "vardel: unknown option '--?[2J?vardel: forged'"}),
    [](const ::testing::TestParamInfo<ControlCharacterCase>& p) { return std::string(p.param.name); });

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

// Where the first box of `type` stands among the top-level boxes; their count when none does.
size_t IndexOf(const std::vector<std::string>& types, const std::string& type) {
    return static_cast<size_t>(std::find(types.begin(), types.end(), type) - types.begin());
}

// MD5 of every packet of every stream, as ffmpeg reads them.
std::string PacketHashes(const std::string& mp4) {
    const CommandResult r = testing::Run(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", mp4, "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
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

    const InspectedMovie plain = InspectMp4(dir / "plain/a.mp4");
    const InspectedMovie fast = InspectMp4(dir / "fast/a.mp4");
    ASSERT_LT(IndexOf(plain.topLevel, "mdat"), IndexOf(plain.topLevel, "moov"));  // the case being changed
    ASSERT_LT(IndexOf(fast.topLevel, "moov"), fast.topLevel.size());
    EXPECT_LT(IndexOf(fast.topLevel, "moov"), IndexOf(fast.topLevel, "mdat"));
    EXPECT_EQ(fast.topLevel.front(), "ftyp");
    // The media data, byte for byte, whatever its place.
    const std::vector<uint8_t> plainBytes = ReadFileBytes(dir / "plain/a.mp4");
    const std::vector<uint8_t> fastBytes = ReadFileBytes(dir / "fast/a.mp4");
    const uint64_t plainStart = plain.mdatOffset + plain.mdatHeaderSize;
    const uint64_t fastStart = fast.mdatOffset + fast.mdatHeaderSize;
    ASSERT_EQ(plain.mdatSize - plain.mdatHeaderSize, fast.mdatSize - fast.mdatHeaderSize);
    EXPECT_TRUE(std::equal(plainBytes.begin() + static_cast<long>(plainStart),
                           plainBytes.begin() + static_cast<long>(plain.mdatOffset + plain.mdatSize),
                           fastBytes.begin() + static_cast<long>(fastStart)));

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
