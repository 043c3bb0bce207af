// Finds the recordings directly inside one folder: every entry whose name ends in ".264" and that
// is not a folder, hidden ones included, in byte order of their names so that a batch runs the
// same way on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardel {

struct ListedRecording {
    std::string name;  // the entry's name, without the folder
    uint64_t size = 0; // 0 when the system cannot tell
};

struct RecordingListing {
    std::vector<ListedRecording> recordings;
    std::string error;  // the folder could not be read (in full); `recordings` holds what was seen
};

[[nodiscard]] RecordingListing ListRecordings(const std::string& folder);

}  // namespace vardel
