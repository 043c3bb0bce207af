// A run worked out before anything is converted: every recording it will read, in the order it
// will read them, each with the MP4 file it will write. Deciding all outputs together is what
// keeps a run from writing over a recording named later on, and two recordings from writing
// one MP4 file. A folder's recordings are the ones listed here: one added to it later is not
// part of the run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/Status.h"

namespace vardel {

// One PATH of the run: a folder, or a file (which counts as one recording, whether it exists
// or not: its conversion tells what is wrong with it).
struct PlannedPath {
    std::string path;
    bool isFolder = false;
    uint32_t recordings = 0;  // the next so many of the plan's recordings came from this PATH
    uint64_t bytes = 0;
    Status failure;  // why the folder could not be read (in full), as ListRecordings says; OK when it could
};

// Made with the path (and size) alone; PlanOutputs fills in the rest.
struct PlannedRecording {
    std::string path;
    uint64_t size = 0;  // 0 when the system cannot tell
    std::string outputPath = {};
    bool renamed = false;      // another recording of the run has the plain name
    // Not to be converted, and why (StatusCode::Refused): its MP4 file would replace a recording.
    // OK for a recording to convert.
    Status refusal = {};
    // Found in a folder rather than named by the user: only a regular file is taken, since a FIFO
    // among the recordings would wait for a writer that never comes, and a link to /dev/zero
    // would never end.
    bool listed = false;
};

struct ConversionPlan {
    std::vector<PlannedPath> paths;
    std::vector<PlannedRecording> recordings;  // run order: PATH by PATH, a folder in name order
};

// Lists the recordings of `paths` (folders are listed, not entered) and decides their outputs,
// in `outputFolder` unless it is empty. Paths are used as given: relative ones hold only as long
// as the working directory stays where it is.
[[nodiscard]] ConversionPlan PlanConversion(const std::vector<std::string>& paths, const std::string& outputFolder);

// Decides the output of each of `recordings` (path and size filled in), in order.
void PlanOutputs(std::vector<PlannedRecording>& recordings, const std::string& outputFolder);

// Takes the recordings whose paths are in `leftOut` out of the run, planned already, and decides
// the outputs of the others again: one left out holds no name back.
void LeaveOut(std::vector<PlannedRecording>& recordings, const std::set<std::string>& leftOut,
              const std::string& outputFolder);

// A run of one recording.
[[nodiscard]] PlannedRecording PlanRecording(const std::string& path, uint64_t size, const std::string& outputFolder);

}  // namespace vardel
