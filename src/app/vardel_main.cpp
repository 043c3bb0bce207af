// vardel: converts the recordings named on the command line into MP4 files.
#include <csignal>
#include <cstdio>
#include <string>

#include "app/CommandLine.h"
#include "app/ResultLine.h"
#include "mp4/Diagnostics.h"
#include "mp4/TemporaryFileRegistry.h"
#include "recording/CRecordingConverter.h"

#ifndef VARDEL_VERSION
#define VARDEL_VERSION "0.0.0"
#endif

namespace {

// An interrupted run must not leave half-written files behind: remove them, then die of the
// signal as usual so that the caller sees how the run ended.
void OnTerminatingSignal(int signal) {
    vardel::mp4::TemporaryFileRegistry::RemoveAllFromSignalHandler();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallSignalHandlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, OnTerminatingSignal);
    // Past a file-size limit a write fails like on a full disk, and is reported as such, instead
    // of the process dying of the signal.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = "vardel";
    const vardel::CommandLine line = vardel::ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), line.error.c_str(),
                     vardel::UsageText(program).c_str());
        return 2;
    }
    if (line.showHelp) {
        std::fputs(vardel::UsageText(program).c_str(), stdout);
        return 0;
    }
    if (line.showVersion) {
        std::printf("vardel %s\n", VARDEL_VERSION);
        return 0;
    }
    InstallSignalHandlers();

    bool allConverted = true;
    vardel::ConversionCallbacks callbacks;
    callbacks.recordingFinished = [&](const vardel::RecordingResult& result) {
        const bool converted = result.status == vardel::RecordingResult::Status::Converted;
        allConverted = allConverted && converted;
        const std::vector<std::string> lines = vardel::DescribeResult(result);
        for (size_t i = 0; i < lines.size(); ++i) {
            const bool problem = !converted || i > 0;
            if (line.quiet && !problem) continue;
            std::fprintf(stderr, "%s: %s\n", program.c_str(), lines[i].c_str());
        }
    };
    vardel::CRecordingConverter converter({}, callbacks);
    for (const std::string& path : line.paths) converter.ConvertRecording(path);

    if (vardel::DiagnosticLineOpen()) std::fputs("\n", stdout);
    std::fputs("Complete the task\n", stdout);
    std::fflush(stdout);
    return allConverted ? 0 : 1;
}
