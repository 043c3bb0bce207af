// The selection a front end hands over: one file, or the folder batch over every recording
// directly inside one folder.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "recording/AbsolutePath.h"
#include "recording/CRecordingConverter.h"
#include "recording/ParallelBatch.h"
#include "recording/RecordingListing.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

// Why `folder` is no folder to take recordings from: missing, not a folder, or not searchable
// (its entries could be listed but none of them opened). OK when it is one.
Status CheckFolder(const std::string& folder) {
    constexpr const char* kWhat = "cannot enter the folder";
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error) return Status::FromErrno(error.value(), kWhat);
    if (!fs::is_directory(status)) return Status::FromErrno(ENOTDIR, kWhat);
    if (::access(folder.c_str(), X_OK) != 0) {
        const int errorNumber = errno;  // before the message is put together
        return Status::FromErrno(errorNumber, kWhat);
    }
    return {};
}

}  // namespace

SelectionSummary CRecordingConverter::ConvertSelection(SelectionMode mode, const std::string& singlePath,
                                                       const std::string& folderPath,
                                                       std::stop_token stop,
                                                       const std::set<std::string>& leftOut) {
    WatchStop(std::move(stop));
    SelectionSummary summary;
    if (mode == SelectionMode::File && leftOut.contains(singlePath)) {
        if (m_callbacks.batchPlanned) m_callbacks.batchPlanned(0, 0);
    } else if (mode == SelectionMode::File) {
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
        ConvertFolder(folderPath, leftOut, summary);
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

void CRecordingConverter::ConvertFolder(const std::string& folderPath, const std::set<std::string>& leftOut,
                                        SelectionSummary& summary) {
    // The folder is listed where it is: moving the process's working directory into it would
    // pull it from under every other thread (the dialog's, the encoders', the other jobs'). An
    // empty folder path lists the working directory, and its recordings keep their bare names.
    std::string folder = folderPath;
    if (!folder.empty()) {
        // Absolute first, so that every path of the batch leads to the same file whatever the
        // working directory does meanwhile.
        if (const auto absolute = AbsolutePath(folder)) folder = absolute->string();
        summary.failure = CheckFolder(folder);
        // Listing the working directory instead would offer recordings of another folder.
        if (!summary.failure.Ok()) return;
    }
    const RecordingListing listing = ListRecordings(folder.empty() ? "." : folder);
    summary.failure = listing.failure;

    uint64_t bytes = 0;
    std::vector<PlannedRecording> recordings;
    recordings.reserve(listing.recordings.size());
    for (const ListedRecording& recording : listing.recordings) {
        // No fixed-size buffer: a long folder path never cuts the name short.
        std::string path = folder.empty() ? recording.name : (fs::path(folder) / recording.name).string();
        recordings.push_back({.path = std::move(path), .size = recording.size, .listed = true});
    }
    PlanOutputs(recordings, m_settings.outputFolder);
    LeaveOut(recordings, leftOut, m_settings.outputFolder);
    for (const PlannedRecording& recording : recordings) bytes += recording.size;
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
