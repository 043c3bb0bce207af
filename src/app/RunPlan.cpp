/*
 * Turns the parsed command line into absolute paths, settings and size estimates. The start folder
 * is read first, since the other paths are resolved against it, and an unusable output folder ends
 * planning before any recording is looked at.
 */
#include "app/RunPlan.h"

#include <filesystem>
#include <system_error>

#include "recording/RecordingListing.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

// `path` against `base`, without touching the file system: "." and ".." stay as given, so
// that they mean to the system what they meant to the user (a ".." after a link included).
std::string Absolute(const std::string& path, const std::string& base) {
    // An empty path joined to "/work" would name the folder itself, so it stays empty. An absolute
    // path replaces the base: "/rec/a.264" stays as it is, "a.264" becomes "/work/a.264".
    if (path.empty() || base.empty()) return path;
    return (fs::path(base) / path).string();
}

PlannedPath PlanPath(const std::string& path) {
    PlannedPath planned;
    planned.path = path;
    std::error_code error;
    planned.isFolder = !path.empty() && fs::is_directory(path, error);
    if (planned.isFolder) {
        for (const ListedRecording& recording : ListRecordings(path).recordings) {
            planned.recordings++;
            planned.bytes += recording.size;
        }
    } else {
        planned.recordings = 1;
        const uintmax_t size = path.empty() ? 0 : fs::file_size(path, error);
        // On failure file_size returns the largest uintmax_t, which would ruin the totals; a
        // missing file counts as 0 bytes.
        planned.bytes = error ? 0 : size;
    }
    return planned;
}

}  // namespace

RunPlan PlanRun(const CommandLine& line) {
    RunPlan plan;
    std::error_code error;
    const fs::path start = fs::current_path(error);
    // If this fails the start folder stays empty, and Absolute returns paths as given.
    if (!error) plan.startFolder = start.string();

    plan.settings.muxer.faststart = line.faststart;
    plan.settings.muxer.aacCopyPath = Absolute(line.aacCopyPath, plan.startFolder);
    plan.settings.outputFolder = Absolute(line.outputFolder, plan.startFolder);
    if (!plan.settings.outputFolder.empty() &&
        !fs::is_directory(plan.settings.outputFolder, error)) {
        plan.error = "the output folder '" + line.outputFolder + "' " +
                     (error ? "cannot be used: " + error.message() : "is not a folder");
        return plan;
    }
    for (const std::string& path : line.paths) {
        plan.paths.push_back(PlanPath(Absolute(path, plan.startFolder)));
    }
    return plan;
}

}  // namespace vardel
