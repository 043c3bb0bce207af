// The selection a front end hands over: one file, or the folder batch over every recording
// directly inside one folder.
#include <filesystem>
#include <system_error>

#include "recording/AbsolutePath.h"
#include "recording/CRecordingConverter.h"
#include "recording/ParallelBatch.h"
#include "recording/RecordingListing.h"

namespace vardel {
namespace fs = std::filesystem;

SelectionSummary CRecordingConverter::ConvertSelection(SelectionMode mode, const std::string& singlePath,
                                                       const std::string& folderPath,
                                                       std::stop_token stop) {
    WatchStop(std::move(stop));
    SelectionSummary summary;
    if (mode == SelectionMode::File) {
        std::error_code unknownSize;
        const uintmax_t size = fs::file_size(singlePath, unknownSize);
        if (m_callbacks.batchPlanned) m_callbacks.batchPlanned(1, unknownSize ? 0 : size);
        if (m_stop.stop_requested()) {
            summary.stopped = true;
            summary.notReached = 1;
        } else {
            ConvertCounted(PlanRecording(singlePath, unknownSize ? 0 : size, m_settings.outputFolder), summary);
        }
    } else if (mode == SelectionMode::Folder) {
        ConvertFolder(folderPath, summary);
    }
    UnwatchStop();
    return summary;
}

SelectionSummary CRecordingConverter::ConvertPlan(const ConversionPlan& plan, std::stop_token stop) {
    WatchStop(std::move(stop));
    SelectionSummary summary;
    uint64_t bytes = 0;
    for (const PlannedRecording& recording : plan.recordings) bytes += recording.size;
    if (m_callbacks.batchPlanned) m_callbacks.batchPlanned(static_cast<uint32_t>(plan.recordings.size()), bytes);
    ConvertEach(plan.recordings, summary);
    UnwatchStop();
    return summary;
}

void CRecordingConverter::WatchStop(std::stop_token stop) {
    m_stop = std::move(stop);
    m_input.SetStop(m_stop);
    m_settings.muxer.stop = m_stop;
}

void CRecordingConverter::UnwatchStop() {
    m_stop = {};
    m_input.SetStop({});
    m_settings.muxer.stop = {};
}

void CRecordingConverter::ConvertEach(const std::vector<PlannedRecording>& recordings, SelectionSummary& summary) {
    const SelectionSummary batch = ParallelBatch(m_settings, m_callbacks).Run(recordings, m_audioCodec, m_stop);
    summary.converted += batch.converted;
    summary.failed += batch.failed;
    summary.notReached += batch.notReached;
    summary.stopped = summary.stopped || batch.stopped;
}

void CRecordingConverter::ConvertFolder(const std::string& folderPath, SelectionSummary& summary) {
    // Entries are listed relative to the working directory, which the batch moves into the
    // folder. An empty folder path moves nothing: the working directory's own recordings are
    // converted under their bare names.
    std::string folder = folderPath;
    if (!folder.empty()) {
        // Absolute first: a relative folder path would no longer lead to the entries once the
        // working directory is inside the folder.
        if (const auto absolute = AbsolutePath(folder)) folder = absolute->string();
        std::error_code error;
        fs::current_path(folder, error);
        if (error) {
            // Listing the working directory instead would offer recordings of another folder.
            summary.error = "cannot enter the folder: " + error.message();
            return;
        }
    }
    const RecordingListing listing = ListRecordings(".");
    if (!listing.error.empty()) summary.error = "cannot read the folder: " + listing.error;

    uint64_t bytes = 0;
    std::vector<PlannedRecording> recordings;
    recordings.reserve(listing.recordings.size());
    for (const ListedRecording& recording : listing.recordings) {
        bytes += recording.size;
        // No fixed-size buffer: a long folder path never cuts the name short.
        recordings.push_back({.path = folder.empty() ? recording.name : (fs::path(folder) / recording.name).string(),
                              .size = recording.size,
                              .listed = true});
    }
    PlanOutputs(recordings, m_settings.outputFolder);
    const auto count = static_cast<uint32_t>(recordings.size());
    if (m_callbacks.batchPlanned) m_callbacks.batchPlanned(count, bytes);

    ConvertEach(recordings, summary);
}

void CRecordingConverter::ConvertCounted(const PlannedRecording& recording, SelectionSummary& summary) {
    RecordingResult result;
    static_cast<void>(Convert(recording, result));  // the result's status is what is counted
    if (result.status == RecordingResult::Status::Converted) {
        summary.converted++;
    } else {
        summary.failed++;
    }
    if (result.status == RecordingResult::Status::Stopped) summary.stopped = true;
}

}  // namespace vardel
