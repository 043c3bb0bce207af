/*
 * Runs a batch on a thread of its own and passes the converter's callbacks on as Qt signals in the
 * thread this object lives in. Each callback copies its values into a closure that Post queues, so
 * the signals keep the callbacks' order. The closure queued last joins the thread and ends the
 * batch.
 */
#include "app/BatchWorker.h"

#include <QMetaObject>
#include <utility>

namespace vardel {

BatchWorker::BatchWorker(QObject* parent) : QObject(parent), m_converter({}, Forwarders()) {}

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
    callbacks.recordingStarted = [this](const std::string& path, uint64_t size) {
        Post([this, path, size] { emit recordingStarted(path, size); });
    };
    callbacks.bytesDone = [this](uint64_t bytes) { Post([this, bytes] { emit bytesDone(bytes); }); };
    callbacks.recordingFinished = [this](const RecordingResult& result) {
        Post([this, result] { emit recordingFinished(result); });
    };
    return callbacks;
}

bool BatchWorker::Start(int32_t mode, const std::string& singlePath, const std::string& folderPath) {
    if (m_running) return false;
    Join();
    m_running = true;
    m_thread = std::jthread([this, mode, singlePath, folderPath](std::stop_token stop) {
        const SelectionSummary summary = m_converter.ConvertSelection(mode, singlePath, folderPath, stop);
        Post([this, summary] {
            // Runs in the object's thread, since the worker cannot join itself; the wait is short,
            // as queuing this was the worker's last step. m_running is cleared before the signal,
            // so a slot may call Start again.
            Join();
            m_running = false;
            emit finished(summary);
        });
    });
    return true;
}

void BatchWorker::RequestStop() {
    if (m_thread.joinable()) m_thread.request_stop();
}

void BatchWorker::Join() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace vardel
