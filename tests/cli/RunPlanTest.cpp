// What the command line works out before converting: absolute paths (fixed against the working
// directory the run started in, where they can be opened so), folders told from files, totals for the progress bar, and
// the settings handed to the converter.
#include "cli/RunPlan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFileBytes;

// Makes a command line that holds just paths; a test that needs options sets them on the returned
// value.
CommandLine Line(std::vector<std::string> paths) {
    CommandLine line;
    line.paths = std::move(paths);
    return line;
}

// Moves the whole process into a fresh temporary folder for each test, so that relative names on
// the command line have a known place to resolve against. The working directory is shared by the
// process, so a test that left it changed would shift the relative paths of the tests after it.
class RunPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_start = fs::current_path();
        fs::current_path(dir.Path());
    }
    // Runs before dir is destroyed, so the process has left the temporary folder by then.
    void TearDown() override { fs::current_path(m_start); }

    TempDir dir;

private:
    fs::path m_start;
};

TEST_F(RunPlanTest, ResolvesEveryPathAgainstTheStartingFolder) {
    // A folder whose name ends like a recording: it must not be counted, so dirA holds two
    // recordings of 700 + 300 = 1000 bytes.
    fs::create_directories(dir.Path() / "dirA/sub.264");
    WriteFileBytes(dir / "dirA/a.264", std::vector<uint8_t>(700));
    WriteFileBytes(dir / "dirA/b.264", std::vector<uint8_t>(300));
    WriteFileBytes(dir / "c.264", std::vector<uint8_t>(50));
    fs::create_directory(dir.Path() / "out");
    // One path for each way of resolving: a folder, a file, a name that is not there, a path that
    // is already absolute, and an empty one. The empty path has to stay empty, as joining it to
    // the starting folder would turn it into that folder.
    CommandLine line = Line({"dirA", "c.264", "missing.264", "/abs/x.264", ""});
    line.outputFolder = "out";
    // No folder named audio exists here; the path is made absolute all the same and the plan has
    // no error.
    line.aacCopyPath = "audio/x.aac";
    line.faststart = true;

    const RunPlan plan = PlanRun(line);

    ASSERT_EQ(plan.error, "");
    const std::string start = dir.Path().string();
    EXPECT_EQ(plan.startFolder, start);
    ASSERT_EQ(plan.paths.size(), 5u);
    EXPECT_EQ(plan.paths[0].path, start + "/dirA");
    EXPECT_TRUE(plan.paths[0].isFolder);
    EXPECT_EQ(plan.paths[0].recordings, 2u);
    EXPECT_EQ(plan.paths[0].bytes, 1000u);
    EXPECT_EQ(plan.paths[1].path, start + "/c.264");
    EXPECT_FALSE(plan.paths[1].isFolder);
    EXPECT_EQ(plan.paths[1].recordings, 1u);
    EXPECT_EQ(plan.paths[1].bytes, 50u);
    EXPECT_EQ(plan.paths[2].path, start + "/missing.264");
    EXPECT_EQ(plan.paths[2].recordings, 1u);  // it will be reported as missing
    EXPECT_EQ(plan.paths[2].bytes, 0u);
    EXPECT_EQ(plan.paths[3].path, "/abs/x.264");
    EXPECT_EQ(plan.paths[4].path, "");

    EXPECT_EQ(plan.settings.outputFolder, start + "/out");
    EXPECT_EQ(plan.settings.muxer.aacCopyPath, start + "/audio/x.aac");
    EXPECT_TRUE(plan.settings.muxer.faststart);
}

