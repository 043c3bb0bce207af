#include "mp4/TemporaryFileRegistry.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vardel::mp4 {
namespace {

// A conversion has at most two temporary files at once (the second while the index is moved
// in front of the media data), and a batch converts up to 64 recordings side by side. Slots never
// used stay untouched memory.
constexpr int kSlots = 2 * 64;

struct Slot {
    std::atomic<bool> claimed{false};  // taken by a writer
    std::atomic<bool> ready{false};    // path complete: the signal handler may use it
    char path[PATH_MAX];
};

Slot g_slots[kSlots];

}  // namespace

void TemporaryFileRegistry::Add(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (Slot& slot : g_slots) {
        bool expected = false;
        if (!slot.claimed.compare_exchange_strong(expected, true)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.ready.store(true);
        return;
    }
}

void TemporaryFileRegistry::Remove(const std::string& path) {
    for (Slot& slot : g_slots) {
        if (slot.ready.load() && path == slot.path) {
            slot.ready.store(false);
            slot.claimed.store(false);
            return;
        }
    }
}

void TemporaryFileRegistry::RemoveAllFromSignalHandler() {
    for (Slot& slot : g_slots) {
        if (slot.ready.load()) unlink(slot.path);
    }
}

}  // namespace vardel::mp4
