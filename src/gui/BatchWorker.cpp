#include "gui/BatchWorker.h"

#include <QMetaObject>
#include <cstdio>
#include <utility>

#include "plan/ConversionPlan.h"

namespace vardel {

namespace {

ConversionSettings WithJobs(unsigned jobs) {
    ConversionSettings settings;
    settings.jobs = jobs;
    return settings;
}

}  // namespace

BatchWorker::BatchWorker(QObject* parent, unsigned jobs) : QObject(parent), m_converter(WithJobs(jobs), Forwarders()) {}

BatchWorker::~BatchWorker() {
    // Calls still queued for this object are dropped with it; the thread must be gone first.
    RequestStop();
    Join();
}

template <typename Call>
void BatchWorker::Post(Call call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

ConversionCallbacks BatchWorker::Forwarders() {
    ConversionCallbacks callbacks;
    callbacks.batchPlanned = [this](uint32_t recordings, uint64_t bytes) {
        Post([this, recordings, bytes] { emit planned(recordings, bytes); });
    };
    callbacks.recordingStarted = [this](uint32_t index, const std::string& path, uint64_t size) {
        Post([this, index, path, size] { emit recordingStarted(index, path, size); });
    };
    callbacks.bytesDone = [this](uint32_t index, uint64_t bytes) {
        Post([this, index, bytes] { emit bytesDone(index, bytes); });
    };
    callbacks.recordingFinished = [this](const RecordingResult& result) {
        Post([this, result] { emit recordingFinished(result); });
    };
    // The muxer's diagnostics reach the dialog's standard output as the command line's do: seen
    // only when the dialog was started from a terminal.
    callbacks.diagnostic = [](const std::string& text) { std::fputs(text.c_str(), stdout); };
    return callbacks;
}

template <typename Convert>
bool BatchWorker::Launch(Convert convert) {
    if (m_running) return false;
    Join();
    m_running = true;
    m_thread = std::jthread([this, convert = std::move(convert)](std::stop_token stop) {
        const SelectionSummary summary = convert(stop);
        Post([this, summary] {
            Join();
            m_running = false;
            emit finished(summary);
        });
    });
    return true;
}

bool BatchWorker::Start(SelectionMode mode, const std::string& singlePath, const std::string& folderPath,
                        std::set<std::string> leftOut) {
    return Launch([this, mode, singlePath, folderPath, leftOut = std::move(leftOut)](std::stop_token stop) {
        // Planned on the batch thread: listing a large folder must not hold the dialog up.
        SelectionSummary summary =
            m_converter.ConvertSelection(PlanSelection(mode, singlePath, folderPath, leftOut, ""), stop);
        TellUnread(folderPath, summary);
        return summary;
    });
}

bool BatchWorker::StartPaths(std::vector<std::string> paths, std::set<std::string> leftOut, std::string startFolder) {
    return Launch([this, paths = std::move(paths), leftOut = std::move(leftOut), startFolder = std::move(startFolder)](
                      std::stop_token stop) { return ConvertPaths(paths, startFolder, leftOut, stop); });
}

SelectionSummary BatchWorker::ConvertPaths(const std::vector<std::string>& paths, const std::string& startFolder,
                                           const std::set<std::string>& leftOut, std::stop_token stop) {
    // Planned as the command line plans its PATHs, and converted the same way: every recording of
    // every path in one batch, by the one converter, so that the audio codec word carries over.
    ConversionPlan plan = PlanConversion(paths, "", startFolder);
    LeaveOut(plan.recordings, leftOut, "");
    for (const PlannedPath& path : plan.paths) {
        if (path.failure.Ok()) continue;
        Post([this, folder = path.shown, error = path.failure.Message()] { emit folderUnread(folder, error); });
    }
    return m_converter.ConvertPlan(plan, stop);
}

void BatchWorker::TellUnread(const std::string& folder, const SelectionSummary& summary) {
    if (summary.failure.Ok()) return;
    Post([this, folder, error = summary.failure.Message()] { emit folderUnread(folder, error); });
}

void BatchWorker::RequestStop() {
    if (m_thread.joinable()) m_thread.request_stop();
}

void BatchWorker::Join() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace vardel
