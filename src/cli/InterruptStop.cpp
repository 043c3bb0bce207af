#include "cli/InterruptStop.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <system_error>

#include "frontend/TerminationCleanup.h"

namespace vardel {

InterruptStop::InterruptStop() {
    // One the process was started ignoring is left out: a blocked signal is taken even when it
    // is ignored, and whoever ignored it did not mean it to stop the run.
    sigemptyset(&m_signals);
    bool any = false;
    for (const int signal : {SIGINT, SIGTERM}) {
        if (IgnoredFromTheStart(signal)) continue;
        sigaddset(&m_signals, signal);
        any = true;
    }
    if (!any) return;
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_signalFd = signalfd(-1, &m_signals, SFD_CLOEXEC);
    if (m_signalFd < 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        GiveUp();
        return;
    }
    try {
        m_watcher = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        GiveUp();
    }
}

InterruptStop::~InterruptStop() {
    if (m_wake[1] >= 0) close(m_wake[1]);
    if (m_watcher.joinable()) m_watcher.join();
    for (const int fd : {m_wake[0], m_signalFd}) {
        if (fd >= 0) close(fd);
    }
}

void InterruptStop::GiveUp() {
    // The handlers end the run at once, removing its temporary files, as before there was a stop.
    pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
    for (int* fd : {&m_signalFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void InterruptStop::Watch() {
    for (;;) {
        pollfd ready[2] = {{m_signalFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) continue;  // EINTR
        if (ready[1].revents != 0) return;
        signalfd_siginfo received{};
        if (read(m_signalFd, &received, sizeof received) != sizeof received) continue;
        const auto signal = static_cast<int>(received.ssi_signo);
        int none = 0;
        if (m_first.compare_exchange_strong(none, signal)) {
            m_stop.request_stop();
            continue;
        }
        // Asked again: whoever asks will not wait for the run to end in order.
        DieOfSignal(signal);
    }
}

}  // namespace vardel