TEST_F(RunPlanTest, ListsEveryRecordingWithItsMp4BeforeAnythingIsConverted) {
    fs::create_directories(dir.Path() / "d");
    WriteFileBytes(dir / "d/b.264", std::vector<uint8_t>(20));
    WriteFileBytes(dir / "d/a.264", std::vector<uint8_t>(10));
    WriteFileBytes(dir / "a", std::vector<uint8_t>(30));
    WriteFileBytes(dir / "c.264", std::vector<uint8_t>(40));

    // Four arguments give five recordings, because d is replaced by its two files in name order,
    // although b.264 was written first. The file a in the starting folder is not named and must
    // not be mistaken for d/a.
    const RunPlan plan = PlanRun(Line({"d", "c.264", "d/a", "c.mp4"}));

    ASSERT_EQ(plan.error, "");
    const std::string start = dir.Path().string();
    struct Expected {
        std::string path;
        std::string output;
        bool renamed;
        std::string refusal;
    };
    // Names are handed out in run order: d/a.264 takes d/a.mp4, so the later d/a moves on to
    // d/a-2.mp4. For c.264 a new name is no way out: c.mp4 is itself an argument, and the
    // recording is refused.
    const std::vector<Expected> expected = {
        {start + "/d/a.264", start + "/d/a.mp4", false, ""},
        {start + "/d/b.264", start + "/d/b.mp4", false, ""},
        {start + "/c.264", start + "/c.mp4", false,
         "its MP4 file would replace " + start + "/c.mp4, another recording of this run"},
        // Not there: its conversion says so, but it still takes its name in turn.
        {start + "/d/a", start + "/d/a-2.mp4", true, ""},
        {start + "/c.mp4", start + "/c.mp4", false, "its MP4 file would replace the recording itself"},
    };
    // Stops here on a wrong count, since the loop below indexes both lists by the same number.
    ASSERT_EQ(plan.recordings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.recordings[i].path, expected[i].path) << i;
        EXPECT_EQ(plan.recordings[i].outputPath, expected[i].output) << i;
        EXPECT_EQ(plan.recordings[i].renamed, expected[i].renamed) << i;
        EXPECT_EQ(plan.recordings[i].refusal.Message(), expected[i].refusal) << i;
        EXPECT_EQ(plan.recordings[i].refusal.Code(), expected[i].refusal.empty() ? StatusCode::Ok : StatusCode::Refused)
            << i;
    }
    EXPECT_EQ(plan.recordings[0].size, 10u);
    ASSERT_EQ(plan.paths.size(), 4u);
    EXPECT_EQ(plan.paths[0].recordings, 2u);
    EXPECT_EQ(plan.paths[1].recordings, 1u);
}

TEST_F(RunPlanTest, AnAudioCopyThatWouldDestroyAFileIsAUsageError) {
    // Without an extension the recording cam still gets cam.mp4 as its output. That file does not
    // exist yet, so the second clash can be found from the planned names alone.
    WriteFileBytes(dir / "cam", std::vector<uint8_t>(600));
    CommandLine line = Line({"cam"});
    line.aacCopyPath = "cam";
    EXPECT_EQ(PlanRun(line).error, "--aac-copy 'cam' is a recording of this run");
    line.aacCopyPath = "cam.mp4";
    EXPECT_EQ(PlanRun(line).error, "--aac-copy 'cam.mp4' is an MP4 file this run writes");
    line.aacCopyPath = "sound.aac";
    EXPECT_EQ(PlanRun(line).error, "");
}

TEST_F(RunPlanTest, KeepsDotDotAsGiven) {
    // Normalising "link/.." by hand could lead elsewhere than the system would go.
    EXPECT_EQ(PlanRun(Line({"x/../a.264"})).paths[0].path, dir.Path().string() + "/x/../a.264");
}

TEST_F(RunPlanTest, WithoutOptionsTheMp4sGoBesideTheRecordings) {
    const RunPlan plan = PlanRun(Line({"a.264"}));
    // Empty stays empty: resolved like other paths, it would become the starting folder.
    EXPECT_EQ(plan.settings.outputFolder, "");
    EXPECT_EQ(plan.settings.muxer.aacCopyPath, "");
    EXPECT_FALSE(plan.settings.muxer.faststart);
}

TEST_F(RunPlanTest, AnOutputFolderThatIsNoFolderIsRefused) {
    WriteFileBytes(dir / "file", {1});
    CommandLine line = Line({"a.264"});
    line.outputFolder = "missing";
    // Checks just that the message names the folder as it was typed; the message for a plain file
    // is compared whole.
    EXPECT_NE(PlanRun(line).error.find("'missing'"), std::string::npos);
    line.outputFolder = "file";
    EXPECT_EQ(PlanRun(line).error, "the output folder 'file' is not a folder");
}

}  // namespace
}  // namespace vardel
