#include "cli/InterruptStop.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>

#include "frontend/TerminationCleanup.h"

namespace vardel {
namespace {

struct Interrupts {
    std::stop_source stop;
    std::atomic<int> first{0};
};

// Never destroyed: the waiting thread may still hear a signal while the process exits.
Interrupts& Shared() {
    static Interrupts* const interrupts = new Interrupts;
    return *interrupts;
}

// SIGINT and SIGTERM, but one the process was started ignoring: a blocked signal is waited for
// even when it is ignored, and the one who ignored it did not mean it to stop the run.
sigset_t StoppingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM}) {
        if (!IgnoredFromTheStart(signal)) sigaddset(&signals, signal);
    }
    return signals;
}

void WaitForSignals(sigset_t signals) {
    Interrupts& interrupts = Shared();
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        int none = 0;
        if (interrupts.first.compare_exchange_strong(none, signal)) {
            interrupts.stop.request_stop();
            continue;
        }
        // Asked again: whoever asks will not wait for the run to end in order.
        DieOfSignal(signal);
    }
}

}  // namespace

InterruptStop::InterruptStop() {
    const sigset_t signals = StoppingSignals();
    if (sigismember(&signals, SIGINT) != 1 && sigismember(&signals, SIGTERM) != 1) return;  // none to wait for
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    Shared();
    try {
        std::thread(WaitForSignals, signals).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the signals end the run at once, removing its temporary files.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

std::stop_token InterruptStop::Token() const { return Shared().stop.get_token(); }

int InterruptStop::Signal() const { return Shared().first.load(); }

}  // namespace vardel
