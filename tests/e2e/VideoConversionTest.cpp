// Recordings made from real libx264 streams go through the built vardel; ffprobe, ffmpeg and
// mediainfo judge the MP4 files it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "record/RecordFormat.h"
#include "support/FaultInjection.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Four seconds make 100 pictures at 25 a second, the count the first test asserts.
// repeat-headers=1 has x264 write the SPS and PPS again at every key frame, so a recording can be
// picked up at a later key frame and not just at its start.
const std::vector<std::string> kRecorderStream = {"-t", "4", "-g", "25", "-x264-params", "repeat-headers=1"};

// One second is 8000 bytes, so Speech8k(4) gives 32000.
Bytes Speech8k(size_t seconds) {
    // Any bytes will do for video tests: the audio must simply be there between the frames.
    return Bytes(seconds * 8000, 0xD5);
}

// Durations and times are counted in units of `timeBase`: 360 units of 1/9000 s are 1/25 s, and
// packet 3 must start at 1080. Packets come in stored order, so the check on times holds just for
// streams whose pictures are stored in the order they are shown. A failed ASSERT in here ends this
// helper, not the test that called it.
void ExpectBitExactVideo(const std::string& mp4, const std::string& stream, const std::vector<AccessUnit>& units,
                         int64_t duration, const std::string& timeBase = "1/9000") {
    // ffprobe's complaints count as a failure even when it could read the file.
    std::string warnings;
    const ProbedStream video = ProbeStream(mp4, 0, &warnings);
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.timeBase, timeBase);
    // The size expected is the one ffprobe finds in the source stream, so callers may scale the
    // picture without passing its size.
    const ProbedStream source = ProbeStream(stream, 0);
    EXPECT_EQ(video.width, source.width);
    EXPECT_EQ(video.height, source.height);
    // This must stop the helper on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(video.packets.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(video.packets[i].duration, duration) << i;
        EXPECT_EQ(video.packets[i].pts, static_cast<int64_t>(i) * duration) << i;
        EXPECT_EQ(video.packets[i].key, units[i].isIdr) << i;
    }
    // Pictures are compared after decoding, since the bytes themselves differ: an MP4 holds NAL
    // units behind lengths where the raw stream has start codes. A lost, doubled or reordered
    // picture changes the list too.
    EXPECT_EQ(DecodedFrameHashes(mp4), DecodedFrameHashes(stream, "h264"));
}

// googletest builds the fixture anew for each test, so no test sees another's files. The tests
// hand vardel just the recording's path, so finding Output() afterwards also checks that vardel
// derives the MP4's name by replacing .264 with .mp4 in the same folder.
class VideoConversionTest : public ::testing::Test {
protected:
    std::string Recording() const { return m_dir / "ch01.264"; }
    std::string Output() const { return m_dir / "ch01.mp4"; }
    TempDir m_dir;
};

TEST_F(VideoConversionTest, RecorderStreamBecomesABitExactMp4) {
    const std::string stream = X264Stream(kRecorderStream);
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    // A different count would make the figures 100 and 25.000 further down meaningless, so the
    // test ends here if the encoder gives one.
    ASSERT_EQ(units.size(), 100u);
    // Media headers on key frames, kinds 11 and 14 by turns, kind-12 records between frames,
    // audio records, and stray bytes at the end.
    WriteFileBytes(Recording(), BuildRecording(units, Speech8k(4), 25, RecordingLayout{}));

    const CommandResult run = Vardel({Recording()});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The summary goes to stderr; stdout stays empty even on success.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("100 video frames"), std::string::npos) << run.err;
    ExpectBitExactVideo(Output(), stream, units, 360);

    // A second reader besides ffprobe: mediainfo works out the frame count and rate by itself, so
    // timing that just one tool accepts would show here.
    const CommandResult info =
        testing::Run({"mediainfo", "--Inform=Video;%Format%|%Width%|%Height%|%FrameCount%|%FrameRate%", Output()});
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.out, "AVC|320|240|100|25.000\n");
}

// `frameRate` is the rate put in the recording's media headers, with nullopt for none; the other
// two are what the MP4 must then show.
struct RateCase {
    std::optional<uint8_t> frameRate;
    const char* timeBase;
    int64_t duration;
};

// VideoConversionTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base and make the class
// ambiguous.
class FrameRateTest : public VideoConversionTest, public ::testing::WithParamInterface<RateCase> {};

