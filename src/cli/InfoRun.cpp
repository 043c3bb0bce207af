#include "cli/InfoRun.h"

#include <vector>

#include "cli/InfoJson.h"
#include "cli/InfoText.h"
#include "describe/RecordingSummary.h"
#include "frontend/ResultLine.h"
#include "frontend/TerminalText.h"
#include "plan/ConversionPlan.h"

namespace vardel {
namespace {

constexpr const char* kProgram = "vardel: ";

}  // namespace

int RunInfo(const CommandLine& line, const InfoOutput& output) {
    // Paths as the user gave them: nothing moves the working directory, and they read best so.
    const ConversionPlan plan = PlanConversion(line.paths, "");
    int status = 0;
    std::vector<RecordingSummary> summaries;
    SummarizeRecordings(plan.recordings, [&](const RecordingSummary& summary) {
        if (!summary.Readable()) {
            output.err(kProgram + LinePath(summary.path) + ": " + Printable(summary.failure.Message()));
        } else if (!line.json) {
            output.out(InfoBlock(summary));  // as soon as it is known: a folder may take a while
        }
        if (!summary.Convertible()) status = 1;
        if (line.json) summaries.push_back(summary);
    });
    for (const PlannedPath& path : plan.paths) {
        if (!path.failure.Ok()) {
            output.err(kProgram + LinePath(path.shown) + ": " + Printable(path.failure.Message()));
            status = 1;
        } else if (path.isFolder && path.recordings == 0) {
            output.err(kProgram + LinePath(path.shown) + ": no recordings (*.264) in this folder");
        }
    }
    if (line.json) output.out(InfoJsonDocument(summaries));
    return status;
}

}  // namespace vardel
