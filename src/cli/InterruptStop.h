// Ctrl-C and kill (SIGINT, SIGTERM) during a run stop it as the dialog's Stop does: every
// recording being converted is given up (nothing half-written, an earlier MP4 file kept), no other
// starts, and the run still tells what came of each recording that ended before the process dies
// of the signal. A second signal does not wait for that. The signals are taken by a thread of
// their own, so that no handler runs in the middle of the conversion's locks and allocations.
#pragma once

#include <stop_token>

namespace vardel {

class InterruptStop {
public:
    // Blocks SIGINT and SIGTERM in the calling thread, and with it in every thread started from
    // it afterwards, and starts the thread that waits for them. Once in a process, before any
    // other thread starts.
    InterruptStop();

    // Stops the run when the first signal comes.
    std::stop_token Token() const;
    // The first signal that came; 0 while none did.
    int Signal() const;
};

}  // namespace vardel
