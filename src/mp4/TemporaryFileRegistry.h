// Remembers the temporary output files that exist right now, so that a signal handler can remove
// them when the process is interrupted (Ctrl-C, kill) instead of leaving them behind.
#pragma once

#include <string>

namespace vardel::mp4 {

class TemporaryFileRegistry {
public:
    static void Add(const std::string& path);
    static void Remove(const std::string& path);
    // Unlinks every registered file. Async-signal-safe: only unlink() on fixed buffers.
    static void RemoveAllFromSignalHandler();
};

}  // namespace vardel::mp4
