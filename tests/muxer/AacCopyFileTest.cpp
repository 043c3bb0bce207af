// The ADTS copy's failures: kept with the system's cause, so that the warning a conversion gives
// for them says what the system said, and the first one is the one told.
#include "muxer/AacCopyFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/TestEnvironment.h"

namespace vardel {
namespace {

TEST(AacCopyFileTest, AFailureKeepsTheSystemsCause) {
    testing::TempDir dir;
    const uint8_t frame[16] = {0xFF, 0xF1};
    const struct {
        const char* name;
        std::string path;
        bool opens;
        StatusCode code;
        int errorNumber;
        std::string message;
    } cases[] = {
        // The bytes wait in the stream's buffer: the full disk shows when they are written out.
        {"a full disk", "/dev/full", true, StatusCode::NoSpace, ENOSPC,
         "cannot write the AAC copy /dev/full: No space left on device"},
        {"a folder that is not there", dir / "missing/copy.aac", false, StatusCode::NotFound, ENOENT,
         "cannot create the AAC copy " + (dir / "missing/copy.aac") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        AacCopyFile copy;
        EXPECT_EQ(copy.Open(c.path), c.opens) << c.name;
        EXPECT_EQ(copy.Append(frame, sizeof frame), c.opens) << c.name;
        EXPECT_FALSE(copy.Close()) << c.name;
        EXPECT_EQ(copy.Failure().Code(), c.code) << c.name;
        EXPECT_EQ(copy.Failure().ErrorNumber(), c.errorNumber) << c.name;
        EXPECT_EQ(copy.Failure().Message(), c.message) << c.name;
        // Closed again, it still tells the first failure; opened again, it starts afresh.
        EXPECT_FALSE(copy.Close()) << c.name;
        EXPECT_EQ(copy.Failure().Message(), c.message) << c.name;
        EXPECT_TRUE(copy.Open(dir / "copy.aac")) << c.name;
        EXPECT_TRUE(copy.Failure().Ok()) << c.name;
        EXPECT_TRUE(copy.Close()) << c.name;
    }
}

}  // namespace
}  // namespace vardel
