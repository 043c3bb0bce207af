// Faults from outside while vardel converts: the process killed at any moment, a file system
// that fills up, an output folder it may not write, a recording removed or cut short while it
// is read. Whatever happens, the MP4 of a recording is either complete or not there (an earlier
// one stays as it was), and no temporary file outlives the next normal run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "convert/CRecordingConverter.h"
#include "record/RecordFormat.h"
#include "support/AnnexB.h"
#include "support/FaultInjection.h"
#include "support/Mp4Inspector.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kEarlier = "an earlier conversion";

std::vector<std::string> QuietlyConverting(const std::string& recording, bool faststart) {
    std::vector<std::string> args = {"-q", recording};
    if (faststart) args.insert(args.begin(), "--faststart");
    return args;
}

std::string FileText(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// The process is killed at points spread over a whole conversion (the same points every run,
// as far as timing allows), from the first read to the rename and after.
TEST(KilledConversion, AtAnyPointLeavesTheEarlierFileOrTheCompleteOne) {
    TempDir dir;
    const std::string recording = dir / "long.264";
    const std::string output = dir / "long.mp4";
    WriteFileBytes(recording, LongRecording(16));

    // Complete MP4s of both layouts, and how long a conversion takes.
    std::string complete[2];
    Clock::duration longest{};
    for (int faststart = 0; faststart < 2; ++faststart) {
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(Vardel(QuietlyConverting(recording, faststart == 1)).exitStatus, 0);
        longest = std::max(longest, Clock::now() - start);
        complete[faststart] = FileText(output);
        fs::remove(output);
    }

    constexpr int kKills = 24;
    std::mt19937 random(20240611);
    const int signals[] = {SIGKILL, SIGKILL, SIGTERM, SIGINT};
    int earlierKept = 0, completed = 0, absent = 0;
    for (int i = 0; i < kKills; ++i) {
        const bool faststart = i % 2 == 1;
        const bool earlier = i % 4 < 2;
        const int signal = signals[random() % 4];
        // Up to a fifth past the longest conversion, so that some kills find it finished.
        const auto delay = std::chrono::microseconds(
            random() %
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(longest).count() * 6 / 5));
        if (earlier) {
            std::ofstream(output) << kEarlier;
        } else {
            fs::remove(output);
        }
        // What killed runs before left: a pid can come round again (pid_max may be 32768), and a
        // file of a run killed by SIGKILL under the same pid is not this run's own.
        const std::vector<std::string> before = FolderNames(dir.Path());
        const pid_t pid = StartInBackground(VardelCommand(QuietlyConverting(recording, faststart)));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string label = "kill " + std::to_string(i) + " (signal " + std::to_string(signal) + " after " +
                                  std::to_string(delay.count()) + " us)";
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << label;

        if (!fs::exists(output)) {
            EXPECT_FALSE(earlier) << label << ": the earlier MP4 is gone";
            ++absent;
        } else if (FileText(output) == complete[faststart]) {
            ++completed;
        } else {
            EXPECT_TRUE(earlier && FileText(output) == kEarlier) << label << ": a partial MP4";
            ++earlierKept;
        }
        if (signal != SIGKILL) {
            // A terminating signal gives the process time to remove its own temporary files (those
            // of processes killed before are removed by the next run that writes into the folder).
            const std::string own = ".vardel-" + std::to_string(pid) + "-";
            for (const std::string& name : FolderNames(dir.Path())) {
                if (std::find(before.begin(), before.end(), name) != before.end()) continue;
                EXPECT_NE(name.rfind(own, 0), 0u) << label << ": left " << name;
            }
        }
    }
    std::printf("%d kills: the earlier MP4 kept %d times, no MP4 %d times, the complete MP4 %d times\n", kKills,
                earlierKept, absent, completed);

    // Whatever the killed runs left, a normal run clears it up, but for one thing: a run killed
    // (SIGKILL) in the instant between naming its complete file and renaming it over the MP4
    // leaves that file, which no longer carries the mark that tells a temporary from a user's
    // file of that name. Such a file must be a complete MP4, never a part of one.
    ASSERT_EQ(Vardel({"-q", recording}).exitStatus, 0);
    std::vector<std::string> left;
    for (const std::string& name : FolderNames(dir.Path())) {
        if (name == "long.264" || name == "long.mp4") continue;
        const std::string text = FileText(dir / name);
        EXPECT_TRUE(name.starts_with(".vardel-") && (text == complete[0] || text == complete[1]))
            << "left " << name << ", " << text.size() << " bytes";
        left.push_back(name);
    }
    if (!left.empty()) std::printf("%zu complete MP4s left under a temporary name\n", left.size());
    EXPECT_EQ(FileText(output), complete[0]);
}

