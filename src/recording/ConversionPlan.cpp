/*
 * Works out a whole run in advance: PlanPath expands each given path into recordings, and
 * PlanOutputs then assigns output paths over the complete list. The two steps stay apart because
 * an output may collide with a recording that is named later. LeaveOut and PlanRecording go
 * through PlanOutputs too, so one set of rules decides every output. Paths are kept in two
 * spellings, one for opening files and one for showing to the user. A recording that must not be
 * converted stays in the list and carries a refusal.
 */
#include "recording/ConversionPlan.h"

#include <filesystem>
#include <system_error>

#include "recording/AbsolutePath.h"
#include "recording/OutputNames.h"
#include "recording/RecordingListing.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

// A folder's recording, named below the folder, the folder spelt either way.
std::string Below(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// Appends one entry to plan.paths and its recordings, in one unbroken run, to plan.recordings. The
// entry's count therefore tells which recordings belong to it, as long as the order is kept.
void PlanPath(const std::string& path, const std::string& shown, ConversionPlan& plan) {
    PlannedPath planned;
    planned.path = path;
    planned.shown = shown;
    std::error_code error;
    // This overload reports failure through error and returns false, so a missing path is planned
    // as a single file.
    planned.isFolder = !path.empty() && fs::is_directory(path, error);
    if (planned.isFolder) {
        const RecordingListing listing = ListRecordings(path);
        planned.failure = listing.failure;
        for (const ListedRecording& recording : listing.recordings) {
            plan.recordings.push_back({.path = Below(path, recording.name),
                                       .size = recording.size,
                                       .shownPath = Below(shown, recording.name),
                                       .listed = true});
            planned.recordings++;
            planned.bytes += recording.size;
        }
    } else {
        const uintmax_t size = path.empty() ? 0 : fs::file_size(path, error);
        // On failure file_size returns the largest uintmax_t, so error must be checked before the
        // value is used. An empty path skips the call and gets size 0.
        plan.recordings.push_back({.path = path, .size = error ? 0 : static_cast<uint64_t>(size), .shownPath = shown});
        planned.recordings = 1;
        planned.bytes = plan.recordings.back().size;
    }
    plan.paths.push_back(std::move(planned));
}

// The path the user would write for an MP4 file the plan put at `outputPath`: its name in the
// output folder as shown, or beside the recording as shown.
std::string ShownOutputPath(const PlannedRecording& recording, const std::string& outputPath,
                            const std::string& shownOutputFolder) {
    // For outputPath "/srv/out/a-2.mp4" and shown folder "out" the result is "out/a-2.mp4"; with
    // no shown folder and a recording shown as "in/a.rec" it is "in/a-2.mp4".
    const std::string name = fs::path(outputPath).filename().string();
    if (!shownOutputFolder.empty()) return Below(shownOutputFolder, name);
    return Below(fs::path(recording.shownPath).parent_path().string(), name);
}

}  // namespace

ConversionPlan PlanConversion(const std::vector<std::string>& paths, const std::string& outputFolder,
                              const std::string& startFolder) {
    // Gives the spelling used for opening files; the original spelling is passed along separately
    // for display.
    const auto opened = [&](const std::string& path) {
        return startFolder.empty() ? path : AbsoluteOrGiven(path, startFolder);
    };
    ConversionPlan plan;
    for (const std::string& path : paths) PlanPath(opened(path), path, plan);
    PlanOutputs(plan.recordings, opened(outputFolder), outputFolder);
    return plan;
}

void PlanOutputs(std::vector<PlannedRecording>& recordings, const std::string& outputFolder,
                 const std::optional<std::string>& shownOutputFolder) {
    std::vector<std::string> paths;
    paths.reserve(recordings.size());
    for (const PlannedRecording& recording : recordings) paths.push_back(recording.path);
    // Gets every recording path before the first name is asked for, so that an output landing on a
    // later recording is noticed too.
    OutputNames names(outputFolder, paths);
    for (PlannedRecording& recording : recordings) {
        const OutputName output = names.For(recording.path);
        recording.outputPath = output.path;
        recording.renamed = output.renamed;
        // Must come before ShownOutputPath, which takes the parent folder from shownPath when no
        // output folder is shown.
        if (recording.shownPath.empty()) recording.shownPath = recording.path;
        // No value means the output folder is shown as it is; an empty string that is present
        // means outputs are shown beside their recordings.
        recording.shownOutputPath = ShownOutputPath(recording, output.path, shownOutputFolder.value_or(outputFolder));
        if (!output.isRecording) continue;
        // The refusal is already certain here; this comparison only picks the wording.
        const bool itself = SameFile(IdentifyFile(recording.path), IdentifyFile(output.path));
        recording.refusal = Status(StatusCode::Refused, itself ? "its MP4 file would replace the recording itself"
                                                               : "its MP4 file would replace " + output.path +
                                                                     ", another recording of this run");
    }
}

void LeaveOut(std::vector<PlannedRecording>& recordings, const std::set<std::string>& leftOut,
              const std::string& outputFolder) {
    // The outputs already decided stay as they are, so the list must have been planned before this
    // call.
    if (leftOut.empty()) return;
    // Compares the exact path string, not shownPath, so another spelling of the same file does not
    // match.
    std::erase_if(recordings, [&](const PlannedRecording& recording) { return leftOut.contains(recording.path); });
    PlanOutputs(recordings, outputFolder);
}

// Planned as a list of one, under the same naming and refusal rules as a batch.
PlannedRecording PlanRecording(const std::string& path, uint64_t size, const std::string& outputFolder) {
    std::vector<PlannedRecording> alone = {{.path = path, .size = size}};
    PlanOutputs(alone, outputFolder);
    return alone.front();
}

}  // namespace vardel
