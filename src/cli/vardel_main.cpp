// vardel: converts the recordings and folders named on the command line into MP4 files.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "cli/CommandLine.h"
#include "cli/ConsoleReport.h"
#include "cli/InfoRun.h"
#include "cli/InterruptStop.h"
#include "cli/RunPlan.h"
#include "cli/TerminalKind.h"
#include "convert/CRecordingConverter.h"
#include "frontend/AllocatorSettings.h"
#include "frontend/TerminalText.h"
#include "frontend/TerminationCleanup.h"

namespace {

constexpr const char* kProgram = "vardel";

size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

vardel::Console StandardError() {
    vardel::Console console;
    console.write = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    console.now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    console.columns = TerminalColumns;
    console.terminal = vardel::RedrawsInPlace(isatty(STDERR_FILENO) == 1, std::getenv("TERM"));
    return console;
}

// --info writes its description on standard output and its problems on standard error.
int Describe(const vardel::CommandLine& line) {
    const vardel::InfoOutput output{
        .out = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); },
        .err = [](const std::string& problem) { std::fputs((problem + "\n").c_str(), stderr); },
    };
    const int status = vardel::RunInfo(line, output);
    // A description that did not reach its file (a full disk) must not pass for one that did.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write the description: %s\n", kProgram, std::strerror(errno));
        return 1;
    }
    return status;
}

// Every usage error ends the run here, in one form (the user's own words in it made printable).
int UsageError(const std::string& problem) {
    std::fputs(vardel::UsageErrorText(kProgram, vardel::Printable(problem)).c_str(), stderr);
    return vardel::kUsageErrorStatus;
}

}  // namespace

int main(int argc, char** argv) {
    vardel::SetUpAllocatorForManyRecordings();
    const vardel::CommandLine line = vardel::ParseCommandLine(argc, argv);
    if (!line.error.empty()) return UsageError(line.error);
    if (line.showHelp) {
        std::fputs(vardel::UsageText(kProgram).c_str(), stdout);
        return 0;
    }
    if (line.showVersion) {
        std::printf("%s %s\n", kProgram, VARDEL_VERSION);
        return 0;
    }
    if (line.info) return Describe(line);
    // Every recording and every output is known before the first conversion: nothing the run
    // writes may be a file it reads.
    const vardel::RunPlan plan = vardel::PlanRun(line);
    if (!plan.error.empty()) return UsageError(plan.error);
    vardel::InstallTerminationCleanup();
    // Ctrl-C and kill stop the run instead of ending it at once, so that it can still tell what
    // came of every recording. A closed terminal (SIGHUP) leaves nobody to tell, and a pipe
    // whose reader has gone (SIGPIPE) nothing to write to: those end it at once.
    const vardel::InterruptStop interrupts;

    vardel::ConsoleReport report(StandardError(), line.quiet, plan);
    vardel::ConversionCallbacks callbacks = report.Callbacks();
    // The muxer's diagnostics go to standard output, where users and scripts know them. Some end
    // no line: the closing line must then start one of its own.
    bool diagnosticLineOpen = false;
    callbacks.diagnostic = [&diagnosticLineOpen](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        if (!text.empty()) diagnosticLineOpen = text.back() != '\n';
    };
    // The whole run as one batch, so that the audio codec word carries over between PATHs and
    // the jobs never wait for a PATH's last recording before starting on the next PATH's.
    vardel::CRecordingConverter converter(plan.settings, std::move(callbacks));
    const vardel::SelectionSummary summary =
        converter.ConvertPlan({.paths = plan.paths, .recordings = plan.recordings}, interrupts.Token());
    const int stoppedBy = interrupts.Signal();
    std::optional<vardel::Interruption> interruption;
    if (stoppedBy != 0) {
        interruption = vardel::Interruption{stoppedBy == SIGINT ? "interrupted" : "terminated", summary.notReached};
    }
    report.Finish(interruption);

    // No closing words on standard output ("Complete the task" is the dialog's notice): the
    // summary on standard error says how the run went, and a quiet run where all went well
    // prints nothing at all (under cron, no mail).
    if (diagnosticLineOpen) std::fputs("\n", stdout);
    std::fflush(stdout);
    // Ended by the signal, as it would have been without the stop: a shell's loop ends with it.
    if (stoppedBy != 0) vardel::DieOfSignal(stoppedBy);
    return report.AllConverted() ? 0 : 1;
}
