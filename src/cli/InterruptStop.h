// Ctrl-C and kill (SIGINT, SIGTERM) during a run stop it as the dialog's Stop does: every
// recording being converted is given up (nothing half-written, an earlier MP4 file kept), no other
// starts, and the run still tells what came of each recording that ended before the process dies
// of the signal. A second signal does not wait for that. The signals are taken by a thread of
// their own, so that no handler runs in the middle of the conversion's locks and allocations.
#pragma once

#include <signal.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace vardel {

class InterruptStop {
public:
    // Blocks SIGINT and SIGTERM in the calling thread, and with it in every thread started from
    // it afterwards, and starts the thread that waits for them. Once in a process, before any
    // other thread starts. Signals the process was started ignoring are left as they are.
    InterruptStop();
    // Ends the waiting; the signals stay blocked, for the process is about to end.
    ~InterruptStop();
    InterruptStop(const InterruptStop&) = delete;
    InterruptStop& operator=(const InterruptStop&) = delete;

    // Stops the run when the first signal comes.
    std::stop_token Token() const { return m_stop.get_token(); }
    // The first signal that came; 0 while none did.
    int Signal() const { return m_first.load(); }

private:
    void Watch();
    // Back to the signals' own handlers, when they cannot be waited for.
    void GiveUp();

    sigset_t m_signals{};
    int m_signalFd = -1;       // the blocked signals, to be read
    int m_wake[2] = {-1, -1};  // a pipe: its writing end closed ends the waiting
    std::stop_source m_stop;
    std::atomic<int> m_first{0};
    std::thread m_watcher;
};

}  // namespace vardel
