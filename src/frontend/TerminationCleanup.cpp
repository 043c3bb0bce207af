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

// A signal that was ignored when the process started stays ignored: that is how nohup keeps a
// run alive when its terminal goes away, and how a shell keeps background jobs from its SIGINT.
void CatchUnlessIgnored(int signal) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallTerminationCleanup() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) CatchUnlessIgnored(signal);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vardel
