// Finds the recordings directly inside one folder: every entry whose name ends in ".264" and that
// is not a folder, hidden ones included, in byte order of their names so that a batch runs the
// same way on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Status.h"

namespace vardel {

struct ListedRecording {
    std::string name;   // the entry's name, without the folder
    uint64_t size = 0;  // 0 when the system cannot tell
};

struct RecordingListing {
    std::vector<ListedRecording> recordings;
    // Why the folder could not be read (in full): "cannot read the folder: " and the system's
    // words, its code and error number. `recordings` holds what was seen. OK when it was read.
    Status failure;
};

[[nodiscard]] RecordingListing ListRecordings(const std::string& folder);

}  // namespace vardel
