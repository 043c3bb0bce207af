// The CPUs a process may use: its cgroup's CPU quota read from a cgroup tree laid out as the
// kernel lays it out (a fixture folder in place of /sys/fs/cgroup), and its affinity mask set on
// a thread of the test as taskset would set it.
#include "base/UsableCpus.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;

// A cgroup tree: cpu.max of each cgroup named (relative to the root) holds the text given.
void WriteCgroups(const fs::path& root, const std::map<std::string, std::string>& cpuMax) {
    for (const auto& [cgroup, text] : cpuMax) {
        fs::create_directories(root / cgroup);
        std::ofstream(root / cgroup / "cpu.max") << text;
    }
}

struct QuotaCase {
    const char* name;
    std::string ownCgroup;  // /proc/self/cgroup
    std::map<std::string, std::string> cpuMax;
    std::optional<unsigned> quota;
};

class CgroupQuotaTest : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupQuotaTest, IsTheSmallestOnTheWayUpRoundedUp) {
    const testing::TempDir root;
    WriteCgroups(root.Path(), GetParam().cpuMax);
    EXPECT_EQ(CgroupCpuQuota(root.Path(), GetParam().ownCgroup), GetParam().quota);
}

const std::string kSlice = "0::/system.slice/backup.service\n";

INSTANTIATE_TEST_SUITE_P(
    Trees, CgroupQuotaTest,
    ::testing::Values(
        QuotaCase{"NoQuota", kSlice, {{"system.slice/backup.service", "max 100000\n"}}, std::nullopt},
        QuotaCase{"TwoCpus", kSlice, {{"system.slice/backup.service", "200000 100000\n"}}, 2u},
        QuotaCase{"APartOfACpuIsOne", kSlice, {{"system.slice/backup.service", "50000 100000\n"}}, 1u},
        QuotaCase{"ACpuAndAHalfIsTwo", kSlice, {{"system.slice/backup.service", "150000 100000\n"}}, 2u},
        QuotaCase{"TheParentsIsSmaller",
                  kSlice,
                  {{"system.slice", "300000 100000\n"}, {"system.slice/backup.service", "max 100000\n"}},
                  3u},
        QuotaCase{"TheOwnIsSmaller",
                  kSlice,
                  {{"system.slice", "800000 100000\n"}, {"system.slice/backup.service", "250000 50000\n"}},
                  5u},
        // The CPU controller is not enabled there: no cpu.max at all.
        QuotaCase{"NoCpuMax", kSlice, {}, std::nullopt},
        // In a container the cgroup namespace makes the process's own cgroup the root folder.
        QuotaCase{"ContainerRoot", "0::/\n", {{"", "400000 100000\n"}}, 4u},
        QuotaCase{"TheSystemsRoot", "0::/\n", {}, std::nullopt},
        QuotaCase{"BesideVersionOneHierarchies",
                  "12:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n0::/docker/abc\n",
                  {{"docker/abc", "400000 100000\n"}},
                  4u},
        QuotaCase{"OnlyVersionOne", "4:cpu,cpuacct:/docker/abc\n", {{"docker/abc", "400000 100000\n"}}, std::nullopt},
        QuotaCase{"Unreadable", kSlice, {{"system.slice/backup.service", "lots 100000\n"}}, std::nullopt},
        QuotaCase{"NoPeriod", kSlice, {{"system.slice/backup.service", "100000 0\n"}}, std::nullopt}),
    [](const ::testing::TestParamInfo<QuotaCase>& p) { return std::string(p.param.name); });

// The first `count` CPUs of the calling thread's mask, or fewer when it has fewer.
std::vector<int> FirstCpus(size_t count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < count; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// On a thread of its own, so that the test's other threads keep their CPUs.
TEST(UsableCpusTest, CountsTheAffinityMaskAndTakesTheSmallerOfItAndTheQuota) {
    const std::vector<int> two = FirstCpus(2);
    if (two.size() < 2) GTEST_SKIP() << "fewer than two CPUs here";
    const testing::TempDir root;
    WriteCgroups(root.Path(), {{"wide", "800000 100000"}, {"narrow", "100000 100000"}});
    const auto ownCgroup = [&](const std::string& cgroup) {
        const fs::path file = root.Path() / (cgroup + ".cgroup");
        std::ofstream(file) << "0::/" << cgroup << "\n";
        return file;
    };
    std::optional<unsigned> affinity;
    unsigned underWideQuota = 0;
    unsigned underNarrowQuota = 0;
    unsigned withoutCgroup = 0;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : two) CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        affinity = AffinityCpus();
        underWideQuota = UsableCpus(root.Path(), ownCgroup("wide"));
        underNarrowQuota = UsableCpus(root.Path(), ownCgroup("narrow"));
        withoutCgroup = UsableCpus(root.Path(), root.Path() / "no-such-file");
    }).join();

    EXPECT_EQ(affinity, 2u);
    EXPECT_EQ(underWideQuota, 2u);
    EXPECT_EQ(underNarrowQuota, 1u);
    EXPECT_EQ(withoutCgroup, 2u);
}

}  // namespace
}  // namespace vardel
