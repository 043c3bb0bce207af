// make-fuzz-seeds DIR: writes the seeds of every fuzz target to DIR/<target>/<seed>.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzTargets.h"
#include "support/AnnexB.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-fuzz-seeds DIR\n", stderr);
        return 2;
    }
    try {
        for (const vardel::fuzz::NamedTarget& target : vardel::fuzz::Targets()) {
            const std::filesystem::path folder = std::filesystem::path(argv[1]) / target.name;
            // Makes DIR itself too when it is missing; a folder already there is no error, so the
            // program can run again over the same DIR.
            std::filesystem::create_directories(folder);
            for (const vardel::fuzz::Seed& seed : vardel::fuzz::SeedsFor(target.name)) {
                vardel::testing::WriteFileBytes((folder / seed.name).string(), seed.bytes);
            }
        }
    } catch (const std::exception& e) {
        // The first exception ends the whole run: seeds written before it stay, and 1 tells this
        // from the 2 of a wrong call.
        std::fprintf(stderr, "make-fuzz-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
