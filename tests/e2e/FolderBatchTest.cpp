// Folder batches through the built vardel: which entries become MP4 files, relative folders and
// files mixed on one command line, and recordings on a folder the user may not write to.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/AnnexB.h"
#include "support/FaultInjection.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {
namespace fs = std::filesystem;

size_t FramesIn(const std::string& mp4) { return ProbeStream(mp4, 0).packets.size(); }

TEST(FolderBatchE2ETest, ConvertsTheRecordingsDirectlyInsideAndNothingElse) {
    TempDir dir;
    const fs::path rec = dir.Path() / "rec";
    fs::create_directories(rec / "x.264");
    WriteRecording((rec / "a.264").string(), 5);
    WriteRecording((rec / "b.264").string(), 6);
    WriteRecording((rec / ".c.264").string(), 7);
    WriteRecording((rec / "x.264/d.264").string(), 8);
    WriteFileBytes((rec / "notes.txt").string(), {'n', 'o'});

    const CommandResult r = testing::Vardel({rec.string()});

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Tree(rec), (std::set<std::string>{".c.264", ".c.mp4", "a.264", "a.mp4", "b.264", "b.mp4", "notes.txt",
                                                "x.264", "x.264/d.264"}));
    EXPECT_EQ(FramesIn((rec / "a.mp4").string()), 5u);
    EXPECT_EQ(FramesIn((rec / "b.mp4").string()), 6u);
    EXPECT_EQ(FramesIn((rec / ".c.mp4").string()), 7u);
}

TEST(FolderBatchE2ETest, RelativeFoldersAndFilesAllWorkAfterTheFirstBatchMoved) {
    TempDir dir;
    fs::create_directories(dir.Path() / "dirA");
    fs::create_directories(dir.Path() / "dirB");
    WriteRecording(dir / "dirA/a.264", 3);
    WriteRecording(dir / "dirB/b.264", 4);
    WriteRecording(dir / "c.264", 5);

    const CommandResult r = testing::Vardel({"dirA", "dirB", "c.264"}, dir.Path().string());

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(FramesIn(dir / "dirA/a.mp4"), 3u);
    EXPECT_EQ(FramesIn(dir / "dirB/b.mp4"), 4u);
    EXPECT_EQ(FramesIn(dir / "c.mp4"), 5u);
    // The lines name the recordings as they were given.
    EXPECT_NE(r.err.find("vardel: dirA/a.264 -> dirA/a.mp4: 3 video frames"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vardel: c.264 -> c.mp4: 5 video frames"), std::string::npos) << r.err;
}

// A folder the run may read but not write: root ignores permission bits, so as root the program
// runs as nobody.
class ReadOnlyFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(rec);
        fs::create_directories(dir.Path() / "sub");
        WriteRecording((rec / "a.264").string(), 3);
        WriteRecording((rec / "b.264").string(), 4);
        WriteRecording((dir.Path() / "sub/a.264").string(), 5);
        fs::create_directories(out);
        fs::permissions(out, fs::perms::all);
        fs::permissions(rec, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        before = Snapshot();
    }

    CommandResult RunUnprivileged(std::vector<std::string> args) {
        // A copy beside the folders: the build tree may lie where nobody may enter.
        const fs::path program = dir.Path() / "vardel";
        fs::copy_file(BuiltProgram("vardel"), program, fs::copy_options::overwrite_existing);
        args.insert(args.begin(), program.string());
        return testing::Run(AsOrdinaryUser(std::move(args)), dir.Path().string());
    }

    // Names and modification times of the read-only folder.
    std::map<std::string, int64_t> Snapshot() const {
        std::map<std::string, int64_t> entries;
        for (const auto& entry : fs::directory_iterator(rec)) {
            entries[entry.path().filename().string()] = entry.last_write_time().time_since_epoch().count();
        }
        return entries;
    }

    TempDir dir;
    fs::path rec = dir.Path() / "rec";
    fs::path out = dir.Path() / "out";
    std::map<std::string, int64_t> before;
};

TEST_F(ReadOnlyFolderTest, WithAnOutputFolderTheMp4sGoThereAndTheFolderIsUntouched) {
    const CommandResult r = RunUnprivileged({"-o", "out", "rec", "sub/a.264"});

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(FramesIn((out / "a.mp4").string()), 3u);
    EXPECT_EQ(FramesIn((out / "b.mp4").string()), 4u);
    // The second a.264 comes from another folder: it must not replace the first one's MP4.
    EXPECT_EQ(FramesIn((out / "a-2.mp4").string()), 5u);
    EXPECT_NE(r.err.find("sub/a.264 -> out/a-2.mp4"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(out), (std::set<std::string>{"a.mp4", "a-2.mp4", "b.mp4"}));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ReadOnlyFolderTest, WithoutAnOutputFolderEachRecordingFailsAloud) {
    const CommandResult r = RunUnprivileged({"rec"});

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("rec/a.264: cannot create "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a.mp4: Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0 converted, 2 failed"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace vardel::testing
