// Recordings converted side by side (-j) through the built vardel: whatever the number of jobs,
// the same MP4 files byte for byte, the same lines in the same order, the same diagnostics on
// standard output and the same exit status as one at a time; the G.711 law carried from one
// recording to the next as it is one at a time (checked by decoding the sound with ffmpeg),
// across failing and damaged recordings, pipes and folders; and a run killed while two
// recordings are written leaves no temporary file and no partial MP4, even when the signal comes
// in the moment a temporary file gets its name.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "support/AnnexB.h"
#include "support/AudioOracle.h"
#include "support/FaultInjection.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"
#include "support/VfatMount.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kMuLawCodec = 7;
constexpr uint16_t kALawCodec = 0;

const std::vector<AccessUnit>& Video() {
    static const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "4", "-g", "25"})));
    return units;
}

const G711Sound& Speech(G711Law law) { return SpeechAsG711(kSpeechWords, law); }

// Speech coded in `law`, with a media header carrying `codec` on the first audio record of each
// second, or none at all.
Bytes SpeechRecording(G711Law law, std::optional<uint16_t> codec) {
    RecordingLayout layout;
    layout.audioCodec = codec;
    return BuildRecording(Video(), Speech(law).codes, 25, layout);
}

// The sound of `mp4` is `law`'s speech: decoded with the wrong law it would be noise.
void ExpectSpeechIn(const std::string& mp4, G711Law law) {
    EXPECT_GE(SnrDb(Speech(law).expanded, DecodeAudio(mp4)), 25.0)
        << mp4 << " does not hold the speech as " << (law == G711Law::MuLaw ? "mu-law" : "A-law");
}

// A folder of recordings in run (name) order that makes the carry-over of the law matter: sound
// without media headers after mu-law and after A-law, behind recordings that fail (one of them
// handing on a law of its own), that are damaged before their media header, that have no sound,
// and one the folder batch refuses.
struct Folder {
    std::vector<std::pair<std::string, G711Law>> speech;  // MP4s and the law their sound is in
    std::string out;                                      // what standard output says, one recording after the other
};

// A recording whose MP4's name is taken by a folder: no MP4 can be created for it.
std::string UnwritableStem(const std::string& number) { return number + "-blocked"; }
std::string UnwritableName(const std::string& number) { return UnwritableStem(number) + ".264"; }

Folder WriteMixedFolder(const fs::path& rec) {
    fs::create_directories(rec);
    auto write = [&](const std::string& name, const Bytes& bytes) { WriteFileBytes((rec / name).string(), bytes); };
    const Bytes muLawHeaders = SpeechRecording(G711Law::MuLaw, kMuLawCodec);
    const Bytes muLawBare = SpeechRecording(G711Law::MuLaw, std::nullopt);
    const Bytes aLawHeaders = SpeechRecording(G711Law::ALaw, kALawCodec);
    const Bytes aLawBare = SpeechRecording(G711Law::ALaw, std::nullopt);
    const Bytes frames = ReadFileBytes(X264Stream({"-t", "1", "-preset", "veryfast"}));

    const auto tenFrames = [](G711Law law, std::optional<uint16_t> codec) {
        return BuildRecording({Video().begin(), Video().begin() + 10}, Speech(law).codes, 25, {.audioCodec = codec});
    };

    write("01-mu.264", muLawHeaders);
    write("02-bare.264", muLawBare);
    write("03-empty.264", {});  // fails: no records at all
    // No MP4 can be created, as a folder has its name: the muxer says so on standard output,
    // and then once per frame.
    write(UnwritableName("04"), muLawBare);
    fs::create_directory(rec / (UnwritableStem("04") + ".mp4"));
    write(UnwritableName("05"), tenFrames(G711Law::MuLaw, std::nullopt));
    fs::create_directory(rec / (UnwritableStem("05") + ".mp4"));
    write("06-bare.264", muLawBare);
    mkfifo((rec / "07-pipe.264").c_str(), 0644);  // refused: a folder batch takes regular files only
    write("08-bare.264", muLawBare);
    write("09-a.264", aLawHeaders);
    write("10-bare.264", aLawBare);
    // A mu-law media header in a record cut short: the conversion never reads it.
    Bytes cut = aLawBare;
    {
        RecordingBuilder tail;
        Bytes payload = MakeMediaHeader(kMuLawCodec, 0);
        payload.resize(400, 0xFF);
        tail.RecordClaiming(13, 4000, payload);
        cut.insert(cut.end(), tail.Data().begin() + 512, tail.Data().end());
    }
    write("11-cut.264", cut);
    write("12-bare.264", aLawBare);
    // An impossible length before a mu-law media header, which is found again after the damage
    // and handed on.
    {
        RecordingBuilder impossible;
        impossible.Video(SplitAccessUnits(frames).front().bytes).RecordClaiming(11, 0x80000000u, Bytes(64, 0));
        impossible.Audio(Bytes(320, 0xFF), kMuLawCodec);
        write("13-impossible.264", impossible.Data());
    }
    write("14-bare.264", muLawBare);
    write("15-silent.264", BuildRecording(Video(), {}, 25, {}));  // no sound at all
    // Fails, and still hands on the mu-law of its media headers.
    write(UnwritableName("16"), tenFrames(G711Law::MuLaw, kMuLawCodec));
    fs::create_directory(rec / (UnwritableStem("16") + ".mp4"));
    write("17-bare.264", muLawBare);
    write("18-mu.264", muLawHeaders);
    write("19-bare.264", muLawBare);  // the last: what it hands on goes to no one

    Folder folder;
    for (const char* name : {"01-mu", "02-bare", "06-bare", "08-bare", "14-bare", "17-bare", "18-mu", "19-bare"}) {
        folder.speech.emplace_back(std::string(name) + ".mp4", G711Law::MuLaw);
    }
    for (const char* name : {"09-a", "10-bare", "12-bare"}) {
        folder.speech.emplace_back(std::string(name) + ".mp4", G711Law::ALaw);
    }
    // The three recordings without an MP4, in run order: one line for the file and the refusal
    // of its frames once, without a line feed, so that the next recording's line starts on the
    // same line; the run ends the last line when it ends.
    const std::string refused = "ERROR:Open file fialed.\nERROR:Create file failed!";
    folder.out = refused + refused + refused + "\n";
    return folder;
}

