// What the recordings of a batch ended with waits for those before them: results and MP4 files
// leave in run order, one thread at a time, and a file given up leaves its target as it was.
#include "convert/InOrderSettler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/AtomicOutputFile.h"
#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::Tree;

// A complete MP4 file for `target`, waiting under its temporary name.
FinishedMp4 Finished(const std::string& target) {
    // The order matters: Finish() completes the file under its temporary name, and the move then
    // passes it to the FinishedMp4, which decides later whether it reaches the target or is given
    // up.
    files::AtomicOutputFile file;
    EXPECT_TRUE(file.Create(target));
    EXPECT_TRUE(file.Write("mp4", 3));
    EXPECT_TRUE(file.Finish());
    return FinishedMp4(std::move(file));
}

// Without an output the recording ends with no file to place, which SettleNow counts as placed.
EndedRecording Ended(const std::string& input, FinishedMp4 output = {}) {
    EndedRecording ended;
    ended.result.inputPath = input;
    ended.diagnostics = "told by " + input;
    ended.output = std::move(output);
    return ended;
}

// Settles what the settler lets settle now, putting each file in place; the indexes settled.
std::vector<size_t> SettleNow(InOrderSettler& settler) {
    std::vector<size_t> settled;
    size_t index = 0;
    FinishedMp4 output;
    while (settler.TakeTurn(index, output)) {
        // PutInPlace() is asked only of an output that holds a file. It comes before Settled(),
        // which needs to know whether it worked and, if not, why.
        const bool placed = !output.Holds() || output.PutInPlace();
        // Gives the turn back. Until this call TakeTurn() refuses the next recording, so leaving
        // it out would end the loop after one.
        settler.Settled(index, placed, output.Failure());
        settled.push_back(index);
    }
    return settled;
}

TEST(InOrderSettlerTest, RecordingsThatEndEarlyWaitForThoseBeforeThem) {
    TempDir dir;
    InOrderSettler settler(3);
    // Ended in reverse order, and both with complete files, so that only the missing recording 0
    // holds them back.
    settler.Ended(2, Ended("c", Finished(dir / "c.mp4")));
    settler.Ended(1, Ended("b", Finished(dir / "b.mp4")));
    EXPECT_TRUE(SettleNow(settler).empty());
    EXPECT_EQ(settler.FirstUnsettled(), 0u);
    EXPECT_TRUE(settler.HoldsFinished(2));
    EXPECT_FALSE(fs::exists(dir / "b.mp4")) << "not in place before the recording before it";

    // Closes the gap: one call to SettleNow() now gets all three turns, 0 first and then the two
    // that were waiting.
    settler.Ended(0, Ended("a"));
    EXPECT_EQ(SettleNow(settler), (std::vector<size_t>{0, 1, 2}));
    // One past the last index, 3 for three recordings, means that everything is settled.
    EXPECT_EQ(settler.FirstUnsettled(), 3u);
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"b.mp4", "c.mp4"}));
    EXPECT_EQ(settler.Outcome(1).result.inputPath, "b");
    EXPECT_EQ(settler.Outcome(1).diagnostics, "told by b");
    // Drops the text kept for a recording once it has been settled and read.
    settler.Forget(1);
    EXPECT_TRUE(settler.Outcome(1).diagnostics.empty());
}

TEST(InOrderSettlerTest, OneThreadSettlesAtATime) {
    InOrderSettler settler(2);
    settler.Ended(0, Ended("a"));
    settler.Ended(1, Ended("b"));
    size_t index = 0;
    FinishedMp4 output;
    ASSERT_TRUE(settler.TakeTurn(index, output));
    EXPECT_EQ(index, 0u);
    size_t other = 0;
    // Recording 1 has ended and could settle, but the turn for 0 is still open, so a second caller
    // gets nothing and need not wait.
    EXPECT_FALSE(settler.TakeTurn(other, output)) << "the thread at it comes to the next one too";
    settler.Settled(index, true, {});
    ASSERT_TRUE(settler.TakeTurn(index, output));
    EXPECT_EQ(index, 1u);
}

TEST(InOrderSettlerTest, AFileThatCannotBePutInPlaceFailsItsRecording) {
    InOrderSettler settler(1);
    settler.Ended(0, Ended("a"));
    size_t index = 0;
    FinishedMp4 output;
    ASSERT_TRUE(settler.TakeTurn(index, output));
    // The outcome was a success until here; the failed placing alone turns it into a failure and
    // supplies the reason.
    settler.Settled(index, false, Status(StatusCode::NoSpace, "cannot write a.mp4: No space left on device"));
    EXPECT_EQ(settler.Outcome(0).result.status, RecordingResult::Outcome::Failed);
    EXPECT_EQ(settler.Outcome(0).result.failure.Code(), StatusCode::NoSpace);
}

TEST(InOrderSettlerTest, AWithdrawnFileLeavesTheEarlierMp4AndNoTemporary) {
    TempDir dir;
    testing::WriteFileBytes(dir / "b.mp4", {'o', 'l', 'd'});
    InOrderSettler settler(2);
    // Recording 0 has not ended, so this file waits and can still be withdrawn.
    settler.Ended(1, Ended("b", Finished(dir / "b.mp4")));
    ASSERT_TRUE(settler.HoldsFinished(1));

    settler.Withdraw(1);
    EXPECT_FALSE(settler.HoldsFinished(1));
    EXPECT_TRUE(settler.Outcome(1).result.inputPath.empty()) << "it is to end again";
    // The tree holds only the earlier file, so withdrawing removed the temporary one without
    // touching the target.
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"b.mp4"}));
    EXPECT_EQ(testing::ReadFileBytes(dir / "b.mp4"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // Ended again, it settles in its turn as any other.
    settler.Ended(0, Ended("a"));
    settler.Ended(1, Ended("b", Finished(dir / "b.mp4")));
    EXPECT_EQ(SettleNow(settler), (std::vector<size_t>{0, 1}));
    // Only now, placed in its turn, does the new content replace the old.
    EXPECT_EQ(testing::ReadFileBytes(dir / "b.mp4"), (std::vector<uint8_t>{'m', 'p', '4'}));
}

}  // namespace
}  // namespace vardel
