// What a run will do, worked out before anything is converted. Every path is made absolute
// first, because a folder batch moves the working directory and a relative path given after it
// would otherwise lead somewhere else. The sizes found give the progress bar its totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "recording/CRecordingConverter.h"

namespace vardel {

struct PlannedPath {
    std::string path;  // absolute (empty stays empty: nothing can be opened under it)
    bool isFolder = false;
    uint32_t recordings = 0;  // a file counts as one recording, whether it exists or not
    uint64_t bytes = 0;
};

struct RunPlan {
    std::string startFolder;  // the working directory when the run began
    std::vector<PlannedPath> paths;
    ConversionSettings settings;
    std::string error;  // the output folder cannot be used; nothing should be converted
};

RunPlan PlanRun(const CommandLine& line);

}  // namespace vardel