// Standard error without the time the run took, and with the folder the run worked in (which
// the lines name where an error quotes a whole path) as <work>.
std::string Normalised(const std::string& err, const fs::path& work) {
    std::string text = std::regex_replace(err, std::regex(R"( in [0-9.:]+( m?s)?( \([^)]*\))?)"), " in T");
    const std::string folder = work.string();
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        text.replace(at, folder.size(), "<work>");
    }
    return text;
}

// Runs `vardel ARGS rec` in a copy of `source` (so that the lines name the same paths) and
// returns the result with the folder's MP4s.
struct Outcome {
    CommandResult run;
    std::set<std::string> tree;
    std::map<std::string, Bytes> mp4s;
};

Outcome ConvertCopy(const fs::path& source, const fs::path& work, std::vector<std::string> args) {
    fs::create_directories(work);
    // The pipe is made anew: copying it would wait for a writer.
    for (const auto& entry : fs::directory_iterator(source)) {
        const fs::path target = work / "rec" / entry.path().filename();
        fs::create_directories(work / "rec");
        if (entry.is_fifo()) {
            mkfifo(target.c_str(), 0644);
        } else {
            fs::copy(entry.path(), target, fs::copy_options::recursive);
        }
    }
    args.push_back("rec");
    Outcome outcome{Vardel(args, work.string()), Tree(work / "rec"), {}};
    outcome.run.err = Normalised(outcome.run.err, work);
    for (const auto& entry : fs::directory_iterator(work / "rec")) {
        if (entry.path().extension() == ".mp4" && entry.is_regular_file()) {
            outcome.mp4s[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
        }
    }
    return outcome;
}

class JobsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(JobsTest, GiveWhatOneJobGives) {
    TempDir dir;
    const Folder folder = WriteMixedFolder(dir.Path() / "source");

    const Outcome one = ConvertCopy(dir.Path() / "source", dir.Path() / "one", {"-j1"});
    const Outcome many = ConvertCopy(dir.Path() / "source", dir.Path() / "many", {GetParam()});

    EXPECT_EQ(one.run.exitStatus, 1);
    EXPECT_EQ(many.run.exitStatus, one.run.exitStatus);
    EXPECT_EQ(many.run.out, one.run.out);
    EXPECT_EQ(many.run.err, one.run.err);
    EXPECT_EQ(many.tree, one.tree);
    EXPECT_EQ(one.mp4s.size(), 14u);
    for (const auto& [name, bytes] : one.mp4s) {
        EXPECT_TRUE(many.mp4s.count(name) == 1 && many.mp4s.at(name) == bytes) << name << " differs";
    }
    // What one job gives is right: each recording's sound in its own law, or in the law the
    // recordings before it hand on.
    for (const auto& [name, law] : folder.speech) ExpectSpeechIn((dir.Path() / "many/rec" / name).string(), law);
    // The muxer's diagnostics of the three recordings it could not create an MP4 for.
    EXPECT_EQ(one.run.out, folder.out);
    const std::string& lines = one.run.err;
    for (const std::string& expected :
         {std::string("vardel: rec/03-empty.264: no video or audio records: not a recording?\n"),
          std::string("vardel: rec/04-blocked.264: cannot replace <work>/rec/04-blocked.mp4: Is a directory\n"),
          std::string("vardel: rec/05-blocked.264: cannot replace <work>/rec/05-blocked.mp4: Is a directory\n"),
          std::string("vardel: rec/16-blocked.264: cannot replace <work>/rec/16-blocked.mp4: Is a directory\n"),
          std::string("vardel: rec/07-pipe.264: cannot open: it is a named pipe, and a folder batch takes regular "
                      "files only\n"),
          std::string("vardel: rec/11-cut.264 -> rec/11-cut.mp4"),
          std::string("1 damaged region skipped\nvardel: rec/11-cut.264: warning: bytes "),
          std::string(
              "vardel: rec/13-impossible.264 -> rec/13-impossible.mp4: 1 video frame, 0.0 s of audio, 1 damaged "
              "region skipped\nvardel: rec/13-impossible.264: warning: bytes "),
          std::string("vardel: rec/19-bare.264 -> rec/19-bare.mp4"), std::string("vardel: 14 converted, 5 failed")}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " not in\n" << lines;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, JobsTest, ::testing::Values("-j2", "-j8", "--jobs=0"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.index == 0 ? "Two" : p.index == 1 ? "Eight" : "OnePerCore");
                         });

// The first two CPUs of the test's own affinity mask, as taskset takes them ("3,7"); "" when it
// has fewer.
std::string TwoCpusOfOurs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
    std::vector<std::string> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(std::to_string(cpu));
    }
    return cpus.size() == 2 ? cpus[0] + "," + cpus[1] : "";
}

