// Whether a file may take the ADTS copy of a run's audio. The copy is cut to nothing by every
// conversion, so the file must be nothing the user could lose: no recording or MP4 file of the
// run, nothing named like a recording, and when it exists, an earlier copy or an empty file.
#pragma once

#include <string>
#include <vector>

#include "base/Status.h"
#include "plan/ConversionPlan.h"

namespace vardel {

// OK when `path` may take the copy; otherwise why not ("is a recording of this run", ...): refused
// for what it is (StatusCode::Refused), or for the system's reason it cannot be read.
Status RefuseAacCopy(const std::string& path, const std::vector<PlannedRecording>& recordings);

}  // namespace vardel
