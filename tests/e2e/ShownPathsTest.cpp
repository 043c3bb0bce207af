// The paths vardel's lines name, through the built vardel started in different working folders:
// each as the user typed it, absolute or relative, a folder's recordings below the folder as
// typed, the MP4 files in the output folder as typed or beside their recordings, in the lines
// of recordings converted, failed and warned about, and of folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/AnnexB.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {
namespace fs = std::filesystem;

struct ShownCase {
    const char* name;
    std::string workingFolder;       // "DIR" is the test folder (see WithDir)
    std::vector<std::string> args;   // "DIR" and "@DIR" as WithDir has them
    std::vector<std::string> lines;  // standard error before the summary, the same
};

// `text` with "DIR" replaced by `dir`, and "@DIR" by `dir` without its leading "/" (the test
// folder as typed in the root folder).
std::string WithDir(std::string text, const std::string& dir) {
    const auto replace = [&](const std::string& token, const std::string& by) {
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size())) {
            text.replace(at, token.size(), by);
        }
    };
    replace("@DIR", dir.substr(1));
    replace("DIR", dir);
    return text;
}

class ShownPathsTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownPathsTest, AreTheOnesTyped) {
    const TempDir dir;
    const std::string root = dir.Path().string();
    for (const char* folder : {"rec", "twin", "out", "empty", "other"}) fs::create_directories(dir.Path() / folder);
    WriteRecording(dir / "rec/a.264", 3);
    WriteRecording(dir / "twin/a.264", 2);
    WriteFileBytes(dir / "rec/bad.264", {'n', 'o', 'n', 'e'});
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) args.push_back(WithDir(arg, root));

    const CommandResult r = Vardel(args, WithDir(GetParam().workingFolder, root));

    std::vector<std::string> lines;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty()) << r.err;
    lines.pop_back();  // the summary
    std::vector<std::string> expected;
    for (const std::string& line : GetParam().lines) expected.push_back("vardel: " + WithDir(line, root));
    EXPECT_EQ(lines, expected);
}

const std::string kConverted = ": 3 video frames, 1.0 s of audio";
const std::string kNotARecording = ": no video or audio records: not a recording?";

INSTANTIATE_TEST_SUITE_P(
    Runs, ShownPathsTest,
    ::testing::Values(
        ShownCase{"AbsoluteFromTheRoot", "/", {"DIR/rec/a.264"}, {"DIR/rec/a.264 -> DIR/rec/a.mp4" + kConverted}},
        ShownCase{"AbsoluteFromTheParent",
                  "DIR",
                  {"DIR/rec/a.264", "DIR/rec/bad.264", "DIR/rec/missing.264"},
                  {"DIR/rec/a.264 -> DIR/rec/a.mp4" + kConverted, "DIR/rec/bad.264" + kNotARecording,
                   "DIR/rec/missing.264: cannot open: No such file or directory"}},
        ShownCase{"AbsoluteFolderFromTheRoot",
                  "/",
                  {"DIR/rec", "DIR/empty"},
                  {"DIR/rec/a.264 -> DIR/rec/a.mp4" + kConverted, "DIR/rec/bad.264" + kNotARecording,
                   "DIR/empty: no recordings (*.264) in this folder"}},
        ShownCase{"AbsoluteFolderFromItself",
                  "DIR/rec",
                  {"DIR/rec/"},
                  {"DIR/rec/a.264 -> DIR/rec/a.mp4" + kConverted, "DIR/rec/bad.264" + kNotARecording}},
        // Relative ones stay relative, as typed.
        ShownCase{"RelativeFromTheParent", "DIR", {"rec/a.264"}, {"rec/a.264 -> rec/a.mp4" + kConverted}},
        ShownCase{"RelativeFolderWithASlash",
                  "DIR",
                  {"rec/"},
                  {"rec/a.264 -> rec/a.mp4" + kConverted, "rec/bad.264" + kNotARecording}},
        ShownCase{"RelativeFromASideFolder",
                  "DIR/other",
                  {"../rec", "./../empty"},
                  {"../rec/a.264 -> ../rec/a.mp4" + kConverted, "../rec/bad.264" + kNotARecording,
                   "./../empty: no recordings (*.264) in this folder"}},
        ShownCase{"RelativeFromTheRoot",
                  "/",
                  {"@DIR/rec"},
                  {"@DIR/rec/a.264 -> @DIR/rec/a.mp4" + kConverted, "@DIR/rec/bad.264" + kNotARecording}},
        // The output folder as typed, whichever way the recordings were.
        ShownCase{"AbsoluteOutputFolder",
                  "/",
                  {"-o", "DIR/out", "DIR/rec/a.264"},
                  {"DIR/rec/a.264 -> DIR/out/a.mp4" + kConverted}},
        ShownCase{"RelativeOutputFolder",
                  "DIR",
                  {"--output-dir=out/", "DIR/rec/a.264"},
                  {"DIR/rec/a.264 -> out/a.mp4" + kConverted}},
        ShownCase{"WarningOfARenamedMp4",
                  "DIR",
                  {"-o", "DIR/out", "rec/a.264", "DIR/twin/a.264"},
                  {"rec/a.264 -> DIR/out/a.mp4" + kConverted,
                   "DIR/twin/a.264 -> DIR/out/a-2.mp4: 2 video frames, 1.0 s of audio",
                   "DIR/twin/a.264: warning: another recording of this run has the same name; this one was written "
                   "under a name of its own"}},
        ShownCase{"AnEmptyPath",
                  "DIR",
                  {"", "rec/a.264"},
                  {"'': cannot open: the path is empty, and names no file", "rec/a.264 -> rec/a.mp4" + kConverted}}),
    [](const ::testing::TestParamInfo<ShownCase>& p) { return std::string(p.param.name); });

// --info names what it could not read as typed too.
TEST(ShownPathsInfo, AreTheOnesTyped) {
    const TempDir dir;
    fs::create_directories(dir.Path() / "empty");
    const CommandResult r = Vardel({"--info", "", dir / "missing.264", dir / "empty"}, "/");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err,
              "vardel: '': cannot open: the path is empty, and names no file\n"
              "vardel: " +
                  (dir / "missing.264") +
                  ": cannot open: No such file or directory\n"
                  "vardel: " +
                  (dir / "empty") + ": no recordings (*.264) in this folder\n");
}

}  // namespace
}  // namespace vardel::testing
