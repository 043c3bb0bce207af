// Runs a selection through the converter on a thread of its own, so that the dialog keeps
// repainting and answering while recordings are converted. The converter's callbacks arrive on
// that thread; they are passed to the interface thread as queued calls and come out as signals
// there, in the order they were made, the batch's end last.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/CRecordingConverter.h"
#include "convert/ParallelBatch.h"

namespace vardel {

class BatchWorker : public QObject {
    Q_OBJECT

public:
    // `jobs`: recordings of a batch converted at once.
    explicit BatchWorker(QObject* parent = nullptr, unsigned jobs = DefaultJobCount());
    // Stops a running batch and waits for it: the recording being read is given up, unwritten.
    ~BatchWorker() override;

    // Starts converting a selection; one batch at a time (a call while one runs is refused with
    // false). The recordings whose paths (as planned) are in `leftOut` are not converted.
    [[nodiscard]] bool Start(SelectionMode mode, const std::string& singlePath, const std::string& folderPath,
                             std::set<std::string> leftOut = {});
    // Starts converting several recordings and folders in the order given, as one batch: one plan
    // of all of them first, then each as its own selection. Relative paths are taken against
    // `startFolder` (empty: as they are); the results and the folders not read name them as given.
    [[nodiscard]] bool StartPaths(std::vector<std::string> paths, std::set<std::string> leftOut = {},
                                  std::string startFolder = "");
    // Asks the running batch to stop at the next record; `finished` follows when it has.
    void RequestStop();
    bool Running() const { return m_running; }

signals:
    void planned(uint32_t recordings, uint64_t bytes);
    // `index`: the recording's place in the batch; several may run at once.
    void recordingStarted(uint32_t index, const std::string& path, uint64_t size);
    void bytesDone(uint32_t index, uint64_t bytes);
    // In run order.
    void recordingFinished(const vardel::RecordingResult& result);
    // A folder of the batch could not be entered or read; "" is the working directory.
    void folderUnread(const std::string& folder, const std::string& error);
    void finished(const vardel::SelectionSummary& summary);

private:
    ConversionCallbacks Forwarders();
    // Runs `convert` on the batch thread; its summary comes out as `finished`.
    template <typename Convert>
    [[nodiscard]] bool Launch(Convert convert);
    SelectionSummary ConvertPaths(const std::vector<std::string>& paths, const std::string& startFolder,
                                  const std::set<std::string>& leftOut, std::stop_token stop);
    void TellUnread(const std::string& folder, const SelectionSummary& summary);
    // Runs `call` on the interface thread, after everything posted before it.
    template <typename Call>
    void Post(Call call);
    void Join();

    // One converter for the worker's whole life, so that the audio codec word carries over from
    // one batch to the next. Only the batch thread touches it while a batch runs.
    CRecordingConverter m_converter;
    bool m_running = false;
    std::jthread m_thread;  // last: joined before the converter goes
};

}  // namespace vardel
