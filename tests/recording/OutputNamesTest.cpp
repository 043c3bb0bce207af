// Where each recording's MP4 goes, beside it or in an output folder, and how recordings of the
// same name from different folders keep their own files in an output folder.
#include "recording/OutputNames.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vardel {
namespace {

TEST(OutputNamesTest, WithoutOutputFolderTheMp4GoesBesideTheRecording) {
    OutputNames names;
    EXPECT_EQ(names.For("/rec/ch01.264").path, "/rec/ch01.mp4");
    // Beside the recording nothing is renamed: a second conversion replaces the first one's file.
    const OutputName again = names.For("/other/../rec/ch01.264");
    EXPECT_EQ(again.path, "/other/../rec/ch01.mp4");
    EXPECT_FALSE(again.renamed);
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

INSTANTIATE_TEST_SUITE_P(
    Names, OutputFolderNameTest,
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
