// Words for one recording's result, as the command line prints them on standard error.
#pragma once

#include <string>
#include <vector>

#include "recording/ConversionReport.h"

namespace vardel {

// The lines for one recording: what was written, or why nothing was, then each warning.
std::vector<std::string> DescribeResult(const RecordingResult& result);

}  // namespace vardel
