#include "frontend/TerminationCleanup.h"

#include <csignal>

#include "mp4/TemporaryFileRegistry.h"

namespace vardel {
namespace {

// Remove the files, then die of the signal as usual, so that the caller sees how the run ended.
void OnTerminatingSignal(int signal) {
    mp4::TemporaryFileRegistry::RemoveAllFromSignalHandler();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void InstallTerminationCleanup() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, OnTerminatingSignal);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vardel
