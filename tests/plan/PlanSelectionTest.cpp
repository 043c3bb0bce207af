// The plan of what the dialog picked: one file as given, or the recordings directly inside a
// folder, the working directory's by their bare names; nothing for nothing picked, and no plan
// for a folder that cannot be entered.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "plan/ConversionPlan.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// Each test runs with rec as its working directory, so "a.264", "deep" and an empty folder path
// all resolve inside the temporary folder.
class PlanSelectionTest : public ::testing::Test {
protected:
    // b.264 is written before a.264, so name order cannot come from the order of creation, and
    // deep/c.264 would show up in rec's plan if subfolders were searched.
    void SetUp() override {
        m_start = fs::current_path();
        fs::create_directories(dir.Path() / "rec");
        testing::WriteRecording(dir / "rec/b.264", 2);
        testing::WriteRecording(dir / "rec/a.264", 2);
        fs::create_directories(dir.Path() / "rec/deep");
        testing::WriteRecording(dir / "rec/deep/c.264", 2);
        fs::current_path(dir.Path() / "rec");
    }
    // Runs before dir is destroyed, so the process has left the temporary folder by then and later
    // tests start from the original directory.
    void TearDown() override { fs::current_path(m_start); }

    // Keeps the plan's order, so comparing the result checks the sorting as well as the contents.
    static std::vector<std::string> Paths(const ConversionPlan& plan) {
        std::vector<std::string> paths;
        for (const PlannedRecording& recording : plan.recordings) paths.push_back(recording.path);
        return paths;
    }

    TempDir dir;

private:
    fs::path m_start;
};

TEST_F(PlanSelectionTest, PlansWhatTheModePicks) {
    const std::string rec = (dir.Path() / "rec").string();
    // Rows often fill in the path their mode must ignore: the first two give both paths and still
    // expect a successful, empty plan.
    const struct {
        const char* name;
        SelectionMode mode;
        std::string singlePath;
        std::string folderPath;
        // Spelt as the plan spells its recordings: bare "a.264" for a file given that way, rec +
        // "/a.264" for one found through an absolute folder.
        std::set<std::string> leftOut;
        // Counts what was picked, not what is left to convert: AFileLeftOut still has 1 path but
        // no recordings.
        size_t paths;
        std::vector<std::string> recordings;
    } cases[] = {
        {"NothingPicked", SelectionMode::None, "a.264", rec, {}, 0, {}},
        {"AnotherNumber", static_cast<SelectionMode>(0), "a.264", rec, {}, 0, {}},
        {"AFileAsGiven", SelectionMode::File, "a.264", rec, {}, 1, {"a.264"}},
        {"AFolderPickedAsAFile", SelectionMode::File, rec, "", {}, 1, {rec}},
        {"AFileLeftOut", SelectionMode::File, "a.264", "", {"a.264"}, 1, {}},
        {"AFolderInNameOrder", SelectionMode::Folder, "", rec, {}, 1, {rec + "/a.264", rec + "/b.264"}},
        {"ARelativeFolderMadeAbsolute", SelectionMode::Folder, "", "deep", {}, 1, {rec + "/deep/c.264"}},
        {"TheWorkingDirectoryByBareNames", SelectionMode::Folder, "", "", {}, 1, {"a.264", "b.264"}},
        {"ARecordingLeftOut", SelectionMode::Folder, "", rec, {rec + "/a.264"}, 1, {rec + "/b.264"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ConversionPlan> plan = PlanSelection(c.mode, c.singlePath, c.folderPath, c.leftOut, "");
        ASSERT_TRUE(plan.Ok()) << plan.Failure().Message();
        EXPECT_EQ(plan.Value().paths.size(), c.paths);
        EXPECT_EQ(Paths(plan.Value()), c.recordings);
        for (const PlannedRecording& recording : plan.Value().recordings) {
            EXPECT_EQ(recording.listed, c.mode == SelectionMode::Folder) << "only a folder's are listed";
            EXPECT_EQ(recording.shownPath, recording.path);
            // The empty output folder passed above puts each MP4 beside its recording; for a bare
            // "a.264" both parents are empty.
            EXPECT_EQ(fs::path(recording.outputPath).parent_path(), fs::path(recording.path).parent_path());
        }
    }
}

TEST_F(PlanSelectionTest, AFolderThatCannotBeEnteredGivesNoPlan) {
    // "gone" does not exist and "a.264" is a file, yet both must fail with the same code.
    for (const char* folder : {"gone", "a.264"}) {
        SCOPED_TRACE(folder);
        const Result<ConversionPlan> plan =
            PlanSelection(SelectionMode::Folder, "", (dir.Path() / "rec" / folder).string(), {}, "");
        ASSERT_FALSE(plan.Ok()) << "the working directory's recordings are not offered instead";
        EXPECT_EQ(plan.Failure().Code(), StatusCode::NotFound);
    }
}

}  // namespace
}  // namespace vardel