// The most threads process `pid` had at once, looked at until it ends, and its exit status.
std::pair<int, int> MostThreadsUntilExit(pid_t pid) {
    int most = 0;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(proc, line);) {
            if (line.starts_with("Threads:")) most = std::max(most, std::stoi(line.substr(8)));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {most, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// "One per core" counts the CPUs vardel may run on, not the machine's: under taskset on two CPUs
// it converts two recordings at once. Watched from outside: a batch makes its jobs' threads when
// it starts and keeps them to its end, beside three of vardel's own (the main thread, the one
// that waits for Ctrl-C, the look ahead); recordings without sound start no encoder threads.
TEST(JobsPerCpu, AreTheCpusOfTheAffinityMask) {
    const std::string cpus = TwoCpusOfOurs();
    if (cpus.empty()) GTEST_SKIP() << "fewer than two CPUs here";
    const std::string taskset = "/usr/bin/taskset";
    if (!fs::exists(taskset)) GTEST_SKIP() << "no taskset here";
    TempDir dir;
    fs::create_directories(dir.Path() / "rec");
    const Bytes recording = BuildRecording(Video(), {}, 25, RecordingLayout{});
    for (int i = 0; i < 24; ++i) {
        WriteFileBytes((dir.Path() / "rec" / (std::to_string(100 + i) + ".264")).string(), recording);
    }

    const auto mostThreads = [&](std::vector<std::string> options) {
        std::vector<std::string> argv = {taskset, "-c", cpus, BuiltProgram("vardel"), "-q"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back((dir.Path() / "rec").string());
        const pid_t pid = StartInBackground(argv);
        EXPECT_GT(pid, 0);
        const auto [most, status] = MostThreadsUntilExit(pid);
        EXPECT_EQ(status, 0);
        return most;
    };
    constexpr int kOwnThreads = 3;
    // The watch sees every job: eight asked for, eight threads beside the main one at least (the
    // look ahead may be over before they start).
    EXPECT_GE(mostThreads({"-j8"}), 1 + 8);
    EXPECT_LE(mostThreads({}), kOwnThreads + 2);
    EXPECT_LE(mostThreads({"-j0"}), kOwnThreads + 2);
}

// A recording named as a pipe is read by its conversion alone: the recordings after it wait for
// it, and take the law it hands on unless they have one of their own.
TEST(JobsAndPipes, TheRecordingsAfterAPipeTakeTheLawItHandsOn) {
    TempDir dir;
    WriteFileBytes(dir / "bare.264", SpeechRecording(G711Law::MuLaw, std::nullopt));
    WriteFileBytes(dir / "a.264", SpeechRecording(G711Law::ALaw, kALawCodec));
    WriteFileBytes(dir / "a-bare.264", SpeechRecording(G711Law::ALaw, std::nullopt));
    const Bytes piped = SpeechRecording(G711Law::MuLaw, kMuLawCodec);
    std::map<std::string, Bytes> outputs;
    fs::create_directory(dir.Path() / "out");
    for (const char* jobs : {"-j1", "-j4"}) {
        const std::string pipe = dir / "cam.264";
        fs::remove(pipe);
        RecordingPipe writer(pipe);
        // The media header comes only after a while: a recording that did not wait for the pipe
        // would long have been converted with the law the run started with.
        std::thread feed([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            writer.Write(piped);
            writer.Close();
        });
        const CommandResult r =
            Vardel({jobs, "-o", dir / "out", pipe, dir / "bare.264", dir / "a.264", dir / "a-bare.264"});
        feed.join();

        ASSERT_EQ(r.exitStatus, 0) << jobs << "\n" << r.err;
        ExpectSpeechIn(dir / "out/cam.mp4", G711Law::MuLaw);
        ExpectSpeechIn(dir / "out/bare.mp4", G711Law::MuLaw);
        ExpectSpeechIn(dir / "out/a.mp4", G711Law::ALaw);
        ExpectSpeechIn(dir / "out/a-bare.mp4", G711Law::ALaw);
        for (const char* name : {"cam.mp4", "bare.mp4", "a.mp4", "a-bare.mp4"}) {
            const Bytes bytes = ReadFileBytes(dir / "out/" + name);
            if (outputs.count(name) == 0) outputs[name] = bytes;
            EXPECT_TRUE(outputs[name] == bytes) << name << " differs with " << jobs;
        }
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
    }
}

// Killed while two recordings are written at once: each MP4 is complete or not there (an earlier
// one kept), and a terminating signal leaves none of the run's temporary files behind, also where
// they have names (vfat).
struct KillPlace {
    const char* name;
    bool vfat;
};

class KilledJobsTest : public ::testing::TestWithParam<KillPlace> {};

// Two recordings long enough to be interrupted, rec/a.264 and rec/b.264 of `megabytes` MB, and
// their MP4 files as vardel writes them when nothing disturbs it, and how long that took.
struct TwoRecordings {
    fs::path rec;
    Bytes complete[2];  // a.mp4, b.mp4
    std::chrono::steady_clock::duration took{};
};

TwoRecordings ConvertUndisturbed(const fs::path& dir, const fs::path& out, const char* jobs, size_t megabytesA,
                                 size_t megabytesB) {
    TwoRecordings two{dir / "rec", {}};
    fs::create_directories(two.rec);
    WriteFileBytes((two.rec / "a.264").string(), LongRecording(megabytesA));
    WriteFileBytes((two.rec / "b.264").string(), LongRecording(megabytesB));
    const auto start = std::chrono::steady_clock::now();
    const CommandResult run = Vardel({"-q", jobs, "-o", out.string(), two.rec.string()});
    two.took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    for (int n = 0; n < 2; ++n) {
        const fs::path mp4 = out / (n == 0 ? "a.mp4" : "b.mp4");
        two.complete[n] = ReadFileBytes(mp4.string());
        fs::remove(mp4);
    }
    return two;
}

TEST_P(KilledJobsTest, LeaveCompleteMp4sOrNone) {
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out);
    std::unique_ptr<VfatMount> vfat;
    if (GetParam().vfat) {
        vfat = std::make_unique<VfatMount>(dir.Path() / "vfat.img", out, 128);
        if (!vfat->WhyNot().empty()) GTEST_SKIP() << vfat->WhyNot();
    }
    const TwoRecordings two = ConvertUndisturbed(dir.Path(), out, "-j2", 12, 16);
    const std::vector<std::string> args = {"-q", "-j2", "-o", out.string(), two.rec.string()};

    std::mt19937 random(20261216);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    constexpr int kKills = 12;
    for (int i = 0; i < kKills; ++i) {
        const bool earlier = i % 2 == 0;
        for (const char* name : {"a.mp4", "b.mp4"}) {
            fs::remove(out / name);
            if (earlier) WriteFileBytes((out / name).string(), {'o', 'l', 'd'});
        }
        const int signal = signals[random() % 3];
        const auto delay = std::chrono::microseconds(
            random() % static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(two.took).count()));
        const pid_t pid = StartInBackground(VardelCommand(args));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        kill(pid, signal);
        const int status = WaitForExit(pid);
        const std::string label = "kill " + std::to_string(i) + " (signal " + std::to_string(signal) + " after " +
                                  std::to_string(delay.count()) + " us, status " + std::to_string(status) + ")";
        ASSERT_TRUE(status == 0 || status == 128 + signal) << label;
        for (int n = 0; n < 2; ++n) {
            const fs::path mp4 = out / (n == 0 ? "a.mp4" : "b.mp4");
            if (!fs::exists(mp4)) {
                EXPECT_FALSE(earlier) << label << ": the earlier " << mp4 << " is gone";
            } else if (ReadFileBytes(mp4.string()) != two.complete[n]) {
                EXPECT_EQ(ReadFileBytes(mp4.string()), (Bytes{'o', 'l', 'd'})) << label << ": a partial " << mp4;
            }
        }
        for (const std::string& name : FolderNames(out)) {
            EXPECT_TRUE(name == "a.mp4" || name == "b.mp4") << label << ": left " << name;
        }
    }
    if (vfat) {
        // The image itself, read without the mounted file system: undamaged, and nothing on it
        // but MP4 files.
        const VfatMount::ImageCheck image = vfat->UnmountAndCheck();
        EXPECT_TRUE(image.clean) << image.report;
        for (const std::string& file : image.files) {
            EXPECT_TRUE(file == "/a.mp4" || file == "/b.mp4") << "left " << file << "\n" << image.report;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, KilledJobsTest,
                         ::testing::Values(KillPlace{"TheTestsOwnFileSystem", false}, KillPlace{"Vfat", true}),
                         [](const ::testing::TestParamInfo<KillPlace>& p) { return std::string(p.param.name); });

// The vardel that strace started (strace starts a few short-lived children of its own first).
pid_t TracedVardel(pid_t tracer) {
    const fs::path vardel = fs::canonical(BuiltProgram("vardel"));
    const std::string children = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    for (int wait = 0; wait < 2000; ++wait) {
        std::ifstream list(children);
        for (pid_t child = 0; list >> child;) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == vardel) return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

bool TemporaryNameIn(const fs::path& folder) {
    for (const std::string& name : FolderNames(folder)) {
        if (name.starts_with(".vardel-")) return true;
    }
    return false;
}

// A signal in the moment a job names its finished temporary file, before the name is known to
// the signal handler. strace holds the return from the naming (linkat) back for 0.7 s, so the
// moment is long enough to hit every time: the handler, on whatever thread it runs, waits for
// the name and removes it.
constexpr const char* kStrace = "/usr/bin/strace";

class SignalWhileNamingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SignalWhileNamingTest, LeavesNoTemporaryFile) {
    TempDir dir;
    if (testing::Run({kStrace, "-o", "/dev/null", "true"}).exitStatus != 0) GTEST_SKIP() << "strace cannot trace here";
    if (!HasUnnamedFiles(dir.Path())) GTEST_SKIP() << "temporary files are named from the start here";
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out);
    const TwoRecordings two = ConvertUndisturbed(dir.Path(), out, GetParam(), 2, 3);
    const std::vector<std::string> args = {"-q", GetParam(), "-o", out.string(), two.rec.string()};

    std::vector<std::string> traced = {kStrace, "-f",           "-o", "/dev/null",
                                       "-e",    "trace=linkat", "-e", "inject=linkat:delay_exit=700000"};
    for (const std::string& arg : VardelCommand(args)) traced.push_back(arg);
    const pid_t tracer = StartInBackground(traced);
    ASSERT_GT(tracer, 0);
    const pid_t vardel = TracedVardel(tracer);
    ASSERT_GT(vardel, 0);
    for (int wait = 0; wait < 4000 && !TemporaryNameIn(out); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(TemporaryNameIn(out)) << "no temporary file was named";
    kill(vardel, SIGINT);
    EXPECT_EQ(WaitForExit(tracer), 128 + SIGINT);

    for (const std::string& name : FolderNames(out)) {
        ASSERT_TRUE(name == "a.mp4" || name == "b.mp4") << "left " << name;
        EXPECT_TRUE(ReadFileBytes((out / name).string()) == two.complete[name == "a.mp4" ? 0 : 1])
            << "a partial " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, SignalWhileNamingTest, ::testing::Values("-j1", "-j2"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.index == 0 ? "One" : "Two");
                         });

}  // namespace
}  // namespace vardel::testing
