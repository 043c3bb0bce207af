// How the C library's allocator is set up for a run of many recordings, before anything else
// is allocated: memory grows with the number of recordings converted at once, never with the
// number of recordings converted.
#pragma once

namespace vardel {

void SetUpAllocatorForManyRecordings();

}  // namespace vardel
