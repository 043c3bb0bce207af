#include "cli/RunPlan.h"

#include <filesystem>
#include <system_error>

#include "cli/OwnStream.h"
#include "recording/AacCopyTarget.h"
#include "recording/AbsolutePath.h"
#include "recording/ParallelBatch.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

// `path` against `base`, without touching the file system: "." and ".." stay as given, so
// that they mean to the system what they meant to the user (a ".." after a link included). A
// path whose absolute form the system could not open stays as given (see AbsolutePath).
std::string Absolute(const std::string& path, const std::string& base) {
    return AbsolutePath(path, base).value_or(path).string();
}

}  // namespace

RunPlan PlanRun(const CommandLine& line) {
    RunPlan plan;
    std::error_code error;
    const fs::path start = fs::current_path(error);
    if (!error) plan.startFolder = start.string();

    plan.settings.muxer.faststart = line.faststart;
    plan.settings.jobs = line.jobs == 0 ? DefaultJobCount() : line.jobs;
    plan.settings.muxer.aacCopyPath = Absolute(line.aacCopyPath, plan.startFolder);
    plan.settings.outputFolder = Absolute(line.outputFolder, plan.startFolder);
    if (!plan.settings.outputFolder.empty() &&
        !fs::is_directory(plan.settings.outputFolder, error)) {
        plan.error = "the output folder '" + line.outputFolder + "' " +
                     (error ? "cannot be used: " + error.message() : "is not a folder");
        return plan;
    }
    std::vector<std::string> paths;
    for (const std::string& path : line.paths) paths.push_back(Absolute(path, plan.startFolder));
    ConversionPlan conversion = PlanConversion(paths, plan.settings.outputFolder);
    plan.paths = std::move(conversion.paths);
    plan.recordings = std::move(conversion.recordings);

    if (!plan.settings.muxer.aacCopyPath.empty()) {
        // The stream first: what a log file or a terminal holds already is vardel's, not a copy's.
        const std::string stream = OwnStreamOf(plan.settings.muxer.aacCopyPath);
        if (!stream.empty()) {
            plan.error = "--aac-copy '" + line.aacCopyPath + "' is vardel's own " + stream +
                         ", where the sound would mix with vardel's lines";
            return plan;
        }
        const Status refusal = RefuseAacCopy(plan.settings.muxer.aacCopyPath, plan.recordings);
        if (!refusal.Ok()) plan.error = "--aac-copy '" + line.aacCopyPath + "' " + refusal.Message();
    }
    return plan;
}

}  // namespace vardel
