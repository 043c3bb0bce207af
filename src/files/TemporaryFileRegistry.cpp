#include "files/TemporaryFileRegistry.h"

#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vardel::files {
namespace {

// A conversion has at most two temporary files at once (the second while the index is moved
// in front of the media data), and a batch converts up to 64 recordings side by side and keeps up
// to 32 more complete ones waiting to be put in place in run order (BatchScheduler). Slots never
// used stay untouched memory.
constexpr int kSlots = 2 * 64 + 32;

struct Slot {
    std::atomic<bool> claimed{false};  // taken by a writer
    std::atomic<bool> ready{false};    // path complete: the signal handler may use it
    char path[PATH_MAX];
};

Slot g_slots[kSlots];

// Names being created and not yet registered, and whether a signal is ending the process. Each
// side sets its own before it reads the other's, so that either the handler waits for a name
// or its writer sees the end coming and creates none.
std::atomic<int> g_creating{0};
std::atomic<bool> g_ending{false};

constexpr long kMostWaitNs = 1'000'000'000;

long ElapsedNs(const timespec& since) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1'000'000'000L + (now.tv_nsec - since.tv_nsec);
}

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
    g_ending.store(true);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (g_creating.load() > 0 && ElapsedNs(start) < kMostWaitNs) {
    }
    for (Slot& slot : g_slots) {
        if (slot.ready.load()) unlink(slot.path);
    }
}

TemporaryFileRegistry::Creating::Creating() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &m_previousMask);
    g_creating.fetch_add(1);
    m_allowed = !g_ending.load();
}

TemporaryFileRegistry::Creating::~Creating() {
    g_creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

}  // namespace vardel::files
