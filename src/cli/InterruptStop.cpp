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

sigset_t StoppingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void WaitForSignals() {
    const sigset_t signals = StoppingSignals();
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
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    Shared();
    try {
        std::thread(WaitForSignals).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the signals end the run at once, removing its temporary files.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

std::stop_token InterruptStop::Token() const { return Shared().stop.get_token(); }

int InterruptStop::Signal() const { return Shared().first.load(); }

}  // namespace vardel
