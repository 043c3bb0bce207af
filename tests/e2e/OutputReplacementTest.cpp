// How a finished MP4 takes its place: beside outputs whose names are as long as a path allows,
// over an earlier MP4 whose permission bits it keeps (and not at all over one its user may not
// write), and while another vardel, seen from another process id namespace as in a container,
// clears what killed runs left in the same folder: on a file system with unnamed files, and on
// vfat, which has none and takes the hidden temporary name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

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
                                           ModeCase{"OthersReadOnly", 0604, false},
                                           ModeCase{"Executable", 0755, false},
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

}  // namespace
}  // namespace vardel::testing
