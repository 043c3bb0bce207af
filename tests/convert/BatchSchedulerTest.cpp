// Which recording of a batch goes next: new ones in run order within the window ahead of the
// first unsettled one, those given back before any new one, and one waiting to run alone before
// everything after it.
#include "convert/BatchScheduler.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vardel {
namespace {

// Claims new recordings while the scheduler lets a job claim; the indexes claimed.
std::vector<size_t> ClaimWhileAllowed(BatchScheduler& scheduler, size_t firstUnsettled) {
    std::vector<size_t> claimed;
    while (scheduler.MayClaim(firstUnsettled)) {
        const std::optional<size_t> index = scheduler.ClaimNew();
        if (!index) break;
        claimed.push_back(*index);
    }
    return claimed;
}

TEST(BatchSchedulerTest, NewRecordingsGoInRunOrderWithinTheWindowAheadOfTheFirstUnsettled) {
    constexpr size_t kJobs = 2;
    BatchScheduler scheduler(50, kJobs);

    const std::vector<size_t> first = ClaimWhileAllowed(scheduler, 0);
    ASSERT_EQ(first.size(), kJobs + kMostWaitingAhead);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], i);
    EXPECT_FALSE(scheduler.MayClaim(0)) << "the files held open stay bounded";

    // Three settled: three more may be claimed, from where the run stopped.
    EXPECT_EQ(ClaimWhileAllowed(scheduler, 3), (std::vector<size_t>{34, 35, 36}));
    // With every recording claimed a job is answered, and told that none is left.
    EXPECT_EQ(ClaimWhileAllowed(scheduler, 37).size(), 13u);
    EXPECT_TRUE(scheduler.MayClaim(37));
    EXPECT_FALSE(scheduler.ClaimNew());
    EXPECT_EQ(scheduler.Claimed(), 50u);
}

TEST(BatchSchedulerTest, RecordingsGivenBackGoFirstInRunOrder) {
    BatchScheduler fresh(10, 1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fresh.ClaimNew());
    fresh.GiveBack(2);
    fresh.GiveBack(1);

    EXPECT_TRUE(fresh.MayClaim(0));
    EXPECT_EQ(fresh.ClaimGivenBack(), 1u);
    EXPECT_EQ(fresh.ClaimGivenBack(), 2u);
    EXPECT_FALSE(fresh.ClaimGivenBack());
    EXPECT_EQ(fresh.ClaimNew(), 3u) << "a recording given back is not claimed anew";

    fresh.GiveBack(0);
    fresh.GiveBack(2);
    EXPECT_EQ(fresh.TakeGivenBack(), (std::vector<size_t>{0, 2}));
    EXPECT_FALSE(fresh.ClaimGivenBack()) << "taken: none is left to claim again";
}

TEST(BatchSchedulerTest, OneWaitingToRunAloneHoldsBackEverythingAfterIt) {
    BatchScheduler scheduler(8, 4);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(scheduler.ClaimNew());
    scheduler.BeginConverting(1);
    scheduler.BeginConverting(5);
    scheduler.WaitAlone(3);

    EXPECT_FALSE(scheduler.MayClaim(0)) << "no new recording starts beside it";
    EXPECT_FALSE(scheduler.MayRunAlone(3)) << "others are still being converted";
    scheduler.EndConverting(1);
    scheduler.EndConverting(5);
    EXPECT_TRUE(scheduler.MayRunAlone(3));

    // One given back after it waits for it; one before it goes first, as one job would have had it.
    scheduler.GiveBack(5);
    EXPECT_TRUE(scheduler.MayRunAlone(3));
    EXPECT_FALSE(scheduler.MayClaim(0));
    scheduler.GiveBack(2);
    EXPECT_FALSE(scheduler.MayRunAlone(3));
    EXPECT_TRUE(scheduler.MayClaim(0));
    EXPECT_EQ(scheduler.ClaimGivenBack(), 2u);
    EXPECT_FALSE(scheduler.ClaimGivenBack()) << "5 comes after the one waiting alone";

    // Two waiting alone run in run order.
    scheduler.WaitAlone(0);
    EXPECT_FALSE(scheduler.MayRunAlone(3));
    EXPECT_TRUE(scheduler.MayRunAlone(0));
    scheduler.EndWaitingAlone(0);
    scheduler.EndWaitingAlone(3);
    EXPECT_EQ(scheduler.ClaimGivenBack(), 5u);
}

TEST(BatchSchedulerTest, CompanyCountsConversionsThatRanAtTheSameTimeUntilTheRecordingIsClaimedAgain) {
    BatchScheduler scheduler(4, 2);
    scheduler.BeginConverting(0);
    EXPECT_FALSE(scheduler.HadCompany(0));
    scheduler.BeginConverting(1);
    scheduler.EndConverting(1);
    EXPECT_TRUE(scheduler.HadCompany(0)) << "even after the other one ended";
    EXPECT_TRUE(scheduler.HadCompany(1));
    scheduler.BeginConverting(2);
    EXPECT_TRUE(scheduler.HadCompany(2));
    EXPECT_FALSE(scheduler.HadCompany(3));

    scheduler.EndConverting(0);
    scheduler.EndConverting(2);
    scheduler.GiveBack(1);
    EXPECT_FALSE(scheduler.HadCompany(1));
    scheduler.BeginAlone(0);
    EXPECT_FALSE(scheduler.HadCompany(0));
    EXPECT_EQ(scheduler.Converting(), (std::vector<size_t>{0}));
}

}  // namespace
}  // namespace vardel
