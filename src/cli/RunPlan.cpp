#include "cli/RunPlan.h"

#include <filesystem>
#include <system_error>

#include "cli/OwnStream.h"
#include "convert/ParallelBatch.h"
#include "plan/AacCopyTarget.h"
#include "plan/AbsolutePath.h"

namespace vardel {
namespace fs = std::filesystem;

RunPlan PlanRun(const CommandLine& line) {
    RunPlan plan;
    std::error_code error;
    const fs::path start = fs::current_path(error);
    if (!error) plan.startFolder = start.string();

    plan.settings.muxer.faststart = line.faststart;
    plan.settings.jobs = line.jobs == 0 ? DefaultJobCount() : line.jobs;
    // Against the start, without touching the file system: "." and ".." stay as given, so that
    // they mean to the system what they meant to the user (a ".." after a link included).
    plan.settings.muxer.aacCopyPath = AbsoluteOrGiven(line.aacCopyPath, plan.startFolder);
    plan.settings.outputFolder = AbsoluteOrGiven(line.outputFolder, plan.startFolder);
    if (!plan.settings.outputFolder.empty() && !fs::is_directory(plan.settings.outputFolder, error)) {
        plan.error = "the output folder '" + line.outputFolder + "' " +
                     (error ? "cannot be used: " + error.message() : "is not a folder");
        return plan;
    }
    ConversionPlan conversion = PlanConversion(line.paths, line.outputFolder, plan.startFolder);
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
