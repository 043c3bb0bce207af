#include "frontend/AllocatorSettings.h"

#include <malloc.h>

namespace vardel {

void SetUpAllocatorForManyRecordings() {
    // Every recording allocates blocks of its own (the read-ahead, the AAC encoder's state of
    // half a megabyte, aligned) and frees them when it ends, while small allocations of the run
    // outlive it. Once a large block has been freed, glibc raises its threshold for giving such
    // blocks their own mapping and takes them from the heap instead, where a small allocation
    // placed after one keeps its space from being given back or taken whole again: 20,000 tiny
    // recordings reached 1.5 GB with one job. A fixed threshold gives each such block a
    // mapping of its own, returned to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024);
    // One heap for all threads: the threads of each recording (its job, its encoder) otherwise
    // spread such leftovers over several heaps of 64 MB each. Allocation is no bottleneck of a
    // conversion (bench/README.md).
    mallopt(M_ARENA_MAX, 1);
}

}  // namespace vardel
