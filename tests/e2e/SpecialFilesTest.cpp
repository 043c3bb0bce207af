// Recordings that are no plain files. A folder batch takes regular files only: a named pipe among
// its recordings would wait for a writer that never comes, and a link to /dev/zero would be read
// for ever, so both are skipped and counted as failed. A pipe named on the command line is read
// as a recording, standard input included, however late its writer comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

constexpr size_t kFrames = 5;  // of each WriteRecording here

size_t FramesIn(const std::string& mp4) { return InspectMp4(mp4).tracks.at(0).sampleSizes.size(); }

TEST(FolderBatchOfSpecialFiles, ConvertsTheRegularFilesAndSkipsTheRest) {
    TempDir dir;
    const fs::path card = dir.Path() / "card";
    fs::create_directories(card);
    fs::create_directories(dir.Path() / "elsewhere");
    WriteRecording((card / "a.264").string(), kFrames);
    ASSERT_EQ(mkfifo((card / "b.264").c_str(), 0644), 0);  // nobody ever writes to it
    fs::create_symlink("/dev/zero", card / "c.264");
    WriteRecording(dir / "elsewhere/d.264", kFrames);
    fs::create_symlink(dir.Path() / "elsewhere/d.264", card / "d.264");  // a link to a file is one
    fs::create_symlink("/dev/null", card / "e.264");

    // Bounded, so that a batch that waits or reads for ever fails instead of holding the tests up.
    const CommandResult run = testing::Run(Bounded(VardelCommand({card.string()}), {.seconds = 60}));

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    for (const char* skipped :
         {"b.264: cannot open: it is a named pipe, and a folder batch takes regular files only",
          "c.264: cannot open: it is a character device", "e.264: cannot open: it is a character device"}) {
        EXPECT_NE(run.err.find(skipped), std::string::npos) << skipped << "\n" << run.err;
    }
    EXPECT_EQ(FramesIn((card / "a.mp4").string()), kFrames);
    EXPECT_EQ(FramesIn((card / "d.mp4").string()), kFrames);
    EXPECT_EQ(FolderNames(card),
              (std::vector<std::string>{"a.264", "a.mp4", "b.264", "c.264", "d.264", "d.mp4", "e.264"}));
}

TEST(PipeOnTheCommandLine, IsConvertedWhenItsWriterComesLate) {
    TempDir dir;
    WriteRecording(dir / "whole.264", kFrames);
    ASSERT_EQ(mkfifo((dir / "cam.264").c_str(), 0644), 0);
    const pid_t running = StartInBackground(VardelCommand({"-q", dir / "cam.264"}));
    ASSERT_GT(running, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        const int writer = open((dir / "cam.264").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const Bytes recording = ReadFileBytes(dir / "whole.264");
        ASSERT_EQ(write(writer, recording.data(), recording.size()), static_cast<ssize_t>(recording.size()));
        close(writer);
    }
    EXPECT_EQ(WaitForExit(running), 0);
    EXPECT_EQ(FramesIn(dir / "cam.mp4"), kFrames);
}

TEST(PipeOnTheCommandLine, StandardInputIsARecordingToo) {
    TempDir dir;
    WriteRecording(dir / "cam.264", kFrames);
    fs::create_directory(dir.Path() / "out");
    const CommandResult run = testing::Run({"sh", "-c", "cat \"$1\" | exec \"$2\" -q -o \"$3\" /dev/stdin", "sh",
                                            dir / "cam.264", BuiltProgram("vardel"), dir / "out"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(FramesIn(dir / "out/stdin.mp4"), kFrames);
}

}  // namespace
}  // namespace vardel::testing
