/*
 * Reports a run on the console as lines of text with a progress bar redrawn in place below them.
 * The callbacks keep the byte and recording counters that DrawBar adds up; BeginPath sets which
 * planned path they belong to, EndPath tells of its error or emptiness, and Finish writes the
 * summary. Text goes through WriteLine, which wipes the bar first so that the two never share a
 * row.
 */
#include "app/ConsoleReport.h"

#include <algorithm>

#include "app/ProgressLine.h"
#include "app/ResultLine.h"
#include "app/TerminalText.h"

namespace vardel {
namespace {

constexpr const char* kProgram = "vardel: ";
constexpr double kRedrawInterval = 0.25;  // seconds: smooth enough, and cheap on slow terminals
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

// The paths are copied from the plan, because OnPlanned overwrites their counts.
ConsoleReport::ConsoleReport(Console console, bool quiet, const RunPlan& plan)
    : m_console(std::move(console)), m_quiet(quiet), m_baseFolder(plan.startFolder), m_paths(plan.paths) {
    m_start = m_console.now();
}

// The callbacks hold `this`, so the report must stay in place for as long as they may be called.
ConversionCallbacks ConsoleReport::Callbacks() {
    ConversionCallbacks callbacks;
    callbacks.batchPlanned = [this](uint32_t recordings, uint64_t bytes) { OnPlanned(recordings, bytes); };
    callbacks.recordingStarted = [this](const std::string&, uint64_t size) { OnStarted(size); };
    callbacks.bytesDone = [this](uint64_t bytesDone) { OnBytesDone(bytesDone); };
    callbacks.recordingFinished = [this](const RecordingResult& result) { OnFinished(result); };
    return callbacks;
}

void ConsoleReport::BeginPath(size_t index) {
    m_current = index;
    DrawBar();
}

void ConsoleReport::OnPlanned(uint32_t recordings, uint64_t bytes) {
    if (m_current >= m_paths.size()) return;
    // What the batch itself found replaces the estimate made before the run, so the bar's totals
    // follow it.
    m_paths[m_current].recordings = recordings;
    m_paths[m_current].bytes = bytes;
}

void ConsoleReport::OnStarted(uint64_t size) {
    m_currentSize = size;
    m_currentDone = 0;
    DrawBar();
}

void ConsoleReport::OnBytesDone(uint64_t bytesDone) {
    m_currentDone = bytesDone;
    DrawBar();
}

void ConsoleReport::OnFinished(const RecordingResult& result) {
    const bool converted = result.status == RecordingResult::Status::Converted;
    (converted ? m_totals.converted : m_totals.failed)++;
    m_totals.bytesRead += result.bytesRead;
    // A 100-byte recording that fails after 40 bytes still adds 100 here, which lets the bar reach
    // its total; the summary's bytesRead gets only the 40.
    m_bytesOfFinished += std::max(m_currentSize, result.bytesRead);
    // Without this reset DrawBar would count the recording twice, once as finished and once as
    // current.
    m_currentSize = m_currentDone = 0;
    const std::vector<std::string> lines = DescribeResult(result, m_baseFolder);
    // The first line says what was written; it is news only when it says why nothing was.
    for (size_t i = 0; i < lines.size(); ++i) WriteLine(lines[i], !converted || i > 0);
    DrawBar();
}

void ConsoleReport::EndPath() {
    if (m_current >= m_paths.size()) return;
    const PlannedPath& path = m_paths[m_current];
    const std::string shown = ShownPath(path.path, m_baseFolder);
    if (!path.error.empty()) {
        m_pathErrors++;
        WriteLine(shown + ": " + path.error, true);
    } else if (path.recordings == 0) {
        WriteLine(shown + ": no recordings (*.264) in this folder", false);
    }
}

void ConsoleReport::Finish() {
    m_totals.seconds = m_console.now() - m_start;
    WriteLine(FormatSummary(m_totals), false);
}

// Every line passes here, whatever it quotes (paths inside errors of the core included).
void ConsoleReport::WriteLine(const std::string& text, bool problem) {
    if (m_quiet && !problem) return;
    ClearBar();
    m_console.write(kProgram + Printable(text) + "\n");
}

void ConsoleReport::DrawBar() {
    if (!m_console.terminal || m_quiet) return;
    const double now = m_console.now();
    // ClearBar leaves m_lastDraw alone, so a bar wiped by a line returns only with the first call
    // after the interval has passed.
    if (now - m_lastDraw < kRedrawInterval) return;
    ProgressState state;
    for (const PlannedPath& path : m_paths) {
        state.recordingsTotal += path.recordings;
        state.bytesTotal += path.bytes;
    }
    state.recordingsDone = m_totals.converted + m_totals.failed;
    state.bytesDone = m_bytesOfFinished + m_currentDone;
    state.elapsedSeconds = now - m_start;
    // The trailing escape erases what a longer bar left to the right.
    m_console.write("\r" + FormatProgressLine(state, m_console.columns()) + "\033[K");
    m_lastDraw = now;
    m_barShown = true;
}

void ConsoleReport::ClearBar() {
    // Where no bar was drawn, as in quiet mode or off a terminal, no escape sequence is written.
    if (!m_barShown) return;
    m_console.write(kClearLine);
    m_barShown = false;
}

}  // namespace vardel
