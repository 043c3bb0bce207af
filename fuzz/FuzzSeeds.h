// Seed inputs of the fuzz targets, made from the test fixtures (small libx264 streams, recordings
// built from them, the AAC encoder stage's output), so that fuzzing starts from inputs that reach
// deep into each target rather than from nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardel::fuzz {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The seeds of the target of that name (see Targets()); none for an unknown name.
std::vector<Seed> SeedsFor(const std::string& target);

}  // namespace vardel::fuzz
