// Which files may take the ADTS copy of a run, against real files: nothing of the run, nothing
// named like a recording, and of existing files only those with nothing to lose.
#include "plan/AacCopyTarget.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;

struct CopyTargetCase {
    const char* name;
    std::function<std::string(const testing::TempDir&)> target;  // makes the file, gives its path
    std::string refusal;
};

class AacCopyTargetTest : public ::testing::TestWithParam<CopyTargetCase> {};

TEST_P(AacCopyTargetTest, RefusesWhatCouldBeLost) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "cam", {0xFF, 0xF1});  // a recording of the run, bytes aside
    std::vector<PlannedRecording> recordings = {{.path = dir / "cam"}};
    PlanOutputs(recordings, "");

    const Status refused = RefuseAacCopy(GetParam().target(dir), recordings);
    EXPECT_EQ(refused.Message(), GetParam().refusal);
    EXPECT_EQ(refused.Code(), GetParam().refusal.empty() ? StatusCode::Ok : StatusCode::Refused);
}

std::string Written(const testing::TempDir& dir, const std::vector<uint8_t>& bytes) {
    testing::WriteFileBytes(dir / "copy.aac", bytes);
    return dir / "copy.aac";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AacCopyTargetTest,
    ::testing::Values(
        CopyTargetCase{"ANewFile", [](const testing::TempDir& d) { return d / "copy.aac"; }, ""},
        CopyTargetCase{"AnEmptyFile", [](const testing::TempDir& d) { return Written(d, {}); }, ""},
        CopyTargetCase{"AnEarlierCopy",
                       [](const testing::TempDir& d) {
                           return Written(d, {0xFF, 0xF1, 0x6C});
                       },
                       ""},
        CopyTargetCase{"OneByteOfASyncWord", [](const testing::TempDir& d) { return Written(d, {0xFF}); },
                       "holds something other than an ADTS stream (an existing copy must be empty or ADTS)"},
        CopyTargetCase{"AlmostASyncWord",
                       [](const testing::TempDir& d) {
                           return Written(d, {0xFF, 0xE1, 0});
                       },
                       "holds something other than an ADTS stream (an existing copy must be empty or ADTS)"},
        CopyTargetCase{"TheRecording", [](const testing::TempDir& d) { return d / "cam"; },
                       "is a recording of this run"},
        CopyTargetCase{"ItsMp4", [](const testing::TempDir& d) { return d / "./cam.mp4"; },
                       "is an MP4 file this run writes"},
        CopyTargetCase{"NamedLikeARecordingNotThereYet", [](const testing::TempDir& d) { return d / "new.264"; },
                       "is named like a recording (*.264), never like an audio copy"},
        // Nothing is stored in these; a pipe may be a process reading the copy as it is made.
        CopyTargetCase{"TheNullDevice", [](const testing::TempDir&) { return std::string("/dev/null"); }, ""},
        CopyTargetCase{"APipe",
                       [](const testing::TempDir& d) {
                           mkfifo((d / "pipe").c_str(), 0600);
                           return d / "pipe";
                       },
                       ""},
        CopyTargetCase{"AFolder", [](const testing::TempDir& d) { return d.Path().string(); }, "is a folder"}),
    [](const ::testing::TestParamInfo<CopyTargetCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardel
