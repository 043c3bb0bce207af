// When two paths name one file, checked against what the file system says: spellings of one
// folder entry, links to one file, and files that only look alike.
#include "plan/FileIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;

struct IdentityCase {
    const char* name;
    const char* a;  // relative to a folder holding real/rec.264, link -> real, sym -> real/rec.264,
    const char* b;  // hard (a hard link of real/rec.264), other.264 and the empty folder sub
    bool same;
};

class FileIdentityTest : public ::testing::TestWithParam<IdentityCase> {
protected:
    void SetUp() override {
        fs::create_directories(dir.Path() / "real");
        fs::create_directories(dir.Path() / "sub");
        testing::WriteFileBytes(dir / "real/rec.264", {1});
        testing::WriteFileBytes(dir / "other.264", {1});
        fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "link");
        fs::create_symlink(dir.Path() / "real/rec.264", dir.Path() / "sym");
        fs::create_hard_link(dir.Path() / "real/rec.264", dir.Path() / "hard");
    }

    testing::TempDir dir;
};

TEST_P(FileIdentityTest, TellsWhetherTwoPathsNameOneFile) {
    const FileIdentity a = IdentifyFile(dir / GetParam().a);
    const FileIdentity b = IdentifyFile(dir / GetParam().b);
    EXPECT_EQ(SameFile(a, b), GetParam().same);
    EXPECT_EQ(SameFile(b, a), GetParam().same);

    FileMap<int> map;
    map.Insert(a, 1);
    EXPECT_EQ(map.Find(b) != nullptr, GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileIdentityTest,
    ::testing::Values(IdentityCase{"Itself", "real/rec.264", "real/rec.264", true},
                      IdentityCase{"DotAndDotDot", "real/rec.264", "sub/.././real/./rec.264", true},
                      IdentityCase{"ThroughALinkedFolder", "real/rec.264", "link/rec.264", true},
                      IdentityCase{"ALinkedFolderToAFileNotThereYet", "real/rec.mp4", "link/rec.mp4", true},
                      IdentityCase{"ASymbolicLink", "real/rec.264", "sym", true},
                      IdentityCase{"AHardLink", "real/rec.264", "hard", true},
                      IdentityCase{"AnotherFileOfTheSameContent", "real/rec.264", "other.264", false},
                      IdentityCase{"TheSameNameElsewhere", "real/rec.mp4", "sub/rec.mp4", false},
                      IdentityCase{"TwoFilesNotThereYet", "sub/a.mp4", "sub/b.mp4", false},
                      // The test folder's file system tells case apart (a vfat one is in the e2e tests).
                      IdentityCase{"TwoCasesOfOneNameWhereCaseCounts", "sub/CAM.mp4", "sub/cam.mp4", false}),
    [](const ::testing::TestParamInfo<IdentityCase>& p) { return std::string(p.param.name); });

TEST(FileIdentity, ARelativePathIsTakenInTheWorkingDirectory) {
    testing::TempDir dir;
    const fs::path start = fs::current_path();
    fs::current_path(dir.Path());
    const FileIdentity relative = IdentifyFile("x.mp4");
    fs::current_path(start);
    EXPECT_TRUE(SameFile(relative, IdentifyFile(dir / "x.mp4")));
}

}  // namespace
}  // namespace vardel
