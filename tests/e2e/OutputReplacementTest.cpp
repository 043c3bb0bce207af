// How a finished MP4 takes its place: beside outputs whose names are as long as a path allows,
// in a working folder deeper than any path can name, over an earlier MP4 whose permission bits it
// keeps (and not at all over one its user may not write), not under a name the file system
// refuses, and while another vardel, seen from another process id namespace as in a container,
// clears what killed runs left in the same folder: on a file system with unnamed files, and on
// vfat, which has none and takes the hidden temporary name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>

#include "files/AtomicOutputFile.h"
#include "support/AnnexB.h"
#include "support/FaultInjection.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"
#include "support/VfatMount.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
constexpr size_t kFrames = 4;  // of each WriteRecording here

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Output names of 236 bytes and more used to fail: the temporary file's name grew with them past
// the 255 bytes a name may have. A folder of the shortest name fits the longest paths.
TEST(LongOutputName, IsWrittenWhateverTheTemporaryFileIsCalled) {
    TempDir dir("");
    for (const size_t length : {236u, 240u}) {
        const std::string stem(length - 4, 'n');
        WriteRecording(dir / (stem + ".264"), kFrames);
        const CommandResult run = Vardel({"-q", dir / (stem + ".264")});
        EXPECT_EQ(run.exitStatus, 0) << length << ": " << run.err;
        EXPECT_EQ(ProbeStream(dir / (stem + ".mp4"), 0).packets.size(), kFrames) << length;
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{stem + ".264", stem + ".mp4"})) << length;
        fs::remove(dir / (stem + ".264"));
        fs::remove(dir / (stem + ".mp4"));
    }
}

// What a killed run leaves in a folder without unnamed files: a temporary's name and its mark.
void LeaveStaleTemporary(const std::string& folder) {
    const uint8_t mark[] = {0x89, 'v', 'a', 'r', 'd', 'e', 'l', ' ', 'p', 'a', 'r', 't', 'i', 'a', 'l', '\n'};
    // Made at its size and written over: GCC 12 at -O3 warns (-Warray-bounds, wrongly) when a
    // vector made from a list grows.
    Bytes marked(64, 0);
    std::copy(std::begin(mark), std::end(mark), marked.begin());
    WriteFileBytes(folder + "/.vardel-1-2.tmp", marked);
}

// A working folder deeper than PATH_MAX, or nearly as deep with a name that takes the paths
// below it past PATH_MAX: the paths given lead there as given, and the lines show them so.
struct DeepFolderCase {
    const char* name;
    size_t depth;  // bytes of the working folder's absolute path
    std::string recording;
    std::vector<std::string> args;
    std::string mp4;   // where it is written, as the line names it
    std::string line;  // the recording's line, up to its frames
    std::string aacCopy = "";
};

void PrintTo(const DeepFolderCase& c, std::ostream* os) { *os << c.name; }

class DeepWorkingFolderTest : public ::testing::TestWithParam<DeepFolderCase> {};

TEST_P(DeepWorkingFolderTest, ConvertsThroughThePathsAsGiven) {
    const DeepFolderCase& c = GetParam();
    TempDir dir;
    const DeepWorkingDirectory deep(dir.Path(), c.depth);
    fs::create_directory("out");
    WriteRecording(c.recording, kFrames);
    // The temporary a killed run left where the MP4 goes is cleared there too.
    const std::string mp4Folder = fs::path(c.mp4).parent_path().string();
    LeaveStaleTemporary(mp4Folder);

    const CommandResult run = Vardel(c.args);

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("vardel: " + c.line + ": 4 video frames")) << run.err;
    EXPECT_EQ(ProbeStream(c.mp4, 0).packets.size(), kFrames);
    EXPECT_FALSE(fs::exists(mp4Folder + "/.vardel-1-2.tmp"));
    if (!c.aacCopy.empty()) {
        const Bytes copy = ReadFileBytes(c.aacCopy);
        ASSERT_GE(copy.size(), 2u);
        EXPECT_EQ(copy[0], 0xFF);
        EXPECT_EQ(copy[1], 0xF1);
    }
}