// The stream is encoded at the same rate in every case, and just the recording's header rate
// changes. For 30 the expected step is 300, not the 360 of 25 pictures a second, so the header's
// rate must win over the stream's own timing.
TEST_P(FrameRateTest, PacketsLastExactlyOneFrame) {
    const std::string stream = X264Stream({"-t", "1", "-g", "10", "-x264-params", "repeat-headers=1"});
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    RecordingLayout layout;
    layout.frameRate = GetParam().frameRate;
    WriteFileBytes(Recording(), BuildRecording(units, {}, 25, layout));
    ASSERT_EQ(Vardel({Recording()}).exitStatus, 0);
    ExpectBitExactVideo(Output(), stream, units, GetParam().duration, GetParam().timeBase);
}

// A step must be a whole number of units. 9000 / 30 = 300 fits, but 9000 / 7 does not, so the time
// base becomes 1/63000 (7 x 9000) and a picture lasts 9000 units. A rate of 0 is treated like a
// missing one: both give 360.
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateTest,
                         ::testing::Values(RateCase{30, "1/9000", 300}, RateCase{7, "1/63000", 9000},
                                           RateCase{0, "1/9000", 360}, RateCase{std::nullopt, "1/9000", 360}));

// Frame rates that 9000 does not divide, and the stream's own timing when the recording gives
// no rate: the pictures last exactly as long as the sound recorded with them.
struct StepCase {
    const char* name;
    // The rate the stream is encoded at, which also spaces the sound between the frames;
    // `mediaHeaderRate` is what the recording says about it, if anything.
    int rate;
    int seconds;
    std::optional<uint8_t> mediaHeaderRate;
    const char* timeBase;
    int64_t duration;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class InStepTest : public VideoConversionTest, public ::testing::WithParamInterface<StepCase> {};

// How long ffprobe finds each stream, in seconds.
std::string StreamDurations(const std::string& mp4) {
    // Prints one "type,seconds" line per stream in the file's order, such as "video,60.000000" and
    // then "audio,60.000000". These are the streams' own durations, not the container's, which
    // would hide a difference between the two.
    return testing::Run(
               {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", mp4})
        .out;
}

// Rounding each picture's step would add up over a long recording: at 7 pictures a second in
// 1/9000 units, 420 pictures of 1286 last 60.013 s against 60 s of sound. That is why the cases
// run for many seconds and compare totals as well as single steps.
TEST_P(InStepTest, PicturesLastAsLongAsTheSound) {
    const StepCase& c = GetParam();
    const std::string stream = X264Stream({"-t", std::to_string(c.seconds), "-r", std::to_string(c.rate), "-g",
                                           std::to_string(2 * c.rate), "-x264-params", "repeat-headers=1"});
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    // The sum at the end comes out right just when the encoder gave exactly rate x seconds
    // pictures, 420 for the first case.
    ASSERT_EQ(units.size(), static_cast<size_t>(c.rate * c.seconds));
    RecordingLayout layout;
    layout.frameRate = c.mediaHeaderRate;
    WriteFileBytes(Recording(), BuildRecording(units, Speech8k(static_cast<size_t>(c.seconds)), c.rate, layout));
    ASSERT_EQ(Vardel({Recording()}).exitStatus, 0);

    const ProbedStream video = ProbeStream(Output(), 0);
    EXPECT_EQ(video.timeBase, c.timeBase);
    ASSERT_EQ(video.packets.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(video.packets[i].duration, c.duration) << i;
        EXPECT_EQ(video.packets[i].pts, static_cast<int64_t>(i) * c.duration) << i;
    }
    // ffprobe prints six decimals, so the text comparison below fails on a difference of one
    // microsecond.
    const std::string seconds = std::to_string(c.seconds) + ".000000";
    EXPECT_EQ(StreamDurations(Output()), "video," + seconds + "\naudio," + seconds + "\n");
}

// The totals come out whole: 7 x 60 = 420 pictures of 9000 units at 1/63000 are 60 s, 29 x 20 =
// 580 of 9000 at 1/261000 are 20 s, and 30 x 6 = 180 of 300 at 1/9000 are 6 s. The last case has
// no header rate, so its 30 has to come from the stream.
INSTANTIATE_TEST_SUITE_P(Rates, InStepTest,
                         ::testing::Values(StepCase{"SevenForAMinute", 7, 60, 7, "1/63000", 9000},
                                           StepCase{"TwentyNineForTwentySeconds", 29, 20, 29, "1/261000", 9000},
                                           StepCase{"StreamTimingThirty", 30, 6, std::nullopt, "1/9000", 300}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(VideoConversionTest, FramesBeforeTheFirstSpsAreDropped) {
    const std::string stream = X264Stream({"-t", "2", "-g", "10", "-x264-params", "repeat-headers=1"});
    std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    // The cut below relies on this: unit 3 is inside the first group and carries no SPS, while
    // unit 10 is the next place a decoder can start. Units 3 to 9 are then the 7 frames reported
    // as dropped.
    ASSERT_TRUE(units[10].hasSps && !units[3].hasSps);
    // The recording starts in the middle of the first group of pictures.
    WriteFileBytes(Recording(), BuildRecording({units.begin() + 3, units.end()}, {}, 25, RecordingLayout{}));
    const CommandResult run = Vardel({Recording()});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.err.find("7 frames before the first key frame with its picture settings"), std::string::npos)
        << run.err;

    const std::vector<AccessUnit> kept(units.begin() + 10, units.end());
    const ProbedStream video = ProbeStream(Output(), 0);
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    ASSERT_EQ(video.packets.size(), kept.size());
    EXPECT_TRUE(video.packets[0].key);
    const InspectedTrack track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.width, 320u) << "the track's size comes from the SPS that starts it";
    EXPECT_EQ(track.height, 240u);
    const std::vector<std::string> source = DecodedFrameHashes(stream, "h264");
    // Skipping ten hashes of the full decode gives the expected pictures, because a key frame and
    // what follows it decode without the pictures before it.
    EXPECT_EQ(DecodedFrameHashes(Output()), std::vector<std::string>(source.begin() + 10, source.end()));
}

// `options` go after "-t 1 -g 10" on the encoder's command line. The cases set -x264-params
// themselves, each with repeat-headers=1.
struct ToolCase {
    const char* name;
    std::vector<std::string> options;
};

class EncoderToolsTest : public VideoConversionTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(EncoderToolsTest, ConvertsBitExactlyWithTheDeclaredSize) {
    std::vector<std::string> options = {"-t", "1", "-g", "10"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    const std::string stream = X264Stream(options);
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    WriteFileBytes(Recording(), BuildRecording(units, {}, 25, RecordingLayout{}));
    ASSERT_EQ(Vardel({Recording()}).exitStatus, 0);
    ExpectBitExactVideo(Output(), stream, units, 360);
    const InspectedTrack track = InspectMp4(Output()).tracks.at(0);
    const ProbedStream source = ProbeStream(stream, 0);
    // The sample entry holds the picture's size in pixels, whatever their shape; the track's
    // width, checked below, is the size it is shown at.
    EXPECT_EQ(track.entryWidth, source.width);
    EXPECT_EQ(track.entryHeight, source.height);
    // The track is as wide as the picture is shown: wider with wide pixels.
    int sarWidth = 1;
    int sarHeight = 1;
    // A ratio that does not parse, or has a zero height, counts as square pixels. One such as
    // "0:1" does parse, and std::max below turns its zero into 1, which again gives 1:1.
    if (std::sscanf(source.sampleAspectRatio.c_str(), "%d:%d", &sarWidth, &sarHeight) != 2 || sarHeight == 0) {
        sarWidth = sarHeight = 1;
    }
    // Multiplying first keeps the ratio in whole numbers: 352 pixels at 24:11 give 8448 / 11 =
    // 768, whereas 24 / 11 taken first would be 2.
    EXPECT_EQ(static_cast<int>(track.width), source.width * std::max(sarWidth, 1) / std::max(sarHeight, 1));
    EXPECT_EQ(static_cast<int>(track.height), source.height);
}

// The odd sizes test cropping, whose unit depends on the chroma format and on interlacing. In
// 4:4:4 a unit is one pixel, so 175 x 99 is cut from 176 x 112 by 1 column and 13 rows. Interlaced
// 4:2:2 counts rows in pairs: 174 x 98 is cut from 176 x 128 by one unit of 2 columns and 15 units
// of 2 rows. With four slices, the packet count also shows that the slices of a picture stay in
// one packet.
INSTANTIATE_TEST_SUITE_P(
    Streams, EncoderToolsTest,
    ::testing::Values(
        ToolCase{"HighProfileJvtScalingMatrices", {"-profile:v", "high", "-x264-params", "repeat-headers=1:cqm=jvt"}},
        ToolCase{"HighProfileCustomScalingLists",
                 {"-profile:v", "high", "-x264-params",
                  "repeat-headers=1:cqm4i=6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42:"
                  "cqm8p=9,13,15,17,19,21,22,24,13,13,17,19,21,22,24,25,15,17,19,21,22,24,25,27,"
                  "17,19,21,22,24,25,27,28,19,21,22,24,25,27,28,30,21,22,24,25,27,28,30,32,"
                  "22,24,25,27,28,30,32,33,24,25,27,28,30,32,33,35"}},
        ToolCase{"FourSlicesPerPicture", {"-x264-params", "repeat-headers=1:slices=4"}},
        ToolCase{"AccessUnitDelimiters", {"-x264-params", "repeat-headers=1:aud=1"}},
        ToolCase{"Interlaced", {"-x264-params", "repeat-headers=1:interlaced=1"}},
        ToolCase{"Interlaced576Lines", {"-vf", "scale=352:576", "-x264-params", "repeat-headers=1:interlaced=1"}},
        ToolCase{"Chroma444OddSize",
                 {"-vf", "scale=175:99", "-pix_fmt", "yuv444p", "-x264-params", "repeat-headers=1"}},
        ToolCase{"Chroma422Interlaced",
                 {"-vf", "scale=174:98", "-pix_fmt", "yuv422p", "-x264-params", "repeat-headers=1:interlaced=1"}},
        // Frames that cross the reader's read-ahead, and frames larger than it.
        ToolCase{"FramesAcrossTheReadAhead", {"-vf", "scale=640:480", "-qp", "4", "-x264-params", "repeat-headers=1"}},
        ToolCase{"FramesLargerThanTheReadAhead",
                 {"-vf", "scale=1280:720,noise=alls=80:allf=t", "-qp", "0", "-x264-params", "repeat-headers=1"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Starts vardel on a named pipe fed with the first half of `recording`, so that the conversion
// is certainly midway (its temporary file written, more input awaited) when `signal` ends it.
int KillMidway(const TempDir& dir, const Bytes& recording, int signal) {
    const std::string pipe = dir / "long.264";
    // mkfifo fails on a name that already exists.
    fs::remove(pipe);
    if (mkfifo(pipe.c_str(), 0600) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        execl(BuiltProgram("vardel").c_str(), "vardel", "-q", pipe.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit leaves at once, without running the exit handlers or
        // flushing the buffers that the child copied from the test program.
        _exit(127);
    }
    // Opening a FIFO for writing waits until a reader has opened it, so vardel has started on the
    // pipe once this returns. `feed` stays open until the function ends: closing it earlier would
    // give vardel an end of file, and it could finish before the signal.
    std::ofstream feed(pipe, std::ios::binary);
    feed.write(reinterpret_cast<const char*>(recording.data()), static_cast<std::streamsize>(recording.size() / 2));
    feed.flush();
    // Waits until the child is seen holding a file above 4 MiB, polling every 10 ms for about 10 s
    // at most. After that the signal is sent anyway.
    for (int wait = 0; wait < 1000 && !HoldsFileLargerThan(pid, 4 << 20); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, signal);
    int status = 0;
    // Also reaps the child, so its files are closed before the caller looks at the folder.
    waitpid(pid, &status, 0);
    fs::remove(pipe);
    // Gives the signal that ended the process, or -1 if it exited by itself. A run that catches
    // SIGTERM to clean up must therefore still end by that signal to satisfy the caller.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(VideoConversionTest, KilledConversionLeavesTheEarlierMp4Untouched) {
    const Bytes recording = LongRecording(24);
    const std::string output = m_dir / "long.mp4";
    { std::ofstream(output) << "an earlier conversion"; }

    ASSERT_EQ(KillMidway(m_dir, recording, SIGKILL), SIGKILL);
    // "an earlier conversion" is 21 bytes long.
    EXPECT_EQ(ReadFileBytes(output).size(), 21u);
    // A killed run cannot clean up after itself: where the file system has unnamed files, the one
    // it wrote is gone with it; elsewhere its hidden temporary file is left for the next run.
    const std::vector<std::string> left = FolderNames(m_dir.Path());
    // long.mp4 is there in both cases, and the pipe is already removed. A hidden file's leading
    // dot sorts before the letters, so it would be left[0].
    ASSERT_EQ(left.size(), HasUnnamedFiles(m_dir.Path()) ? 1u : 2u);
    EXPECT_TRUE(left.size() == 1 || left[0].starts_with(".vardel-")) << left[0];

    ASSERT_EQ(KillMidway(m_dir, recording, SIGTERM), SIGTERM);
    EXPECT_EQ(ReadFileBytes(output).size(), 21u);
    // The terminated run removed its own temporary file and, when it started, the killed one's.
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"long.mp4"}));

    // A normal run afterwards leaves the finished MP4 and nothing else.
    ASSERT_EQ(KillMidway(m_dir, recording, SIGKILL), SIGKILL);
    // KillMidway has removed its pipe of this name, so this creates an ordinary file that vardel
    // can read to its end.
    WriteFileBytes(m_dir / "long.264", recording);
    EXPECT_EQ(Vardel({"-q", m_dir / "long.264"}).exitStatus, 0);
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"long.264", "long.mp4"}));
    EXPECT_EQ(InspectMp4(output).tracks.at(0).sampleSizes.size(), 97u);
}

TEST_F(VideoConversionTest, UnwritableFolderFailsWithAMessageAndNoFile) {
    const std::string stream = X264Stream(kRecorderStream);
    const fs::path folder = m_dir.Path() / "readonly";
    fs::create_directory(folder);
    WriteFileBytes((folder / "ch01.264").string(), BuildRecording(SplitAccessUnits(ReadFileBytes(stream)), {}, 25, {}));
    // The ordinary user must be able to pass through the temporary folder to reach the one inside
    // it; otherwise the run would fail on reading the recording instead of writing the MP4.
    fs::permissions(m_dir.Path(), fs::perms::all);
    // Reading and entering are allowed for everyone, writing for no one (0555).
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root is not held back by permission bits, so the program has to run as another user for the
    // write to be refused.
    const CommandResult run = testing::Run(AsOrdinaryUser({BuiltProgram("vardel"), (folder / "ch01.264").string()}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"ch01.264"}));
}

TEST_F(VideoConversionTest, WriteErrorMidwayFailsAndRemovesThePartialFile) {
    // A file-size limit makes the writes fail the way a full disk does.
    const std::string recording = m_dir / "long.264";
    WriteFileBytes(recording, LongRecording(24));
    { std::ofstream(m_dir / "long.mp4") << "earlier"; }
    // 5120 KB is 5 MiB, which the MP4 must outgrow for the test to mean anything. Going over such
    // a limit also raises SIGXFSZ, which ends a process by default; exit status 1 with a message
    // shows that vardel outlives it and reports the failed write.
    const CommandResult run = testing::Run(Bounded({BuiltProgram("vardel"), recording}, {.fileSizeKb = 5120}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"long.264", "long.mp4"}));
    // The 7 bytes of "earlier": the old MP4 is not replaced by a failed run.
    EXPECT_EQ(ReadFileBytes(m_dir / "long.mp4").size(), 7u);
}

struct DamageCase {
    const char* name;
    // Takes the undamaged recording and returns a damaged copy; Garbage ignores its argument.
    std::function<Bytes(const Bytes& good)> damage;
    const char* warning;  // expected on stderr, or "" for none
    // False: the damage leaves no video or audio record to convert, so that no MP4 may be written.
    bool somethingToConvert = true;
};

class DamagedInputTest : public VideoConversionTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedInputTest, EndsCleanlyWithAReadableMp4) {
    const std::string stream = X264Stream({"-t", "1", "-g", "10", "-x264-params", "repeat-headers=1"});
    const Bytes good = BuildRecording(SplitAccessUnits(ReadFileBytes(stream)), Speech8k(1), 25, {});
    WriteFileBytes(Recording(), GetParam().damage(good));
    // Under a 256 MiB memory bound, so that allocating a damaged length fails the run.
    const CommandResult run = testing::Run(Bounded({BuiltProgram("vardel"), Recording()}, {.addressSpaceMb = 256}));
    EXPECT_EQ(run.exitStatus, GetParam().somethingToConvert ? 0 : 1) << run.err;
    // The sanitizers' shadow memory and quarantine make the resident set no measure of vardel's.
    if (!kSanitized) {
        EXPECT_LT(run.peakMemoryKb, 64 * 1024);
    }
    // A case without a warning leaves stderr unchecked here; it does not demand silence.
    if (*GetParam().warning != '\0') {
        EXPECT_NE(run.err.find(GetParam().warning), std::string::npos) << run.err;
    }
    if (!GetParam().somethingToConvert) {
        EXPECT_NE(run.err.find(": no video or audio records: not a recording?\n"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(Output()));
        // There is no MP4 for ffprobe to read in this case.
        return;
    }
    // -show_packets makes ffprobe go through the packets, so a sample table that points outside
    // the file shows up, not just a broken header.
    const CommandResult probe = testing::Run({"ffprobe", "-v", "error", "-show_streams", "-show_packets", Output()});
    EXPECT_EQ(probe.exitStatus, 0);
    EXPECT_EQ(probe.err, "");
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes Garbage(size_t size) {
    std::mt19937 random(7);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Works on its own copy of the recording. The length sits 4 bytes into the record's header, lowest
// byte first: 0x7FFFFFFF is written as FF FF FF 7F.
Bytes WithLength(Bytes recording, size_t recordOffset, uint32_t length) {
    for (int i = 0; i < 4; ++i) recording[recordOffset + 4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return recording;
}

// Where the second record starts: damage there leaves the first one to convert.
size_t SecondRecord(const Bytes& recording) {
    // Records follow one another without gaps, so the second starts right after the first one's
    // header and payload. `recording` must be undamaged here, as the first record's length is
    // taken as it stands.
    return kFileHeaderSize + kRecordHeaderSize + ParseRecordHeader(recording.data() + kFileHeaderSize).payloadLength;
}

// The three lengths in the second record are the edges of 32-bit arithmetic: 0x7FFFFFFF is the
// largest signed value, 0x80000000 turns negative when read as signed, and 0xFFFFFFFF wraps round
// when a header's size is added. Offset 512 is the first record, and damage there must still leave
// later records to convert. Garbage is the one case that expects no MP4.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DamagedInputTest,
    ::testing::Values(
        DamageCase{"Garbage", [](const Bytes&) { return Garbage(1 << 20); }, "", false},
        DamageCase{"CutInsideAPayload",
                   [](const Bytes& g) { return Bytes(g.begin(), g.begin() + static_cast<long>(g.size() / 2)); },
                   "cut short"},
        // The records after a damaged length are read on.
        DamageCase{"PayloadLength2To31", [](const Bytes& g) { return WithLength(g, SecondRecord(g), 0x80000000u); },
                   "damaged: skipped, about 1 audio record lost, conversion went on"},
        DamageCase{"PayloadLengthAllOnes", [](const Bytes& g) { return WithLength(g, SecondRecord(g), 0xFFFFFFFFu); },
                   "damaged: skipped, about 1 audio record lost, conversion went on"},
        DamageCase{"PayloadLengthPastTheEnd",
                   [](const Bytes& g) { return WithLength(g, SecondRecord(g), 0x7FFFFFFFu); },
                   "damaged: skipped, about 1 audio record lost, conversion went on"},
        DamageCase{"FirstPayloadLengthAllOnes", [](const Bytes& g) { return WithLength(g, 512, 0xFFFFFFFFu); },
                   "warning: bytes 512-"},
        DamageCase{"ZeroPayloadLength", [](const Bytes& g) { return WithLength(g, 512, 0); }, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(VideoConversionTest, MissingRecordingIsReportedAndTheOthersConverted) {
    const std::string stream = X264Stream(kRecorderStream);
    WriteFileBytes(Recording(), BuildRecording(SplitAccessUnits(ReadFileBytes(stream)), {}, 25, {}));
    // The missing file comes first, so the other one is converted just when vardel goes on after a
    // failure. The exit status still reports that failure.
    const CommandResult run = Vardel({m_dir / "missing.264", Recording()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("missing.264: cannot open: No such file or directory"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(Output()));
    EXPECT_EQ(run.out, "");
}

TEST_F(VideoConversionTest, DotInAFolderNameKeepsTheMp4InThatFolder) {
    const std::string stream = X264Stream(kRecorderStream);
    fs::create_directory(m_dir.Path() / "rec.old");
    // The name has no extension, so the path's last dot belongs to the folder. Cutting the path
    // there would give rec.mp4 beside the folder, which is why an unrelated file of that name is
    // put in the way below.
    const std::string recording = (m_dir.Path() / "rec.old" / "ch01").string();
    WriteFileBytes(recording, BuildRecording(SplitAccessUnits(ReadFileBytes(stream)), {}, 25, {}));
    { std::ofstream(m_dir / "rec.mp4") << "unrelated"; }
    ASSERT_EQ(Vardel({recording}).exitStatus, 0);
    EXPECT_TRUE(fs::exists(recording + ".mp4"));
    // Still the 9 bytes of "unrelated".
    EXPECT_EQ(ReadFileBytes(m_dir / "rec.mp4").size(), 9u);
}

}  // namespace
}  // namespace vardel::testing
