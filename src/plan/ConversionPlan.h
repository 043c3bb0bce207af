// A run worked out before anything is converted: every recording it will read, in the order it
// will read them, each with the MP4 file it will write. Deciding all outputs together is what
// keeps a run from writing over a recording named later on, and two recordings from writing
// one MP4 file. A folder's recordings are the ones listed here: one added to it later is not
// part of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Status.h"

namespace vardel {

// One PATH of the run: a folder, or a file (which counts as one recording, whether it exists
// or not: its conversion tells what is wrong with it).
struct PlannedPath {
    std::string path;   // absolute where it could be made so: what is opened and listed
    std::string shown;  // as the user gave it: what the lines say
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
    // The two paths as the user would spell them, for every line that names them: the PATH as
    // given, a folder's recording as the folder given and its name; its MP4 file in the output
    // folder as given, or beside the recording as shown. Empty until PlanOutputs: `path`.
    std::string shownPath = {};
    std::string shownOutputPath = {};
    bool renamed = false;  // another recording of the run has the plain name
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
// in `outputFolder` unless it is empty. Paths are made absolute against `startFolder` where the
// system can open them so (AbsoluteOrGiven), and shown as given; without a start folder they are
// used as given, and relative ones hold only as long as the working directory stays where it is.
[[nodiscard]] ConversionPlan PlanConversion(const std::vector<std::string>& paths, const std::string& outputFolder,
                                            const std::string& startFolder = "");

// Decides the output of each of `recordings` (path and size filled in, the shown path where it
// differs), in order, in `outputFolder` shown as `shownOutputFolder` (nothing: as it is).
void PlanOutputs(std::vector<PlannedRecording>& recordings, const std::string& outputFolder,
                 const std::optional<std::string>& shownOutputFolder = std::nullopt);

// Takes the recordings whose paths are in `leftOut` out of the run, planned already, and decides
// the outputs of the others again: one left out holds no name back.
void LeaveOut(std::vector<PlannedRecording>& recordings, const std::set<std::string>& leftOut,
              const std::string& outputFolder);

// A run of one recording.
[[nodiscard]] PlannedRecording PlanRecording(const std::string& path, uint64_t size, const std::string& outputFolder);

// What the dialog picked: nothing yet, one file, or a folder. The numbers are those the
// selection has always had; any other value selects nothing.
enum class SelectionMode : int32_t { None = -1, File = 1, Folder = 2 };

// The run of a selection. SelectionMode::File plans `singlePath` as given, SelectionMode::Folder
// every recording directly inside `folderPath` in name order, the folder made absolute first (so
// that every path of the run leads to the same file whatever the working directory does
// meanwhile) and listed where it is; an empty folder path lists the working directory, whose
// recordings keep their bare names. Any other mode plans no PATH at all. The recordings whose
// paths are in `leftOut` (the single path, or the folder's path joined to the name) are left
// out. No plan but why for a folder that cannot be entered (missing, not a folder, or not
// searchable): listing the working directory instead would offer recordings of another folder.
[[nodiscard]] Result<ConversionPlan> PlanSelection(SelectionMode mode, const std::string& singlePath,
                                                   const std::string& folderPath, const std::set<std::string>& leftOut,
                                                   const std::string& outputFolder);

}  // namespace vardel
