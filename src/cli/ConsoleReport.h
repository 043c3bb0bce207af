// Speaks for a run on standard error: a progress bar redrawn in place (only on a terminal, at
// most a few times a second), one line per recording as its turn comes, the PATHs' own problems
// after their recordings, what a stop left undone, and a summary at the close. Listens to the
// converter through its callbacks, which tell of the run as one batch (several recordings may be
// read at once); the terminal is reached through `Console`, so that the report can be watched
// with a fake clock and screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/RunPlan.h"
#include "convert/ConversionReport.h"
#include "frontend/BatchProgress.h"
#include "frontend/SummaryLine.h"

namespace vardel {

struct Console {
    std::function<void(const std::string& text)> write;  // to standard error, as it is
    std::function<double()> now;                         // seconds on a steady clock
    std::function<size_t()> columns;                     // the terminal's width
    bool terminal = false;  // a terminal that redraws in place (not a dumb one): draw the bar
};

// How a run that a signal stopped ended.
struct Interruption {
    std::string word;         // "interrupted", "terminated"
    uint32_t notStarted = 0;  // recordings the stop came before
};

class ConsoleReport {
public:
    ConsoleReport(Console console, bool quiet, const RunPlan& plan);

    ConversionCallbacks Callbacks();

    // Tells what is left to tell of the PATHs, and of a stop what it left undone (the recordings
    // it gave up, with no MP4 file written, and those it came before), takes the bar away and
    // writes the summary.
    void Finish(const std::optional<Interruption>& interruption = std::nullopt);

    // Every recording converted, and every folder read.
    bool AllConverted() const { return m_totals.failed == 0 && m_stopped == 0 && m_pathErrors == 0; }

private:
    void OnPlanned(uint32_t recordings, uint64_t bytes);
    void OnStarted(uint32_t index, const std::string& path, uint64_t size);
    void OnBytesDone(uint32_t index, uint64_t bytesDone);
    void OnFinished(const RecordingResult& result);

    // Says what was wrong with each PATH whose recordings have all been told (a folder that
    // could not be read, or held no recordings), in the order of the PATHs.
    void EndPathsUpTo(uint64_t recordingsTold);
    void TellInterruption(const Interruption& interruption);
    void WriteLine(const std::string& text, bool problem);
    void DrawBar();  // unless it was drawn a moment ago
    void ClearBar();

    Console m_console;
    bool m_quiet;
    bool m_faststart;
    std::vector<PlannedPath> m_paths;
    size_t m_pathsEnded = 0;
    uint64_t m_recordingsOfEndedPaths = 0;
    BatchProgress m_progress;  // the bar's figures

    RunTotals m_totals;  // the recordings a stop gave up count neither converted nor failed
    uint32_t m_stopped = 0;
    uint32_t m_pathErrors = 0;
    double m_start = 0;
    double m_lastDraw = -1e9;
    bool m_barShown = false;
};

}  // namespace vardel
