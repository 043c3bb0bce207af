#include "cli/ConsoleReport.h"

#include "base/Status.h"
#include "frontend/ProgressLine.h"
#include "frontend/Quantities.h"
#include "frontend/ResultLine.h"
#include "frontend/TerminalText.h"

namespace vardel {
namespace {

constexpr const char* kProgram = "vardel: ";
constexpr double kRedrawInterval = 0.25;  // seconds: smooth enough, and cheap on slow terminals
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

ConsoleReport::ConsoleReport(Console console, bool quiet, const RunPlan& plan)
    : m_console(std::move(console)), m_quiet(quiet), m_faststart(plan.settings.muxer.faststart), m_paths(plan.paths) {
    // A first guess, until the batch tells its own count.
    uint32_t recordings = 0;
    uint64_t bytes = 0;
    for (const PlannedPath& path : m_paths) {
        recordings += path.recordings;
        bytes += path.bytes;
    }
    m_progress.Planned(recordings, bytes);
    m_start = m_console.now();
}

ConversionCallbacks ConsoleReport::Callbacks() {
    ConversionCallbacks callbacks;
    callbacks.batchPlanned = [this](uint32_t recordings, uint64_t bytes) { OnPlanned(recordings, bytes); };
    callbacks.recordingStarted = [this](uint32_t index, const std::string& path, uint64_t size) {
        OnStarted(index, path, size);
    };
    callbacks.bytesDone = [this](uint32_t index, uint64_t bytesDone) { OnBytesDone(index, bytesDone); };
    callbacks.recordingFinished = [this](const RecordingResult& result) { OnFinished(result); };
    return callbacks;
}

void ConsoleReport::OnPlanned(uint32_t recordings, uint64_t bytes) {
    // The batch's own count of what it found replaces the first guess.
    m_progress.Planned(recordings, bytes);
    EndPathsUpTo(0);
    DrawBar();
}

void ConsoleReport::OnStarted(uint32_t index, const std::string& path, uint64_t size) {
    m_progress.Started(index, path, size);
    DrawBar();
}

void ConsoleReport::OnBytesDone(uint32_t index, uint64_t bytesDone) {
    m_progress.BytesDone(index, bytesDone);
    DrawBar();
}

void ConsoleReport::OnFinished(const RecordingResult& result) {
    // Results come in run order: this is the recording after the last one told.
    m_progress.Finished();
    const bool converted = result.status == RecordingResult::Outcome::Converted;
    if (result.status == RecordingResult::Outcome::Stopped) {
        m_stopped++;
    } else {
        (converted ? m_totals.converted : m_totals.failed)++;
    }
    m_totals.bytesRead += result.bytesRead;
    // The paths as the user gave them: the plan's shown forms, against no base.
    std::vector<std::string> lines = DescribeResult(result);
    // Moving the index writes the whole MP4 again beside the first copy: what a full disk under
    // --faststart failed for is more room than the MP4 itself.
    if (m_faststart && result.failure.Code() == StatusCode::NoSpace && !lines.empty()) {
        lines.front() += "; --faststart needs room for a second copy of the MP4 while it moves the index to the front";
    }
    // The first line says what was written; it is news only when it says why nothing was.
    for (size_t i = 0; i < lines.size(); ++i) WriteLine(lines[i], !converted || i > 0);
    EndPathsUpTo(m_totals.converted + m_totals.failed + m_stopped);
    DrawBar();
}

void ConsoleReport::EndPathsUpTo(uint64_t recordingsTold) {
    while (m_pathsEnded < m_paths.size() &&
           m_recordingsOfEndedPaths + m_paths[m_pathsEnded].recordings <= recordingsTold) {
        const PlannedPath& path = m_paths[m_pathsEnded++];
        m_recordingsOfEndedPaths += path.recordings;
        const std::string shown = LinePath(path.shown.empty() ? path.path : path.shown);
        if (!path.failure.Ok()) {
            m_pathErrors++;
            WriteLine(shown + ": " + path.failure.Message(), true);
        } else if (path.recordings == 0) {
            WriteLine(shown + ": no recordings (*.264) in this folder", false);
        }
    }
}

void ConsoleReport::Finish(const std::optional<Interruption>& interruption) {
    EndPathsUpTo(UINT64_MAX);
    if (interruption) TellInterruption(*interruption);
    m_totals.seconds = m_console.now() - m_start;
    WriteLine(FormatSummary(m_totals), false);
}

// The lines of the recordings it gave up say so one by one; this says what that means for their
// MP4 files, and what was never started. A signal after the last recording ended left nothing
// undone, and needs no line.
void ConsoleReport::TellInterruption(const Interruption& interruption) {
    std::string undone;
    if (m_stopped == 1) {
        undone = "1 recording stopped before its MP4 file was written (any earlier one stays as it was)";
    } else if (m_stopped > 1) {
        undone = std::to_string(m_stopped) +
                 " recordings stopped before their MP4 files were written (any earlier ones stay as they were)";
    }
    if (interruption.notStarted > 0) {
        if (!undone.empty()) undone += ", ";
        undone += FormatCount(interruption.notStarted, "recording", "recordings") + " not started";
    }
    if (!undone.empty()) WriteLine(interruption.word + ": " + undone, true);
}

// Every line passes here, whatever it quotes (paths inside errors of the core included).
void ConsoleReport::WriteLine(const std::string& text, bool problem) {
    if (m_quiet && !problem) return;
    ClearBar();
    m_console.write(kProgram + Printable(text) + "\n");
}

void ConsoleReport::DrawBar() {
    // Once a recording was stopped the run is ending: what is left to tell comes at once, and a
    // bar drawn between its lines would count the stopped recordings as done.
    if (!m_console.terminal || m_quiet || m_stopped > 0) return;
    const double now = m_console.now();
    if (now - m_lastDraw < kRedrawInterval) return;
    ProgressState state = m_progress.State();
    state.elapsedSeconds = now - m_start;
    // Appended, not "\r" + a temporary: GCC 12 at -O3 takes that for an overlapping copy
    // (-Wrestrict), which it is not.
    m_console.write(std::string("\r").append(FormatProgressLine(state, m_console.columns())).append("\033[K"));
    m_lastDraw = now;
    m_barShown = true;
}

void ConsoleReport::ClearBar() {
    if (!m_barShown) return;
    m_console.write(kClearLine);
    m_barShown = false;
}

}  // namespace vardel
