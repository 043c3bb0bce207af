/*
 * Checks how a recording's path becomes the path of its MP4: the file name's last extension gives
 * way to .mp4, and a name without one gains it. The paths are plain text here, and no test creates
 * a file for them.
 */
#include "plan/OutputPath.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

struct PathCase {
    const char* recording;
    const char* mp4;
};

class OutputPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathTest, NamesTheMp4BesideTheRecording) {
    EXPECT_EQ(OutputPathFor(GetParam().recording), GetParam().mp4);
}

// /rec/x.mp4 comes back unchanged, so the result can be the recording itself; OutputNames reports
// that case through isRecording.
INSTANTIATE_TEST_SUITE_P(Paths, OutputPathTest,
                         ::testing::Values(PathCase{"/rec/ch01.264", "/rec/ch01.mp4"},
                                           PathCase{"/rec/a.b.264", "/rec/a.b.mp4"},
                                           PathCase{"/rec/ch01", "/rec/ch01.mp4"},
                                           // A dot in a folder name never moves the output out of the folder.
                                           PathCase{"/rec.old/ch01", "/rec.old/ch01.mp4"},
                                           PathCase{"rec.old/ch01", "rec.old/ch01.mp4"},
                                           PathCase{"ch01.264", "ch01.mp4"}, PathCase{"./.c.264", "./.c.mp4"},
                                           PathCase{"/rec/x.mp4", "/rec/x.mp4"}));

}  // namespace
}  // namespace vardel
