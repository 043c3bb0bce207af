// Words for one recording's result, as the command line prints them on standard error.
#pragma once

#include <string>
#include <vector>

#include "convert/ConversionReport.h"

namespace vardel {

// `path` relative to `baseFolder` when it lies inside it (the dialog names its recordings below
// the folder chosen; the command line shows the paths as given, and passes no base). Control
// characters show as "?".
std::string ShownPath(const std::string& path, const std::string& baseFolder);

// A path that starts a line ("PATH: why"), as ShownPath shows it; an empty one as '', so that
// the line still says what it is about.
std::string LinePath(const std::string& path, const std::string& baseFolder = "");

// The lines for one recording: what was written, or why nothing was, then each warning. Paths
// are the result's shown ones, relative to `baseFolder` where they lie inside it.
std::vector<std::string> DescribeResult(const RecordingResult& result, const std::string& baseFolder = "");

}  // namespace vardel
