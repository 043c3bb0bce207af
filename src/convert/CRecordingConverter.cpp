/*
 * Fronts two ways of converting: single recordings go through the converter's own job, while a
 * plan goes to a ParallelBatch made for that call. Both start from the same audio codec word, so
 * the order of calls can change how later G.711 sound is expanded. Selections are planned first
 * and end in ConvertPlan, unless planning failed or found no path.
 */
#include "convert/CRecordingConverter.h"

#include <utility>

#include "convert/ParallelBatch.h"
#include "plan/AbsolutePath.h"

namespace vardel {
namespace {

// The output folder is meant as the working directory of the moment the run was set up.
ConversionSettings WithAbsoluteOutputFolder(ConversionSettings settings) {
    if (settings.outputFolder.empty()) return settings;
    // When no absolute path can be had, the folder stays as given.
    if (const auto absolute = AbsolutePath(settings.outputFolder)) settings.outputFolder = absolute->string();
    return settings;
}

}  // namespace

CRecordingConverter::CRecordingConverter(ConversionSettings settings, ConversionCallbacks callbacks)
    : m_settings(WithAbsoluteOutputFolder(std::move(settings))),
      m_callbacks(std::move(callbacks)),
      m_job(m_settings, m_callbacks) {}

int CRecordingConverter::ConvertRecording(const std::string& path) {
    return ConvertPlanned(PlanRecording(path, 0, m_settings.outputFolder));
}

int CRecordingConverter::ConvertPlanned(const PlannedRecording& recording) {
    RecordingResult result;
    // The job updates the codec word in place, ready for the next call.
    const bool read = m_job.Convert(recording, m_audioCodec, result);
    if (m_callbacks.recordingFinished) m_callbacks.recordingFinished(result);
    // This tells only whether the recording was read: one that ran out of memory midway still
    // gives 1, with Failed in its result.
    return read ? 1 : -1;
}

RecordingResult CRecordingConverter::ConvertJob(const PlannedRecording& recording, int16_t audioCodec,
                                                std::stop_token stop, FinishedMp4* finished) {
    // Replaces whatever word an earlier recording left; after the call, AudioCodec() gives the one
    // this recording hands on.
    m_audioCodec = audioCodec;
    RecordingResult result;
    static_cast<void>(m_job.Convert(recording, m_audioCodec, result, std::move(stop), finished));  // the result tells
    return result;
}

SelectionSummary CRecordingConverter::ConvertPlan(const ConversionPlan& plan, std::stop_token stop) {
    uint64_t bytes = 0;
    for (const PlannedRecording& recording : plan.recordings) bytes += recording.size;
    // Told before the batch runs, even for a plan whose paths gave no recordings (0 and 0 bytes).
    if (m_callbacks.batchPlanned) m_callbacks.batchPlanned(static_cast<uint32_t>(plan.recordings.size()), bytes);
    SelectionSummary summary =
        ParallelBatch(m_settings, m_callbacks).Run(plan.recordings, m_audioCodec, std::move(stop));
    for (const PlannedPath& path : plan.paths) {
        // Path failures join the summary only after the batch, so one bad path does not keep the
        // other recordings from being converted.
        summary.failure.Update(path.failure);
    }
    return summary;
}

SelectionSummary CRecordingConverter::ConvertSelection(const Result<ConversionPlan>& selection, std::stop_token stop) {
    // Must come first, as a failed selection has no plan to look into.
    if (!selection.Ok()) return {.failure = selection.Failure()};
    if (selection.Value().paths.empty()) return {};
    return ConvertPlan(selection.Value(), std::move(stop));
}

SelectionSummary CRecordingConverter::ConvertSelection(SelectionMode mode, const std::string& singlePath,
                                                       const std::string& folderPath, std::stop_token stop,
                                                       const std::set<std::string>& leftOut) {
    return ConvertSelection(PlanSelection(mode, singlePath, folderPath, leftOut, m_settings.outputFolder),
                            std::move(stop));
}

}  // namespace vardel
