#include "frontend/TerminationCleanup.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>

#include "files/TemporaryFileRegistry.h"

namespace vardel {
namespace {

void OnTerminatingSignal(int signal) { DieOfSignal(signal); }

}  // namespace

void InstallTerminationCleanup() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        if (!IgnoredFromTheStart(signal)) std::signal(signal, OnTerminatingSignal);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

bool IgnoredFromTheStart(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void DieOfSignal(int signal) {
    files::TemporaryFileRegistry::RemoveAllFromSignalHandler();
    std::signal(signal, SIG_DFL);
    // The signal may be blocked here (a thread that waits for it, or a handler running for it):
    // it must reach this thread now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);  // not reached: the default action of each signal given ends the process
}

}  // namespace vardel
