// The conversion core as the front ends know it: a run's plan converted as one batch
// (ParallelBatch), or one recording converted on its own (ConversionJob). One converter serves a
// whole run; the audio codec word of one recording carries over to the next, and from one batch
// to the next.
#pragma once

#include <cstdint>
#include <set>
#include <stop_token>
#include <string>

#include "convert/ConversionJob.h"
#include "convert/ConversionReport.h"
#include "convert/ConversionSettings.h"
#include "plan/ConversionPlan.h"

namespace vardel {

class CRecordingConverter {
public:
    explicit CRecordingConverter(ConversionSettings settings = {}, ConversionCallbacks callbacks = {});

    // One recording converted on its own, its result told: 1 when it was opened and read (the
    // result tells what came of it); -1 when it could not be opened or its MP4 would replace it.
    [[nodiscard]] int ConvertRecording(const std::string& path);
    // The same for one recording of a plan, into the MP4 file the plan gave it; a recording the
    // plan refused is reported failed without being opened (-1).
    [[nodiscard]] int ConvertPlanned(const PlannedRecording& recording);

    // The recordings of a plan, in order, as one batch (batchPlanned tells the plan's totals),
    // up to `jobs` of them at once. A stop requested through `stop` (from any thread) is seen
    // between records and between recordings: the recording being read is given up, leaving no
    // file, and no other starts. The summary's failure is the first of the plan's PATHs.
    SelectionSummary ConvertPlan(const ConversionPlan& plan, std::stop_token stop = {});
    // A selection planned by PlanSelection: without a plan (a folder that cannot be entered)
    // nothing is converted and the summary's failure says why; a plan of no PATH is nothing
    // picked, and nothing is told; any other is converted as ConvertPlan converts it.
    SelectionSummary ConvertSelection(const Result<ConversionPlan>& selection, std::stop_token stop = {});
    // The same, planned here, into the output folder of the settings.
    SelectionSummary ConvertSelection(SelectionMode mode, const std::string& singlePath, const std::string& folderPath,
                                      std::stop_token stop = {}, const std::set<std::string>& leftOut = {});

    // One recording of a batch converted by a job alone: as if the recording before it had left
    // the audio codec word `audioCodec`, watching `stop`. The result is returned, not told. With
    // `finished`, a converted recording's MP4 file is left there, complete, for the caller to put
    // in place.
    [[nodiscard]] RecordingResult ConvertJob(const PlannedRecording& recording, int16_t audioCodec,
                                             std::stop_token stop, FinishedMp4* finished = nullptr);

    int16_t AudioCodec() const { return m_audioCodec; }

private:
    ConversionSettings m_settings;
    ConversionCallbacks m_callbacks;
    ConversionJob m_job;        // converts the recordings converted on their own
    int16_t m_audioCodec = -1;  // carries over between recordings: 7 mu-law, else A-law
};

}  // namespace vardel
