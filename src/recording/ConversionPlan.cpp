#include "recording/ConversionPlan.h"

#include <filesystem>
#include <system_error>

#include "recording/OutputNames.h"
#include "recording/RecordingListing.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

void PlanPath(const std::string& path, ConversionPlan& plan) {
    PlannedPath planned;
    planned.path = path;
    std::error_code error;
    planned.isFolder = !path.empty() && fs::is_directory(path, error);
    if (planned.isFolder) {
        const RecordingListing listing = ListRecordings(path);
        planned.failure = listing.failure;
        for (const ListedRecording& recording : listing.recordings) {
            plan.recordings.push_back(
                {.path = (fs::path(path) / recording.name).string(), .size = recording.size, .listed = true});
            planned.recordings++;
            planned.bytes += recording.size;
        }
    } else {
        const uintmax_t size = path.empty() ? 0 : fs::file_size(path, error);
        plan.recordings.push_back({.path = path, .size = error ? 0 : static_cast<uint64_t>(size)});
        planned.recordings = 1;
        planned.bytes = plan.recordings.back().size;
    }
    plan.paths.push_back(std::move(planned));
}

}  // namespace

ConversionPlan PlanConversion(const std::vector<std::string>& paths, const std::string& outputFolder) {
    ConversionPlan plan;
    for (const std::string& path : paths) PlanPath(path, plan);
    PlanOutputs(plan.recordings, outputFolder);
    return plan;
}

void PlanOutputs(std::vector<PlannedRecording>& recordings, const std::string& outputFolder) {
    std::vector<std::string> paths;
    paths.reserve(recordings.size());
    for (const PlannedRecording& recording : recordings) paths.push_back(recording.path);
    OutputNames names(outputFolder, paths);
    for (PlannedRecording& recording : recordings) {
        const OutputName output = names.For(recording.path);
        recording.outputPath = output.path;
        recording.renamed = output.renamed;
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

}  // namespace vardel
