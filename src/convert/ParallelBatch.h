// Converts the recordings of a batch side by side, up to a number of them at once, with an
// outcome that does not depend on that number: the same MP4 files, the same results in the same
// order, the same diagnostics. Each recording starts from the audio codec word that the one
// before it hands on, known beforehand (AudioCodecScan) for every recording that is a regular
// file; a pipe is read by its conversion alone, so the recordings after it wait for that. What
// leaves the batch leaves on the calling thread, in run order: a recording that ends early waits
// for those before it, and so does its MP4 file, complete but not yet in place, so that a full
// disk keeps the files one job would have kept.
#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "convert/ConversionReport.h"
#include "convert/ConversionSettings.h"
#include "plan/ConversionPlan.h"

namespace vardel {

// More recordings at once than this are never converted: beyond the cores there is nothing to
// gain, and every one of them holds its read-ahead, its encoder and its temporary files.
constexpr unsigned kMaxJobs = 64;

// One job per CPU the process may use (UsableCpus: its affinity and its cgroup's quota), at most
// kMaxJobs.
unsigned DefaultJobCount();

class ParallelBatch {
public:
    // `settings.jobs` recordings at once; one only while an ADTS copy is written, since each
    // conversion rewrites that one file and the run must leave it holding the last recording's.
    // `callbacks` hear of the batch as the converter's own callbacks would.
    ParallelBatch(const ConversionSettings& settings, const ConversionCallbacks& callbacks);

    // Converts `recordings` in run order until `stop` is requested. `audioCodec` is the word the
    // run handed on before the first recording; before each result is told it is set to the word
    // that recording hands on, as a converter working one recording after the other would hold
    // it then.
    SelectionSummary Run(const std::vector<PlannedRecording>& recordings, int16_t& audioCodec, std::stop_token stop);

private:
    ConversionSettings m_settings;
    const ConversionCallbacks& m_callbacks;
};

}  // namespace vardel