// A small file system of its own that the MP4s fill. Mounting needs root (as CI runs); elsewhere
// the tests are skipped.
class FullFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(m_mountPoint);
        if (mount("tmpfs", m_mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs (" << std::strerror(errno) << "): needs root";
        }
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) umount2(m_mountPoint.c_str(), MNT_DETACH);
    }

    static constexpr uint64_t kPage = 4096;  // tmpfs gives files whole pages
    static uint64_t Pages(uint64_t bytes) { return (bytes + kPage - 1) / kPage; }

    // Where the media data box of an MP4 ends.
    static uint64_t MediaDataEnd(const std::string& mp4) {
        const InspectedMovie movie = InspectMp4(mp4);
        return movie.mdatOffset + movie.mdatSize;
    }

    // A video record of `size` bytes: a slice NAL unit of filler.
    static void AppendFillerFrame(Bytes& recording, uint64_t size) {
        const auto length = static_cast<uint32_t>(size);
        Bytes record = {0x30,
                        0x31,
                        0x64,
                        11,
                        static_cast<uint8_t>(length),
                        static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length >> 16),
                        static_cast<uint8_t>(length >> 24),
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        1,
                        0x01};
        record.resize(12 + size, 0x55);
        recording.insert(recording.end(), record.begin(), record.end());
    }

    // Leaves `bytes` (whole pages) free on the small file system.
    void LeaveFree(uint64_t bytes) {
        fs::remove(m_mountPoint + "/filler");
        const uint64_t free = fs::space(m_mountPoint).available;
        if (free > bytes) WriteFileBytes(m_mountPoint + "/filler", Bytes(free - bytes, 0));
    }

    TempDir m_dir;
    const std::string m_mountPoint = m_dir / "small";
    bool m_mounted = false;
};

TEST_F(FullFileSystemTest, FailsEveryWayItFillsAndLeavesNothingHalfWritten) {
    const std::string recording = m_dir / "ch01.264";
    Bytes bytes = LongRecording(1);
    WriteFileBytes(recording, bytes);
    ASSERT_EQ(Vardel({"-q", recording}).exitStatus, 0);
    // One more frame, so that the media data ends just before a page does and the index starts a
    // page of its own: a file system can then be full exactly when the index is written.
    AppendFillerFrame(bytes, (2 * kPage - MediaDataEnd(m_dir / "ch01.mp4") % kPage) - 64);
    WriteFileBytes(recording, bytes);
    ASSERT_EQ(Vardel({"-q", recording}).exitStatus, 0);
    const uint64_t mp4Size = fs::file_size(m_dir / "ch01.mp4");
    const uint64_t mediaDataEnd = MediaDataEnd(m_dir / "ch01.mp4");
    ASSERT_LT(Pages(mediaDataEnd), Pages(mp4Size)) << "the index must start a page of its own";
    const std::string target = m_mountPoint + "/ch01.mp4";

    // Full from the start, full midway through the media data, full at the index, and full
    // while the index is moved in front of the media data, which the line explains.
    struct Fill {
        const char* name;
        uint64_t free;
        bool faststart;
    };
    const std::string faststartRoom =
        "No space left on device; --faststart needs room for a second copy of the MP4 while it moves the index "
        "to the front\n";
    const Fill fills[] = {{"no room", 0, false},
                          {"room for half", mp4Size / 2, false},
                          {"room for all but the index", Pages(mediaDataEnd) * kPage, false},
                          {"room for one copy of two", mp4Size + 8192, true},
                          {"no room, with --faststart", 0, true}};
    for (const Fill& fill : fills) {
        std::ofstream(target) << kEarlier;
        LeaveFree(fill.free);
        std::vector<std::string> args = {"-o", m_mountPoint, recording};
        if (fill.faststart) args.insert(args.begin(), "--faststart");
        const CommandResult run = Vardel(args);
        EXPECT_EQ(run.exitStatus, 1) << fill.name << "\n" << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << fill.name << "\n" << run.err;
        EXPECT_EQ(run.err.find(faststartRoom) != std::string::npos, fill.faststart) << fill.name << "\n" << run.err;
        EXPECT_EQ(FileText(target), kEarlier) << fill.name;
        EXPECT_EQ(FolderNames(m_mountPoint), (std::vector<std::string>{"ch01.mp4", "filler"})) << fill.name;

        // The conversion's result says so by its code, which the batch acts on, whichever step
        // met the full disk.
        LeaveFree(fill.free);
        RecordingResult result;
        ConversionCallbacks callbacks;
        callbacks.recordingFinished = [&result](const RecordingResult& r) { result = r; };
        ConversionSettings settings;
        settings.outputFolder = m_mountPoint;
        settings.muxer.faststart = fill.faststart;
        CRecordingConverter converter(settings, callbacks);
        static_cast<void>(converter.ConvertRecording(recording));  // the result callback tells all
        EXPECT_EQ(result.status, RecordingResult::Outcome::Failed) << fill.name;
        EXPECT_EQ(result.failure.Code(), StatusCode::NoSpace) << fill.name << ": " << result.failure.Message();
        EXPECT_EQ(result.failure.ErrorNumber(), ENOSPC) << fill.name;
        EXPECT_EQ(FileText(target), kEarlier) << fill.name;
    }

    // With room again, the same conversion succeeds.
    fs::remove(m_mountPoint + "/filler");
    EXPECT_EQ(Vardel({"-q", "-o", m_mountPoint, recording}).exitStatus, 0);
    EXPECT_EQ(fs::file_size(target), mp4Size);
}

