#include "plan/ConversionPlan.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "plan/AbsolutePath.h"
#include "plan/OutputNames.h"
#include "plan/RecordingListing.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

// A folder's recording, named below the folder, the folder spelt either way.
std::string Below(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// The recordings directly inside the folder `path` (empty: the working directory, its recordings
// by their bare names), shown below `shown`.
void PlanFolder(const std::string& path, const std::string& shown, ConversionPlan& plan) {
    PlannedPath planned;
    planned.path = path;
    planned.shown = shown;
    planned.isFolder = true;
    const RecordingListing listing = ListRecordings(path.empty() ? "." : path);
    planned.failure = listing.failure;
    for (const ListedRecording& recording : listing.recordings) {
        plan.recordings.push_back({.path = Below(path, recording.name),
                                   .size = recording.size,
                                   .shownPath = Below(shown, recording.name),
                                   .listed = true});
        planned.recordings++;
        planned.bytes += recording.size;
    }
    plan.paths.push_back(std::move(planned));
}

// The file `path` as one recording, whether it exists or not.
void PlanFile(const std::string& path, const std::string& shown, ConversionPlan& plan) {
    std::error_code error;
    const uintmax_t size = path.empty() ? 0 : fs::file_size(path, error);
    plan.recordings.push_back({.path = path, .size = error ? 0 : static_cast<uint64_t>(size), .shownPath = shown});
    PlannedPath planned;
    planned.path = path;
    planned.shown = shown;
    planned.recordings = 1;
    planned.bytes = plan.recordings.back().size;
    plan.paths.push_back(std::move(planned));
}

void PlanPath(const std::string& path, const std::string& shown, ConversionPlan& plan) {
    std::error_code error;
    if (!path.empty() && fs::is_directory(path, error)) return PlanFolder(path, shown, plan);
    PlanFile(path, shown, plan);
}

// Why `folder` is no folder to take recordings from: missing, not a folder, or not searchable
// (its entries could be listed but none of them opened). OK when it is one.
Status CheckFolder(const std::string& folder) {
    constexpr const char* kWhat = "cannot enter the folder";
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error) return Status::FromErrno(error.value(), kWhat);
    if (!fs::is_directory(status)) return Status::FromErrno(ENOTDIR, kWhat);
    if (::access(folder.c_str(), X_OK) != 0) {
        const int errorNumber = errno;  // before the message is put together
        return Status::FromErrno(errorNumber, kWhat);
    }
    return {};
}

// The path the user would write for an MP4 file the plan put at `outputPath`: its name in the
// output folder as shown, or beside the recording as shown.
std::string ShownOutputPath(const PlannedRecording& recording, const std::string& outputPath,
                            const std::string& shownOutputFolder) {
    const std::string name = fs::path(outputPath).filename().string();
    if (!shownOutputFolder.empty()) return Below(shownOutputFolder, name);
    return Below(fs::path(recording.shownPath).parent_path().string(), name);
}

}  // namespace

ConversionPlan PlanConversion(const std::vector<std::string>& paths, const std::string& outputFolder,
                              const std::string& startFolder) {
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
    OutputNames names(outputFolder, paths);
    for (PlannedRecording& recording : recordings) {
        const OutputName output = names.For(recording.path);
        recording.outputPath = output.path;
        recording.renamed = output.renamed;
        if (recording.shownPath.empty()) recording.shownPath = recording.path;
        recording.shownOutputPath = ShownOutputPath(recording, output.path, shownOutputFolder.value_or(outputFolder));
        if (!output.isRecording) continue;
        const bool itself = SameFile(IdentifyFile(recording.path), IdentifyFile(output.path));
        recording.refusal = Status(StatusCode::Refused, itself ? "its MP4 file would replace the recording itself"
                                                               : "its MP4 file would replace " + output.path +
                                                                     ", another recording of this run");
    }
}

void LeaveOut(std::vector<PlannedRecording>& recordings, const std::set<std::string>& leftOut,
              const std::string& outputFolder) {
    if (leftOut.empty()) return;
    std::erase_if(recordings, [&](const PlannedRecording& recording) { return leftOut.contains(recording.path); });
    PlanOutputs(recordings, outputFolder);
}

PlannedRecording PlanRecording(const std::string& path, uint64_t size, const std::string& outputFolder) {
    std::vector<PlannedRecording> alone = {{.path = path, .size = size}};
    PlanOutputs(alone, outputFolder);
    return alone.front();
}

Result<ConversionPlan> PlanSelection(SelectionMode mode, const std::string& singlePath, const std::string& folderPath,
                                     const std::set<std::string>& leftOut, const std::string& outputFolder) {
    ConversionPlan plan;
    if (mode == SelectionMode::File) {
        PlanFile(singlePath, singlePath, plan);
    } else if (mode == SelectionMode::Folder) {
        // Listed where it is: moving the process's working directory into it would pull it from
        // under every other thread (the dialog's, the encoders', the other jobs').
        std::string folder = folderPath;
        if (!folder.empty()) {
            if (const auto absolute = AbsolutePath(folder)) folder = absolute->string();
            Status failure = CheckFolder(folder);
            if (!failure.Ok()) return failure;
        }
        PlanFolder(folder, folder, plan);
    }
    // Left out before the outputs are decided, so that they are decided once, for the rest.
    std::erase_if(plan.recordings, [&](const PlannedRecording& recording) { return leftOut.contains(recording.path); });
    PlanOutputs(plan.recordings, outputFolder);
    return plan;
}

}  // namespace vardel
