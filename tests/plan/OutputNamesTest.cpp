// Where each recording's MP4 goes, beside it or in an output folder, and how recordings of the
// same name from different folders keep their own files in an output folder.
#include "plan/ConversionPlan.h"
#include "plan/OutputNames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

TEST(OutputNamesTest, WithoutOutputFolderTheMp4GoesBesideTheRecording) {
    OutputNames names;
    EXPECT_EQ(names.For("/rec/ch01.264").path, "/rec/ch01.mp4");
    // The same recording, however its path is spelt, keeps its file.
    const OutputName again = names.For("/other/../rec/ch01.264");
    EXPECT_EQ(again.path, "/other/../rec/ch01.mp4");
    EXPECT_FALSE(again.renamed);
    // Another recording of that name gets a name of its own; in another folder it need not.
    const OutputName second = names.For("/rec/ch01");
    EXPECT_EQ(second.path, "/rec/ch01-2.mp4");
    EXPECT_TRUE(second.renamed);
    EXPECT_EQ(names.For("/other/ch01").path, "/other/ch01.mp4");
}

TEST(OutputNamesTest, NoMp4FileIsARecordingOfTheRun) {
    OutputNames names("", {"/rec/cam.264", "/rec/cam.mp4", "/rec/a.264", "/rec/a", "/rec/a-2.mp4"});
    const OutputName cam = names.For("/rec/cam.264");
    EXPECT_TRUE(cam.isRecording);
    EXPECT_EQ(cam.path, "/rec/cam.mp4");
    EXPECT_TRUE(names.For("/rec/cam.mp4").isRecording) << "the recording itself";
    EXPECT_EQ(names.For("/rec/a.264").path, "/rec/a.mp4");
    // A name of our own choosing that is a recording is passed over, not refused.
    const OutputName a = names.For("/rec/a");
    EXPECT_EQ(a.path, "/rec/a-3.mp4");
    EXPECT_FALSE(a.isRecording);
    EXPECT_TRUE(names.For("/rec/a-2.mp4").isRecording);
}

TEST(OutputNamesTest, FilesAreToldApartByWhatTheyAreNotHowTheyAreSpelt) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "real");
    std::filesystem::create_directory_symlink(dir.Path() / "real", dir.Path() / "link");
    testing::WriteFileBytes(dir / "real/cam.264", {1});
    // Through the linked folder, "link/cam.mp4" is the entry "real/cam.mp4".
    OutputNames names("", {dir / "real/cam.264", dir / "link/cam"});
    EXPECT_EQ(names.For(dir / "real/cam.264").path, dir / "real/cam.mp4");
    EXPECT_EQ(names.For(dir / "link/cam").path, dir / "link/cam-2.mp4");
    const OutputName again = names.For(dir / "link/cam.264");
    EXPECT_EQ(again.path, dir / "link/cam.mp4") << "the first recording again, through the link";
    EXPECT_FALSE(again.renamed);
    EXPECT_TRUE(OutputNames("", {dir / "link/cam.mp4"}).For(dir / "real/cam.264").isRecording);
}

struct FolderCase {
    const char* recording;
    const char* expected;
};

class OutputFolderNameTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(OutputFolderNameTest, TakesOnlyTheFileNameIntoTheFolder) {
    OutputNames names("/out");
    EXPECT_EQ(names.For(GetParam().recording).path, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFolderNameTest,
                         ::testing::Values(FolderCase{"/media/cam/ch01.264", "/out/ch01.mp4"},
                                           FolderCase{"/media/cam.old/ch01", "/out/ch01.mp4"},
                                           FolderCase{"/media/cam/a.b.264", "/out/a.b.mp4"},
                                           FolderCase{"/media/cam/.hidden.264", "/out/.hidden.mp4"},
                                           FolderCase{"ch01.264", "/out/ch01.mp4"},
                                           FolderCase{"../../etc/ch01.264", "/out/ch01.mp4"}));

TEST(OutputNamesTest, ASecondRecordingOfTheSameNameGetsANameOfItsOwn) {
    OutputNames names("/out/");
    EXPECT_EQ(names.For("/a/ch01.264").path, "/out/ch01.mp4");
    const OutputName second = names.For("/b/ch01.264");
    EXPECT_EQ(second.path, "/out/ch01-2.mp4");
    EXPECT_TRUE(second.renamed);
    EXPECT_EQ(names.For("/c/ch01.264").path, "/out/ch01-3.mp4");
    // A recording whose own name is the one a renamed file took moves on as well.
    EXPECT_EQ(names.For("/d/ch01-2.264").path, "/out/ch01-2-2.mp4");
    // Different extensions meet too: "ch01" and "ch01.264" both make "ch01.mp4".
    EXPECT_EQ(names.For("/e/ch01").path, "/out/ch01-4.mp4");
}

TEST(OutputNamesTest, ARecordingLeftOutHoldsNoNameBack) {
    std::vector<PlannedRecording> recordings = {
        {.path = "/a/ch01.264"}, {.path = "/b/ch01.264"}, {.path = "/c/ch02.264"}};
    PlanOutputs(recordings, "/out");
    ASSERT_EQ(recordings[1].outputPath, "/out/ch01-2.mp4");
    LeaveOut(recordings, {"/a/ch01.264", "/nowhere/ch03.264"}, "/out");
    ASSERT_EQ(recordings.size(), 2u);
    EXPECT_EQ(recordings[0].path, "/b/ch01.264");
    EXPECT_EQ(recordings[0].outputPath, "/out/ch01.mp4");
    EXPECT_FALSE(recordings[0].renamed);
    EXPECT_EQ(recordings[1].outputPath, "/out/ch02.mp4");
}

TEST(OutputNamesTest, TheSameRecordingAgainKeepsItsName) {
    OutputNames names("/out");
    EXPECT_EQ(names.For("/a/ch01.264").path, "/out/ch01.mp4");
    EXPECT_EQ(names.For("/b/ch01.264").path, "/out/ch01-2.mp4");
    const OutputName again = names.For("/a/ch01.264");
    EXPECT_EQ(again.path, "/out/ch01.mp4");
    EXPECT_FALSE(again.renamed);
}

TEST(OutputNamesTest, ARelativeOutputFolderIsFixedWhenTheRunStarts) {
    const std::filesystem::path start = std::filesystem::current_path();
    OutputNames names("out");
    std::filesystem::current_path("/");
    const std::string path = names.For("/a/ch01.264").path;
    std::filesystem::current_path(start);
    EXPECT_EQ(path, (start / "out" / "ch01.mp4").string());
}

}  // namespace
}  // namespace vardel
