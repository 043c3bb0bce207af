// The causes a program tests for: the system's error numbers the program meets, each under the
// code it acts on, and a failure's message as the user has always read it.
#include "base/Status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace vardel {
namespace {

TEST(StatusTest, SystemErrorsFallUnderTheCodesTheProgramActsOn) {
    const struct {
        int errorNumber;
        StatusCode code;
    } cases[] = {
        {ENOSPC, StatusCode::NoSpace},
        {EDQUOT, StatusCode::NoSpace},
        {EACCES, StatusCode::NotAllowed},
        {EPERM, StatusCode::NotAllowed},
        {EROFS, StatusCode::NotAllowed},
        {EILSEQ, StatusCode::NameNotAllowed},
        {ENAMETOOLONG, StatusCode::TooLong},
        {EFBIG, StatusCode::TooLong},
        {ENOENT, StatusCode::NotFound},
        {ENOTDIR, StatusCode::NotFound},
        {EIO, StatusCode::Io},
        {ESTALE, StatusCode::Io},
        {EINVAL, StatusCode::Refused},
        {ECANCELED, StatusCode::Stopped},
        {EISDIR, StatusCode::Other},
        {EMFILE, StatusCode::Other},
    };
    for (const auto& c : cases) {
        const Status status = Status::FromErrno(c.errorNumber, "cannot write out.mp4");
        EXPECT_EQ(status.Code(), c.code) << c.errorNumber;
        EXPECT_FALSE(status.Ok());
        EXPECT_EQ(status.ErrorNumber(), c.errorNumber);
    }
}

TEST(StatusTest, TheMessageIsWhatFailedAndTheSystemsWords) {
    EXPECT_EQ(Status::FromErrno(ENOSPC, "cannot write out.mp4").Message(),
              "cannot write out.mp4: No space left on device");
    // No error number is no success: a failure told with errno 0 still fails.
    EXPECT_EQ(Status::FromErrno(0, "cannot write out.mp4").Code(), StatusCode::Other);
    EXPECT_TRUE(Status().Ok());
    EXPECT_EQ(Status().Message(), "");
}

// A part that says only the system's words leaves its caller to say what was being done, and the
// cause must survive that.
TEST(StatusTest, APrefixTellsWhatWasBeingDoneAndKeepsTheCause) {
    const Status opened = Status::FromMessage("Permission denied", EACCES).Prefixed("cannot open");
    EXPECT_EQ(opened.Message(), "cannot open: Permission denied");
    EXPECT_EQ(opened.Code(), StatusCode::NotAllowed);
    EXPECT_EQ(opened.ErrorNumber(), EACCES);
    EXPECT_TRUE(Status().Prefixed("cannot open").Ok());
    EXPECT_EQ(Status().Prefixed("cannot open").Message(), "");
}

// A full disk met first must still be told as a full disk after the steps that failed because
// of it (a stop, a refused write), and an OK step after a failure must not clear it.
TEST(StatusTest, UpdateKeepsTheFirstFailure) {
    const Status full = Status::FromErrno(ENOSPC, "cannot write out.mp4");
    const Status stopped(StatusCode::Stopped, "stopped before the end");
    const struct {
        const char* name;
        std::vector<Status> steps;
        StatusCode code;
        int errorNumber;
        std::string message;
    } cases[] = {
        {"nothing failed", {Status(), Status()}, StatusCode::Ok, 0, ""},
        {"one failure", {Status(), full, Status()}, StatusCode::NoSpace, ENOSPC, full.Message()},
        {"the first of two", {full, stopped}, StatusCode::NoSpace, ENOSPC, full.Message()},
        {"the other first", {stopped, full}, StatusCode::Stopped, 0, "stopped before the end"},
    };
    for (const auto& c : cases) {
        Status byCopy;
        Status byMove;
        for (const Status& step : c.steps) {
            byCopy.Update(step);
            Status moved = step;
            byMove.Update(std::move(moved));
        }
        for (const Status* kept : {&byCopy, &byMove}) {
            EXPECT_EQ(kept->Code(), c.code) << c.name;
            EXPECT_EQ(kept->ErrorNumber(), c.errorNumber) << c.name;
            EXPECT_EQ(kept->Message(), c.message) << c.name;
        }
    }
}

TEST(StatusTest, AResultHoldsItsValueOrWhyThereIsNone) {
    const Result<std::string> found = std::string("libavcodec");
    ASSERT_TRUE(found.Ok());
    EXPECT_EQ(found.Value(), "libavcodec");
    EXPECT_TRUE(found.Failure().Ok());

    const Result<std::string> missing = Status(StatusCode::NotFound, "cannot load the library");
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Failure().Code(), StatusCode::NotFound);
    EXPECT_EQ(missing.Failure().Message(), "cannot load the library");
}

}  // namespace
}  // namespace vardel
