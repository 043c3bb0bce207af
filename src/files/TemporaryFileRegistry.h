// Remembers the temporary output files that exist right now, so that a signal handler can remove
// them when the process is interrupted (Ctrl-C, kill) instead of leaving them behind.
#pragma once

#include <signal.h>

#include <string>

namespace vardel::files {

class TemporaryFileRegistry {
public:
    static void Add(const std::string& path);
    static void Remove(const std::string& path);
    // Unlinks every registered file. Async-signal-safe: only atomics, clock_gettime() and
    // unlink() on fixed buffers. Waits first (a second at most, should a file system hang) for
    // the names being created right now, on other threads, to be registered.
    static void RemoveAllFromSignalHandler();

    // Held by a writer from just before it creates a temporary name until the name is
    // registered, or given up: a name cannot be registered before it exists (it might be
    // another process's), and a signal must not end the process in between, or the name stays.
    // Blocks the signals in the holding thread, whose handler would wait for itself.
    class Creating {
    public:
        Creating();
        ~Creating();
        Creating(const Creating&) = delete;
        Creating& operator=(const Creating&) = delete;

        // False once a signal is ending the process: nothing more may be created.
        bool Allowed() const { return m_allowed; }

    private:
        sigset_t m_previousMask;
        bool m_allowed;
    };
};

}  // namespace vardel::files