constexpr size_t kBeyondPathMax = 4400;
constexpr size_t kNearlyPathMax = 3900;
const std::string kLongName(200, 'n');

INSTANTIATE_TEST_SUITE_P(
    Paths, DeepWorkingFolderTest,
    ::testing::Values(
        DeepFolderCase{"ARecordingBesideItself", kBeyondPathMax, "a.264", {"a.264"}, "./a.mp4", "a.264 -> a.mp4"},
        DeepFolderCase{"ARecordingIntoAnOutputFolder",
                       kBeyondPathMax,
                       "a.264",
                       {"-o", "out", "a.264"},
                       "out/a.mp4",
                       "a.264 -> out/a.mp4"},
        DeepFolderCase{"TheWorkingFolder", kBeyondPathMax, "a.264", {"."}, "./a.mp4", "./a.264 -> ./a.mp4"},
        DeepFolderCase{"TheWorkingFolderIntoAnOutputFolder",
                       kBeyondPathMax,
                       "a.264",
                       {"-o", "out", "."},
                       "out/a.mp4",
                       "./a.264 -> out/a.mp4"},
        DeepFolderCase{"WithAnAudioCopy",
                       kBeyondPathMax,
                       "a.264",
                       {"--aac-copy", "a.aac", "a.264"},
                       "./a.mp4",
                       "a.264 -> a.mp4",
                       "a.aac"},
        DeepFolderCase{"ALongNameNearlyAsDeep",
                       kNearlyPathMax,
                       kLongName + ".264",
                       {"-o", "out", "."},
                       "out/" + kLongName + ".mp4",
                       "./" + kLongName + ".264 -> out/" + kLongName + ".mp4"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DeepWorkingFolder, RecordingsThereAreDescribedAsGiven) {
    TempDir dir;
    const DeepWorkingDirectory deep(dir.Path(), kBeyondPathMax);
    WriteRecording("a.264", kFrames);
    for (const std::string path : {"a.264", "."}) {
        const CommandResult info = Vardel({"--info", path});
        EXPECT_EQ(info.exitStatus, 0) << path << ": " << info.err;
        const std::string shown = path == "." ? "./a.264" : path;
        EXPECT_TRUE(info.out.starts_with(shown + "\n  size ")) << path << ": " << info.out;
    }
}

// A hang-up ends vardel at once, and its handler removes the temporary files it registered: in a
// folder that deep, paths the system can open. Without its /proc/self/fd an ordinary user's
// vardel cannot name an unnamed file, so its temporary is named, as on vfat, where no driver here
// reaches so deep (fusefat is handed whole paths).
TEST(DeepWorkingFolder, AHangUpLeavesNoTemporaryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "hiding /proc/self/fd needs root";
    // A mount namespace of its own is refused inside a chroot whose root is no mount point (a
    // fresh root the README's commands are proved on): nothing to hide /proc/self/fd with there.
    if (const CommandResult probe = vardel::testing::Run({"/usr/bin/unshare", "-m", "true"}); probe.exitStatus != 0) {
        GTEST_SKIP() << "cannot make a mount namespace here: " << probe.err;
    }
    TempDir dir;
    // As a home folder is: the user can find his way up from the deep folder, as the system's
    // own search for its working folder must.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const DeepWorkingDirectory deep(dir.Path(), kBeyondPathMax);
    fs::create_directory("out");
    fs::permissions("out", fs::perms::all);
    RecordingPipe pipe("cam.264");
    // The shell's process id is vardel's once it execs it.
    std::vector<std::string> argv = {
        "/usr/bin/unshare", "-m", "sh", "-c", "mount -t tmpfs -o mode=0700 none /proc/$$/fd && exec \"$@\"", "sh"};
    for (std::string& arg : AsOrdinaryUser(VardelCommand({"-q", "-o", "out", "cam.264"}))) argv.push_back(arg);
    const pid_t running = StartInBackground(argv);
    ASSERT_GT(running, 0);
    const Bytes recording = LongRecording(1);
    pipe.Write(Bytes(recording.begin(), recording.begin() + 32768));  // less than the pipe holds

    bool written = false;
    for (int wait = 0; wait < 200 && !written; ++wait) {
        const std::vector<std::string> names = FolderNames("out");
        written = names.size() == 1 && names[0].starts_with(".vardel-");
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(running, written ? SIGHUP : SIGKILL);
    EXPECT_EQ(WaitForExit(running), 128 + SIGHUP);
    ASSERT_TRUE(written) << "no named temporary file was written";
    EXPECT_EQ(FolderNames("out"), std::vector<std::string>{});
}

struct ModeCase {
    const char* name;
    mode_t mode;
    bool rootOnly;  // a file nobody may write is replaced only by root, as root's copy would
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class EarlierMp4ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(EarlierMp4ModeTest, TheReplacementKeepsIt) {
    const ModeCase& c = GetParam();
    if (c.rootOnly && geteuid() != 0) GTEST_SKIP() << "only root may replace a file nobody may write";
    TempDir dir;
    WriteRecording(dir / "ch01.264", kFrames);
    WriteFileBytes(dir / "ch01.mp4", kEarlier);
    fs::permissions(dir / "ch01.mp4", static_cast<fs::perms>(c.mode));

    const CommandResult run = Vardel({"-q", dir / "ch01.264"});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(ProbeStream(dir / "ch01.mp4", 0).packets.size(), kFrames);
    EXPECT_EQ(ModeOf(dir / "ch01.mp4"), c.mode);
}

INSTANTIATE_TEST_SUITE_P(EarlierModes, EarlierMp4ModeTest,
                         ::testing::Values(ModeCase{"Private", 0600, false}, ModeCase{"GroupReads", 0640, false},
                                           ModeCase{"OthersReadOnly", 0604, false}, ModeCase{"Executable", 0755, false},
                                           ModeCase{"ReadOnlyReplacedByRoot", 0444, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A user who made his MP4 read-only meant to keep it: a copy over it would refuse, and so does
// vardel. The rest of the batch goes on.
TEST(ReadOnlyEarlierMp4, IsKeptAndTheRecordingFails) {
    TempDir dir;
    const fs::path card = dir.Path() / "card";
    fs::create_directory(card);
    WriteRecording((card / "a.264").string(), kFrames);
    WriteRecording((card / "b.264").string(), kFrames);
    WriteFileBytes((card / "a.mp4").string(), kEarlier);
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(card, fs::perms::all);
    fs::permissions(card / "a.mp4", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Run as an ordinary user (root may write anything), the owner of the file and the folder.
    if (geteuid() == 0) {
        for (const fs::path& path : {card, card / "a.mp4", card / "a.264", card / "b.264"}) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }

    const CommandResult run = testing::Run(AsOrdinaryUser(VardelCommand({card.string()})));

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("a.mp4: it is read-only"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes((card / "a.mp4").string()), kEarlier);
    EXPECT_EQ(ModeOf((card / "a.mp4").string()), 0444u);
    EXPECT_EQ(ProbeStream((card / "b.mp4").string(), 0).packets.size(), kFrames);
    EXPECT_EQ(FolderNames(card), (std::vector<std::string>{"a.264", "a.mp4", "b.264", "b.mp4"}));
}

// Where the outputs of the tests below go: the test's own folder (unnamed files where the file
// system has them), or a vfat file system (hidden temporary names).
struct OutputFileSystem {
    const char* name;
    bool vfat;
};

void PrintTo(const OutputFileSystem& c, std::ostream* os) { *os << c.name; }

class OutputFileSystemTest : public ::testing::TestWithParam<OutputFileSystem> {
protected:
    void SetUp() override {
        if (GetParam().vfat) {
            m_vfat = std::make_unique<VfatMount>(m_dir / "vfat.img", m_out);
            if (!m_vfat->WhyNot().empty()) GTEST_SKIP() << m_vfat->WhyNot();
        } else {
            fs::create_directory(m_out);
        }
    }
    void TearDown() override { m_vfat.reset(); }

    TempDir m_dir;
    const std::string m_out = m_dir / "out";
    std::unique_ptr<VfatMount> m_vfat;
};

// Starts converting the named pipe `pipePath` into `out`, fed with the first half of
// `recording`: when this returns, the conversion is midway, its output file created.
pid_t ConvertHalfFed(RecordingPipe& pipe, const std::string& pipePath, const std::string& out, const Bytes& recording) {
    const pid_t pid = StartInBackground(VardelCommand({"-q", "-o", out, pipePath}));
    // The pipe holds 64 KiB: once the half has gone in, vardel has read nearly all of it.
    pipe.Write(Bytes(recording.begin(), recording.begin() + static_cast<long>(recording.size() / 2)));
    return pid;
}

// Another vardel (here in a process id namespace of its own) converting into the same folder
// clears the temporary files of killed runs there. The running conversion's file is no such
// file, though its writer's process id means nothing over there.
TEST_P(OutputFileSystemTest, AnotherVardelInAnotherPidNamespaceLeavesARunningConversionAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "making a process id namespace needs root";
    fs::create_directories(m_dir.Path() / "pipe");
    fs::create_directories(m_dir.Path() / "card");
    const Bytes recording = LongRecording(8);
    WriteFileBytes(m_dir / "card/cam.264", recording);
    RecordingPipe pipe(m_dir / "pipe/cam.264");
    const pid_t running = ConvertHalfFed(pipe, m_dir / "pipe/cam.264", m_out, recording);
    ASSERT_GT(running, 0);

    const CommandResult other =
        testing::Run({"unshare", "--pid", "--fork", BuiltProgram("vardel"), "-q", "-o", m_out, m_dir / "card/cam.264"});
    EXPECT_EQ(other.exitStatus, 0) << other.err;
    pipe.Write(Bytes(recording.begin() + static_cast<long>(recording.size() / 2), recording.end()));
    pipe.Close();

    EXPECT_EQ(WaitForExit(running), 0) << "the running conversion lost its output file";
    EXPECT_EQ(InspectMp4(m_out + "/cam.mp4").tracks.at(0).sampleSizes.size(), 1 + 4 * 8u);
    EXPECT_EQ(FolderNames(m_out), (std::vector<std::string>{"cam.mp4"}));
}

// A killed run leaves at most a hidden temporary file (none where files can be unnamed); the
// earlier MP4 stays, and the next run into the folder clears the rest, and only that: the user's
// own files stay, though their names look like a temporary's or are its very form.
TEST_P(OutputFileSystemTest, AKilledRunLeavesTheEarlierMp4AndTheNextRunClearsUp) {
    fs::create_directories(m_dir.Path() / "pipe");
    WriteFileBytes(m_out + "/cam.mp4", kEarlier);
    const Bytes recording = LongRecording(8);
    RecordingPipe pipe(m_dir / "pipe/cam.264");
    const pid_t running = ConvertHalfFed(pipe, m_dir / "pipe/cam.264", m_out, recording);
    ASSERT_GT(running, 0);
    kill(running, SIGKILL);
    EXPECT_EQ(WaitForExit(running), 128 + SIGKILL);
    pipe.Close();

    EXPECT_EQ(ReadFileBytes(m_out + "/cam.mp4"), kEarlier);
    const std::vector<std::string> left = FolderNames(m_out);
    ASSERT_EQ(left.size(), HasUnnamedFiles(m_out) ? 1u : 2u);
    EXPECT_TRUE(left.size() == 1 || left[0].starts_with(".vardel-")) << left[0];
    if (left.size() == 2) {
        const Bytes head = ReadFileBytes(m_out + "/" + left[0]);
        EXPECT_EQ(Bytes(head.begin(), head.begin() + static_cast<long>(std::min<size_t>(head.size(), 8))),
                  (Bytes{0x89, 'v', 'a', 'r', 'd', 'e', 'l', ' '}))
            << left[0] << " does not carry the temporaries' mark";
    }
    const Bytes notes = {'m', 'i', 'n', 'e'};
    for (const char* name : {".vardel-notes.tmp", ".vardel-12-34.tmp"}) WriteFileBytes(m_out + "/" + name, notes);
    WriteFileBytes(m_dir / "cam.264", recording);
    EXPECT_EQ(Vardel({"-q", "-o", m_out, m_dir / "cam.264"}).exitStatus, 0);
    EXPECT_EQ(FolderNames(m_out), (std::vector<std::string>{".vardel-12-34.tmp", ".vardel-notes.tmp", "cam.mp4"}));
    EXPECT_EQ(ReadFileBytes(m_out + "/.vardel-notes.tmp"), notes);
    EXPECT_EQ(ReadFileBytes(m_out + "/.vardel-12-34.tmp"), notes);
    EXPECT_EQ(InspectMp4(m_out + "/cam.mp4").tracks.at(0).sampleSizes.size(), 1 + 4 * 8u);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OutputFileSystemTest,
                         ::testing::Values(OutputFileSystem{"TheTestsOwn", false}, OutputFileSystem{"Vfat", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A recording whose MP4 would have a name vfat cannot hold fails before it is read, saying so;
// the rest of the batch is converted, and the stick holds what it held and the other MP4 alone.
struct RefusedName {
    const char* name;
    std::string stem;
    std::string why;  // what the line says after "the file system does not allow this name"
};

void PrintTo(const RefusedName& c, std::ostream* os) { *os << c.name; }

class RefusedNameTest : public ::testing::TestWithParam<RefusedName> {};

TEST_P(RefusedNameTest, FailsSayingSoAndTheBatchGoesOn) {
    TempDir dir;
    const std::string stick = dir / "stick";
    VfatMount vfat(dir / "vfat.img", stick);
    if (!vfat.WhyNot().empty()) GTEST_SKIP() << vfat.WhyNot();
    fs::create_directory(dir.Path() / "card");
    WriteRecording(dir / ("card/" + GetParam().stem + ".264"), kFrames);
    WriteRecording(dir / "card/ok.264", kFrames);
    const Bytes recording = ReadFileBytes(dir / ("card/" + GetParam().stem + ".264"));
    WriteFileBytes(stick + "/earlier.mp4", kEarlier);

    const CommandResult run = Vardel({"-o", stick, dir / "card"});

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write " + stick + "/"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(".mp4: the file system does not allow this name" + GetParam().why + "\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("ok.264 -> " + stick + "/ok.mp4: 4 video frames"), std::string::npos) << run.err;
    EXPECT_EQ(ProbeStream(stick + "/ok.mp4", 0).packets.size(), kFrames);
    EXPECT_EQ(ReadFileBytes(stick + "/earlier.mp4"), kEarlier);
    EXPECT_EQ(ReadFileBytes(dir / ("card/" + GetParam().stem + ".264")), recording);
    // The output file tells it by its code, before anything is written.
    files::AtomicOutputFile output;
    EXPECT_FALSE(output.Create(stick + "/" + GetParam().stem + ".mp4"));
    EXPECT_EQ(output.Failure().Code(), StatusCode::NameNotAllowed) << output.Failure().Message();
    const VfatMount::ImageCheck image = vfat.UnmountAndCheck();
    EXPECT_TRUE(image.clean) << image.report;
    std::vector<std::string> files = image.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"/earlier.mp4", "/ok.mp4"})) << image.report;
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(RefusedName{"AColon", "a:b", " (':' is not allowed on it)"},
                      RefusedName{"SeveralCharacters", "c?*?d", " ('?' and '*' are not allowed on it)"},
                      RefusedName{"AControlCharacter", "e\x01z", " (control characters are not allowed on it)"},
                      RefusedName{"BytesThatAreNoUtf8", "g\xffh", ""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
