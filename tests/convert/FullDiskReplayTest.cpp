// A recording that ran out of space beside others is converted again alone, and the recordings
// after it give their space up for it, as one job would have had them; a pipe, which cannot be
// read again, keeps what it gets.
#include "convert/FullDiskReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "files/AtomicOutputFile.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
using testing::TempDir;

RecordingResult Failed(StatusCode code) {
    RecordingResult result;
    result.status = RecordingResult::Outcome::Failed;
    result.failure = Status(code, "cannot write: it failed");
    return result;
}

// A batch of `recordings`, each claimed, regular files unless named in `pipes`.
struct Batch {
    explicit Batch(size_t recordings, const std::vector<size_t>& pipes = {})
        : scheduler(recordings, recordings), settler(recordings), replay(recordings, scheduler, settler) {
        for (size_t i = 0; i < recordings; ++i) {
            EXPECT_TRUE(scheduler.ClaimNew());
            replay.Claimed(i, std::find(pipes.begin(), pipes.end(), i) == pipes.end());
        }
    }
    void Begin(size_t index) {
        scheduler.BeginConverting(index);
        replay.Begin(index);
    }
    // `index` ended with a complete MP4 file for `target`.
    void EndFinished(size_t index, const std::string& target) {
        files::AtomicOutputFile file;
        EXPECT_TRUE(file.Create(target));
        EXPECT_TRUE(file.Finish());
        EndedRecording ended;
        ended.output = FinishedMp4(std::move(file));
        settler.Ended(index, std::move(ended));
    }

    BatchScheduler scheduler;
    InOrderSettler settler;
    FullDiskReplay replay;
};

struct CrowdCase {
    const char* name;
    RecordingResult result;
    bool pipe;
    bool company;        // another conversion ran beside it
    bool laterFinished;  // a recording after it waits with its complete MP4 file
    bool crowdedOut;
};

TEST(FullDiskReplayTest, OnlyARereadableRecordingShortOfSpaceBesideOthersIsCrowdedOut) {
    const CrowdCase cases[] = {
        {"AloneOnAFullDisk", Failed(StatusCode::NoSpace), false, false, false, false},
        {"BesideAnother", Failed(StatusCode::NoSpace), false, true, false, true},
        {"BeforeAFinishedFile", Failed(StatusCode::NoSpace), false, false, true, true},
        {"APipeBesideAnother", Failed(StatusCode::NoSpace), true, true, true, false},
        {"AnotherFailure", Failed(StatusCode::Io), false, true, true, false},
        {"Converted", RecordingResult{}, false, true, true, false},
    };
    for (const CrowdCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Batch batch(3, c.pipe ? std::vector<size_t>{0} : std::vector<size_t>{});
        batch.Begin(0);
        if (c.company) batch.Begin(1);
        if (c.laterFinished) batch.EndFinished(2, dir / "c.mp4");
        batch.scheduler.EndConverting(0);
        EXPECT_EQ(batch.replay.CrowdedOut(0, c.result), c.crowdedOut);
    }
}

TEST(FullDiskReplayTest, TheRecordingsAfterItGiveTheirSpaceUpAndAreClaimedAgainAfterIt) {
    TempDir dir;
    // 0 is settled; 1 ran out of space; 2 and 3 are being written (3 from a pipe); 4 and 5 wait
    // with their complete files, 5 from a pipe.
    Batch batch(6, {3, 5});
    for (size_t i : {2, 3}) batch.Begin(i);
    std::stop_source& giveUp0 = batch.replay.GiveUp(0);
    batch.EndFinished(4, dir / "e.mp4");
    batch.EndFinished(5, dir / "f.mp4");

    batch.replay.GiveUpLaterOnes(1);

    EXPECT_FALSE(giveUp0.stop_requested()) << "one before it is never given up";
    EXPECT_TRUE(batch.replay.GiveUp(2).stop_requested());
    EXPECT_FALSE(batch.replay.GiveUp(3).stop_requested()) << "a pipe goes on";
    EXPECT_TRUE(batch.replay.TakeYielded(2));
    EXPECT_FALSE(batch.replay.TakeYielded(2)) << "asked once";
    EXPECT_FALSE(batch.replay.TakeYielded(3));
    EXPECT_FALSE(batch.settler.HoldsFinished(4));
    EXPECT_TRUE(batch.settler.HoldsFinished(5)) << "a pipe's file cannot be written again";
    // 2 is still being given up by its own job, which gives it back when its conversion ends.
    EXPECT_EQ(batch.scheduler.TakeGivenBack(), (std::vector<size_t>{4}));
}

}  // namespace
}  // namespace vardel
