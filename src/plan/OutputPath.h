// Where the MP4 file of a recording goes: beside it, named after it with ".mp4".
#pragma once

#include <string>

namespace vardel {

// The recording's path up to the last "." of its file name, then ".mp4"; a name without a "."
// gets ".mp4" appended. A "." in a folder name never counts, so the MP4 file always stays in
// the recording's own folder.
std::string OutputPathFor(const std::string& recordingPath);

}  // namespace vardel
