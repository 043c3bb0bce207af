#include "plan/RecordingListing.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vardel {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordingSuffix = ".264";

bool IsRecordingName(const std::string& name) { return name.ends_with(kRecordingSuffix); }

}  // namespace

RecordingListing ListRecordings(const std::string& folder) {
    RecordingListing listing;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::string name = entry.path().filename().string();
        if (!IsRecordingName(name)) continue;
        // A link to a folder counts as a folder; an entry that cannot be looked at is kept, and
        // its conversion then tells what is wrong with it.
        std::error_code entryError;
        if (entry.is_directory(entryError)) continue;
        const uintmax_t size = entry.file_size(entryError);
        listing.recordings.push_back({std::move(name), entryError ? 0 : static_cast<uint64_t>(size)});
    }
    if (error) listing.failure = Status::FromErrno(error.value(), "cannot read the folder");
    // std::string compares as unsigned bytes, whatever the locale.
    std::sort(listing.recordings.begin(), listing.recordings.end(),
              [](const ListedRecording& a, const ListedRecording& b) { return a.name < b.name; });
    return listing;
}

}  // namespace vardel
