// Every build runs the fuzz targets over their seeds and over every input that once made one
// fail (tests/fixtures/fuzz/<target>/), so that a mended fault stays mended and the targets
// themselves keep working. A failing check ends the test with the target's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzTargets.h"
#include "support/AnnexB.h"

#ifndef VARDEL_FUZZ_FIXTURES
#error "VARDEL_FUZZ_FIXTURES must name the folder of the fuzz fixtures"
#endif

namespace vardel::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<Seed> Fixtures(const std::string& target) {
    std::vector<Seed> fixtures;
    const fs::path folder = fs::path(VARDEL_FUZZ_FIXTURES) / target;
    if (!fs::is_directory(folder)) return fixtures;
    for (const auto& entry : fs::directory_iterator(folder)) {
        fixtures.push_back({entry.path().filename().string(), testing::ReadFileBytes(entry.path().string())});
    }
    std::sort(fixtures.begin(), fixtures.end(), [](const Seed& a, const Seed& b) { return a.name < b.name; });
    return fixtures;
}

class FuzzTargetTest : public ::testing::TestWithParam<NamedTarget> {
protected:
    static void RunAll(const NamedTarget& target, const std::vector<Seed>& inputs) {
        for (const Seed& input : inputs) {
            // Printed first: a failing check ends the process before any assertion could say it.
            std::fprintf(stderr, "%s: %s (%zu bytes)\n", target.name, input.name.c_str(), input.bytes.size());
            EXPECT_EQ(target.run(input.bytes.data(), input.bytes.size()), 0) << input.name;
        }
    }
};

TEST_P(FuzzTargetTest, HoldsForEverySeed) {
    const std::vector<Seed> seeds = SeedsFor(GetParam().name);
    ASSERT_FALSE(seeds.empty());
    RunAll(GetParam(), seeds);
}

TEST_P(FuzzTargetTest, HoldsForEveryInputThatOnceFailed) { RunAll(GetParam(), Fixtures(GetParam().name)); }

TEST_P(FuzzTargetTest, HoldsForEmptyAndTinyInputs) {
    RunAll(GetParam(),
           {{"empty", {}}, {"one byte", {0}}, {"start code", {0, 0, 0, 1}}, {"ones", std::vector<uint8_t>(600, 0xFF)}});
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzTargetTest, ::testing::ValuesIn(Targets()), [](const auto& test) {
    std::string name = test.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace vardel::fuzz
