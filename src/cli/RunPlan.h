// What a run will do, worked out before anything is converted: every recording it will read,
// in order, with the MP4 file each will write, and the settings for the converter. Every path
// is made absolute first, so that it means what it meant where vardel was started; one whose
// absolute form would be too long to open stays as given, which means the same, as vardel never
// moves its working directory. The sizes found give the progress bar its totals.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "convert/ConversionSettings.h"
#include "plan/ConversionPlan.h"

namespace vardel {

struct RunPlan {
    std::string startFolder;         // the working directory when the run began
    std::vector<PlannedPath> paths;  // absolute where they can be (empty stays empty: nothing can be opened under it)
    std::vector<PlannedRecording> recordings;  // PATH by PATH, in the order given
    ConversionSettings settings;
    // A usage error (the output folder cannot be used, the audio copy would destroy a file):
    // nothing should be converted.
    std::string error;
};

[[nodiscard]] RunPlan PlanRun(const CommandLine& line);

}  // namespace vardel
