// The dialog's worker stopped while it reads a recording from a named pipe: whatever the pipe
// does then (ends, stays silent, or never had a writer at all), the stop takes effect, and the
// recording's earlier MP4 stays as it was, with nothing half-written beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "gui/BatchWorker.h"
#include "support/AnnexB.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;

// Long enough for a stop to take effect on any machine; a stop that a pipe can hold up, holds it
// up for ever.
constexpr int kPatience = 20000;  // ms
const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

class BatchWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void aStopLeavesTheEarlierMp4WhateverThePipeDoes_data();
    void aStopLeavesTheEarlierMp4WhateverThePipeDoes();
};

void BatchWorkerTest::aStopLeavesTheEarlierMp4WhateverThePipeDoes_data() {
    QTest::addColumn<QString>("pipe");
    QTest::newRow("the pipe ends as the stop comes") << "ends";
    QTest::newRow("the pipe stays silent") << "silent";
    QTest::newRow("nobody ever writes to the pipe") << "no writer";
}

void BatchWorkerTest::aStopLeavesTheEarlierMp4WhateverThePipeDoes() {
    QFETCH(QString, pipe);
    testing::TempDir dir;
    const std::string path = dir / "cam.264";
    testing::WriteFileBytes(dir / "cam.mp4", kEarlier);
    testing::WriteRecording(dir / "whole.264", 5, {}, 0);
    const std::vector<uint8_t> recording = testing::ReadFileBytes(dir / "whole.264");
    fs::remove(dir / "whole.264");
    std::unique_ptr<testing::RecordingPipe> writer;
    if (pipe == "no writer") {
        QCOMPARE(mkfifo(path.c_str(), 0644), 0);
    } else {
        // The whole recording but its last byte: the conversion waits for more.
        writer = std::make_unique<testing::RecordingPipe>(path);
        writer->Write(std::vector<uint8_t>(recording.begin(), recording.end() - 1));
    }

    BatchWorker worker;
    bool started = false;
    std::optional<RecordingResult> result;
    std::optional<SelectionSummary> summary;
    connect(&worker, &BatchWorker::recordingStarted, this, [&] { started = true; });
    connect(&worker, &BatchWorker::recordingFinished, this, [&](const RecordingResult& r) { result = r; });
    connect(&worker, &BatchWorker::finished, this, [&](const SelectionSummary& s) { summary = s; });
    QVERIFY(worker.Start(SelectionMode::File, path, ""));
    const bool reading = QTest::qWaitFor([&] { return started; }, kPatience);
    if (writer) {
        // The worker has taken in all there is, and a moment later waits for more.
        QVERIFY(QTest::qWaitFor([&] { return writer->Unread() == 0; }, kPatience));
        QTest::qWait(300);
    }
    worker.RequestStop();
    if (pipe == "ends") writer->Close();
    const bool stopped = QTest::qWaitFor([&] { return summary.has_value(); }, kPatience);
    // Whatever still waits on the pipe is let go, so that the worker can be joined.
    writer.reset();
    if (const int late = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); late >= 0) close(late);
    QVERIFY(QTest::qWaitFor([&] { return !worker.Running(); }, kPatience));

    QVERIFY2(reading, "the recording was never opened");
    QVERIFY2(stopped, "the stop did not take effect");
    QVERIFY(summary->stopped);
    QVERIFY(result.has_value());
    QCOMPARE(int(result->status), int(RecordingResult::Outcome::Stopped));
    QCOMPARE(testing::ReadFileBytes(dir / "cam.mp4"), kEarlier);
    QCOMPARE(testing::Tree(dir.Path()), (std::set<std::string>{"cam.264", "cam.mp4"}));
}

}  // namespace
}  // namespace vardel

QTEST_MAIN(vardel::BatchWorkerTest)
#include "BatchWorkerTest.moc"