TEST_F(FullFileSystemTest, RecordingTooLargeForTheRestOfTheBatchFailsAloneAndFreesItsSpace) {
    const fs::path folder = m_dir.Path() / "card";
    fs::create_directory(folder);
    WriteFileBytes((folder / "a.264").string(), LongRecording(1));
    WriteFileBytes((folder / "b.264").string(), LongRecording(4));  // more than the 4 MB there
    WriteFileBytes((folder / "c.264").string(), LongRecording(1));
    // Side by side, a and b fill the disk together; a, which fits, is converted again alone, so
    // the outcome is the one of one job.
    for (const char* jobs : {"-j1", "-j2", "-j3"}) {
        for (const std::string& name : FolderNames(m_mountPoint)) fs::remove(m_mountPoint + "/" + name);
        const CommandResult run = Vardel({jobs, "-o", m_mountPoint, folder.string()});
        EXPECT_EQ(run.exitStatus, 1) << jobs << "\n" << run.err;
        EXPECT_NE(run.err.find("b.264"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("a.264:"), std::string::npos) << run.err;
        EXPECT_EQ(FolderNames(m_mountPoint), (std::vector<std::string>{"a.mp4", "c.mp4"})) << jobs << "\n" << run.err;
        EXPECT_EQ(InspectMp4(m_mountPoint + "/c.mp4").tracks.at(0).sampleSizes.size(), 5u);
    }
}

// A disk with room for the large recording first in the run and for some, not all, of the small
// ones after it. One job keeps the large one and the small ones that still fit; several jobs
// finish the small ones first, yet must keep the same MP4s, to the byte (the timing differs from
// run to run, hence the repetitions).
TEST_F(FullFileSystemTest, RoomForSomeRecordingsKeepsTheSameMp4sWhateverTheJobs) {
    ASSERT_EQ(mount("tmpfs", m_mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=12m"), 0);
    struct Case {
        const char* name;
        std::vector<size_t> megabytes;  // of the recordings, in run order
        size_t roomFor;                 // how many of them fit, in run order; then half of the next
    };
    const Case cases[] = {{"large, then small", {3, 1}, 1}, {"large, then two small", {3, 1, 1}, 2}};
    for (const Case& c : cases) {
        const fs::path folder = m_dir.Path() / "card";
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::vector<std::string> names;
        for (size_t i = 0; i < c.megabytes.size(); ++i) {
            names.push_back(std::string(1, static_cast<char>('a' + i)));
            WriteFileBytes((folder / (names.back() + ".264")).string(), LongRecording(c.megabytes[i]));
        }
        const auto clear = [&] {
            for (const std::string& name : FolderNames(m_mountPoint)) fs::remove(m_mountPoint + "/" + name);
        };
        // Their MP4s where there is room for all.
        clear();
        ASSERT_EQ(Vardel({"-q", "-j1", "-o", m_mountPoint, folder.string()}).exitStatus, 0) << c.name;
        uint64_t room = 0;
        for (size_t i = 0; i < c.roomFor; ++i)
            room += Pages(fs::file_size(m_mountPoint + "/" + names[i] + ".mp4")) * kPage;
        room += Pages(fs::file_size(m_mountPoint + "/" + names[c.roomFor] + ".mp4") / 2) * kPage;

        std::map<std::string, std::string> oneJob;
        std::string oneJobErrors;
        for (const char* jobs : {"-j1", "-j2", "-j3", "-j2", "-j3", "-j2", "-j3"}) {
            clear();
            LeaveFree(room);
            const CommandResult run = Vardel({jobs, "-o", m_mountPoint, folder.string()});
            const std::string label = std::string(c.name) + ", " + jobs + "\n" + run.err;
            EXPECT_EQ(run.exitStatus, 1) << label;
            std::map<std::string, std::string> kept;
            for (const std::string& name : FolderNames(m_mountPoint)) {
                if (name != "filler") kept[name] = FileText(m_mountPoint + "/" + name);
            }
            std::string errors;  // which recordings failed, and why
            std::istringstream lines(run.err);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("No space left on device") != std::string::npos) errors += line + "\n";
            }
            if (std::string(jobs) == "-j1") {
                ASSERT_EQ(kept.size(), c.roomFor) << label;
                oneJob = kept;
                oneJobErrors = errors;
                continue;
            }
            EXPECT_EQ(errors, oneJobErrors) << label;
            EXPECT_EQ(kept.size(), oneJob.size()) << label;
            for (const auto& [name, bytes] : oneJob) {
                EXPECT_TRUE(kept.count(name) == 1 && kept[name] == bytes) << name << " differs; " << label;
            }
        }
    }
}

// A pipe that fails for lack of space beside another recording is not converted again: its
// bytes are gone (a FIFO whose writer left would be waited on for ever, standard input would
// give what follows as a recording of its own). It fails with the reason.
TEST_F(FullFileSystemTest, PipeThatRanOutOfSpaceIsNotReadAgain) {
    signal(SIGPIPE, SIG_IGN);  // should vardel give the pipe up early, its writer hears of it
    const std::string file = m_dir / "a.264";
    const std::string pipe = m_dir / "b.264";
    WriteFileBytes(file, LongRecording(3));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const Bytes piped = LongRecording(3);
    std::thread writer([&] {
        const int fd = open(pipe.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (size_t at = 0; at < piped.size();) {
            const ssize_t n = write(fd, piped.data() + at, piped.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        close(fd);
    });
    const CommandResult run =
        testing::Run(Bounded(VardelCommand({"-j2", "-o", m_mountPoint, file, pipe}), {.seconds = 60}));
    writer.join();
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    const std::vector<std::string> left = FolderNames(m_mountPoint);
    EXPECT_TRUE(left.size() <= 1) << run.err;  // one of the two at most; never a temporary
}

// An MP4 file that cannot be created is told once, not once for every frame of the recording
// (what the command line adds after its last diagnostic is not this test's business).
const std::string kCannotCreateTwice =
    "ERROR:Open file fialed.\nERROR:Create file failed!ERROR:Open file fialed.\nERROR:Create file failed!";

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(UnwritableOutputFolder, FailsEveryRecordAndKeepsTheEarlierFiles) {
    TempDir dir;
    const fs::path card = dir.Path() / "card";
    const fs::path out = dir.Path() / "out";
    fs::create_directories(card);
    fs::create_directories(out);
    WriteFileBytes((card / "a.264").string(), LongRecording(1));
    WriteFileBytes((card / "b.264").string(), LongRecording(1));
    std::ofstream((out / "a.mp4").string()) << kEarlier;
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(card, fs::perms::all);
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const CommandResult run = testing::Run(AsOrdinaryUser(VardelCommand({"-o", out.string(), card.string()})));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("a.264"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("b.264"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.rfind(kCannotCreateTwice, 0), 0u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Create file failed!"), 2u) << run.out;
    EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"a.mp4"}));
    EXPECT_EQ(FileText((out / "a.mp4").string()), kEarlier);
}

TEST(ReadOnlyOutputFolder, SaysSoOnceForEachRecordingAndKeepsTheEarlierFiles) {
    TempDir dir;
    const fs::path card = dir.Path() / "card";
    const fs::path out = dir.Path() / "out";
    fs::create_directories(card);
    fs::create_directories(out);
    WriteFileBytes((card / "a.264").string(), LongRecording(4));
    WriteFileBytes((card / "b.264").string(), LongRecording(4));
    std::ofstream((out / "a.mp4").string()) << kEarlier;
    if (mount(out.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, out.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        umount2(out.c_str(), MNT_DETACH);
        GTEST_SKIP() << "cannot mount a folder read-only (" << std::strerror(errno) << "): needs root";
    }
    const CommandResult run = Vardel({"-o", out.string(), card.string()});
    umount2(out.c_str(), MNT_DETACH);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("a.264: cannot create"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("b.264: cannot create"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Read-only file system"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.rfind(kCannotCreateTwice, 0), 0u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Create file failed!"), 2u) << run.out;
    EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"a.mp4"}));
    EXPECT_EQ(FileText((out / "a.mp4").string()), kEarlier);
}

// A signal that was ignored when vardel started (nohup, a shell's background job) stays ignored;
// one that was not still ends the run. The recording comes through a pipe, half of it before the
// signal and the rest after, so that the signal finds the conversion under way every time.
struct StartingSignal {
    const char* name;
    int signal;
    bool ignoredAtStart;
};

void PrintTo(const StartingSignal& s, std::ostream* os) { *os << s.name; }

class SignalAtStartTest : public ::testing::TestWithParam<StartingSignal> {};

TEST_P(SignalAtStartTest, IgnoredStaysIgnoredCaughtEndsTheRun) {
    const StartingSignal& param = GetParam();
    signal(SIGPIPE, SIG_IGN);  // a run that died leaves this side of the pipe without a reader
    TempDir dir;
    const std::string pipe = dir / "ch01.264";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const Bytes recording = LongRecording(2);
    // As nohup does it: the signal ignored, then the program started in the same process.
    const std::string ignore = param.ignoredAtStart ? "trap '' " + std::to_string(param.signal) + "; " : "";
    std::vector<std::string> argv = {"/bin/sh", "-c", ignore + "exec \"$0\" \"$@\""};
    for (const std::string& arg : VardelCommand({"-q", pipe})) argv.push_back(arg);
    const pid_t pid = StartInBackground(argv);
    ASSERT_GT(pid, 0);
    const int writer = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const size_t half = recording.size() / 2;
    ASSERT_EQ(write(writer, recording.data(), half), static_cast<ssize_t>(half));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first half read
    ASSERT_EQ(kill(pid, param.signal), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to die of it
    const ssize_t rest = write(writer, recording.data() + half, recording.size() - half);
    close(writer);
    const int status = WaitForExit(pid);
    if (param.ignoredAtStart) {
        EXPECT_EQ(rest, static_cast<ssize_t>(recording.size() - half));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(InspectMp4(dir / "ch01.mp4").tracks.at(0).sampleSizes.size(), 9u);
    } else {
        EXPECT_EQ(status, 128 + param.signal);
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"ch01.264"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtStartTest,
                         ::testing::Values(StartingSignal{"HangupIgnored", SIGHUP, true},
                                           StartingSignal{"InterruptIgnored", SIGINT, true},
                                           StartingSignal{"TerminateIgnored", SIGTERM, true},
                                           StartingSignal{"BrokenPipeIgnored", SIGPIPE, true},
                                           StartingSignal{"Hangup", SIGHUP, false},
                                           StartingSignal{"Terminate", SIGTERM, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The recording changes under the reader at its first progress report (after about 1 MB), in
// the converter itself, so that the moment is the same every run.
struct InputChange {
    const char* name;
    // Changes the file at `path` when `bytesRead` were taken from it; returns how many bytes the
    // reader can still get from its descriptor.
    std::function<uint64_t(const std::string& path, uint64_t bytesRead)> change;
    const char* warning;  // what the result must warn of; "" nothing; nullptr either
};

void PrintTo(const InputChange& change, std::ostream* os) { *os << change.name; }

// Video records that end within the first `size` bytes of `recording`.
uint32_t FramesWithin(const Bytes& recording, uint64_t size) {
    uint32_t frames = 0;
    for (uint64_t at = kFileHeaderSize; at + kRecordHeaderSize <= recording.size();) {
        at += kRecordHeaderSize + ParseRecordHeader(recording.data() + at).payloadLength;
        if (at > size) break;
        ++frames;
    }
    return frames;
}

class InputChangedWhileReadTest : public ::testing::TestWithParam<InputChange> {};

TEST_P(InputChangedWhileReadTest, EndsCleanlyWithWhatCouldBeRead) {
    const InputChange& change = GetParam();
    TempDir dir;
    const std::string path = dir / "ch01.264";
    const Bytes recording = LongRecording(16);
    WriteFileBytes(path, recording);
    RecordingResult result;
    uint64_t readAt = 0;
    uint64_t left = 0;
    ConversionCallbacks callbacks;
    callbacks.bytesDone = [&](uint32_t, uint64_t done) {
        if (readAt == 0) left = change.change(path, readAt = done);
    };
    callbacks.recordingFinished = [&result](const RecordingResult& r) { result = r; };
    CRecordingConverter converter({}, callbacks);
    ASSERT_EQ(converter.ConvertRecording(path), 1);
    ASSERT_GT(readAt, 0u);

    EXPECT_EQ(result.status, RecordingResult::Outcome::Converted) << result.failure.Message();
    // Whatever lay in the reader's read-ahead (1 MiB) when the file changed may still be
    // converted; beyond it, exactly the records the file still holds whole.
    constexpr uint64_t kReadAhead = 1 << 20;
    EXPECT_GE(result.videoFramesWritten, FramesWithin(recording, std::max(left, readAt)));
    EXPECT_LE(result.videoFramesWritten, FramesWithin(recording, std::max(left, readAt + kReadAhead)));
    std::string warnings;
    for (const std::string& w : result.warnings) warnings += w + "\n";
    if (change.warning != nullptr && *change.warning == '\0') {
        EXPECT_EQ(warnings, "");
    } else if (change.warning != nullptr) {
        EXPECT_NE(warnings.find(change.warning), std::string::npos) << warnings;
    }
    EXPECT_EQ(ProbeComplaints(dir / "ch01.mp4"), "");
    EXPECT_EQ(InspectMp4(dir / "ch01.mp4").tracks.at(0).sampleSizes.size(), result.videoFramesWritten);
}

uint64_t CutTo(const std::string& path, uint64_t size) {
    fs::resize_file(path, size);
    return size;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChangedWhileReadTest,
    ::testing::Values(
        // The open descriptor keeps a removed or replaced file: all of it is converted.
        InputChange{"Removed",
                    [](const std::string& p, uint64_t) {
                        const uint64_t size = fs::file_size(p);
                        fs::remove(p);
                        return size;
                    },
                    ""},
        InputChange{"ReplacedByAnotherFile",
                    [](const std::string& p, uint64_t) {
                        const uint64_t size = fs::file_size(p);
                        WriteFileBytes(p + ".new", Bytes(100, 7));
                        fs::rename(p + ".new", p);
                        return size;
                    },
                    ""},
        // Cut well beyond what was read ahead, inside a record and between two.
        InputChange{"CutInsideARecord", [](const std::string& p, uint64_t) { return CutTo(p, 8 << 20); }, "cut short"},
        InputChange{"CutBetweenRecords",
                    [](const std::string& p, uint64_t) { return CutTo(p, fs::file_size(p) - 20 * (12 + (256 << 10))); },
                    ""},
        // Cut where the reader has been or has read ahead: the file ends where it is.
        InputChange{"CutToNothing", [](const std::string& p, uint64_t) { return CutTo(p, 0); }, nullptr},
        InputChange{"CutInsideTheReadAhead", [](const std::string& p, uint64_t done) { return CutTo(p, done + 100); },
                    nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
