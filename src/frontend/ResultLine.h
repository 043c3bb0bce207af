// Words for one recording's result, as the command line prints them on standard error.
#pragma once

#include <string>
#include <vector>

#include "recording/ConversionReport.h"

namespace vardel {

// `path` as the user would have typed it: relative to `baseFolder` when it lies inside it (the
// run works on absolute paths; this gives people back the short names they gave). Control
// characters show as "?".
std::string ShownPath(const std::string& path, const std::string& baseFolder);

// The lines for one recording: what was written, or why nothing was, then each warning. Paths
// are shown relative to `baseFolder` where they lie inside it.
std::vector<std::string> DescribeResult(const RecordingResult& result,
                                        const std::string& baseFolder = "");

}  // namespace vardel
