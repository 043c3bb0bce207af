// How far the dialog's progress bar says a batch has come, from the converter's callbacks:
// recordings of known size, recordings given up, pipes of no size, files that grew, and
// recordings converted side by side.
#include <QtTest>
#include <cstdint>
#include <limits>

#include "frontend/BatchProgress.h"

namespace vardel {
namespace {

class BatchProgressTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheCallbacks_data();
    void followsTheCallbacks();
};

void BatchProgressTest::followsTheCallbacks_data() {
    // Each event is followed by the fraction it leads to.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<double>>("fractions");

    QTest::newRow("recordings of known size")
        << QStringList{"plan 2 300", "start 0 100", "bytes 0 50", "finish", "start 1 200", "bytes 1 100", "finish"}
        << QList<double>{0, 0, 50.0 / 300, 100.0 / 300, 100.0 / 300, 200.0 / 300, 1};
    QTest::newRow("a recording given up counts whole")
        << QStringList{"plan 2 300", "start 0 100", "bytes 0 10", "finish"}
        << QList<double>{0, 0, 10.0 / 300, 100.0 / 300};
    QTest::newRow("a recording that did not open")
        << QStringList{"plan 2 300", "finish", "start 1 200", "bytes 1 100", "finish"}
        << QList<double>{0, 0, 0, 100.0 / 300, 1};
    QTest::newRow("a pipe alone goes by recordings")
        << QStringList{"plan 1 0", "start 0 pipe", "bytes 0 5000000", "finish"} << QList<double>{0, 0, 0, 1};
    QTest::newRow("a pipe among files leaves the bar where it is")
        << QStringList{"plan 2 100", "start 0 pipe", "bytes 0 5000", "finish", "start 1 100", "bytes 1 50", "finish"}
        << QList<double>{0, 0, 0, 0, 0, 0.5, 1};
    QTest::newRow("a file grown since it was listed")
        << QStringList{"plan 3 100", "start 0 60", "finish",     "start 1 90",
                       "bytes 1 80", "finish",     "start 2 10", "finish"}
        << QList<double>{0, 0, 0.6, 0.6, 0.6, 0.6, 0.6, 1};
    // Recordings converted side by side: the bytes of each count, also those of one that has
    // ended and waits for the one before it.
    QTest::newRow("two side by side") << QStringList{"plan 2 300", "start 0 100", "start 1 200", "bytes 1 200",
                                                     "bytes 0 50", "finish",      "finish"}
                                      << QList<double>{0, 0, 0, 200.0 / 300, 250.0 / 300, 1, 1};
    QTest::newRow("side by side, a file grown since it was listed")
        << QStringList{"plan 2 100", "start 0 60", "start 1 90", "bytes 1 90", "bytes 0 60", "finish", "finish"}
        << QList<double>{0, 0, 0, 0, 0.6, 0.6, 1};
}

void BatchProgressTest::followsTheCallbacks() {
    QFETCH(QStringList, events);
    QFETCH(QList<double>, fractions);
    QCOMPARE(events.size(), fractions.size());

    BatchProgress progress;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QStringList words = events[i].split(' ');
        if (words[0] == "plan") {
            progress.Planned(words[1].toUInt(), words[2].toULongLong());
        } else if (words[0] == "start") {
            // A pipe's size is not known; the reader says so with the largest size there is.
            progress.Started(words[1].toUInt(), "r.264",
                             words[2] == "pipe" ? std::numeric_limits<uint64_t>::max() : words[2].toULongLong());
        } else if (words[0] == "bytes") {
            progress.BytesDone(words[1].toUInt(), words[2].toULongLong());
        } else {
            progress.Finished();
        }
        QVERIFY2(qAbs(progress.Fraction() - fractions[i]) < 1e-9,
                 qPrintable(QStringLiteral("after \"%1\": %2").arg(events[i]).arg(progress.Fraction())));
    }
}

}  // namespace
}  // namespace vardel

QTEST_MAIN(vardel::BatchProgressTest)
#include "BatchProgressTest.moc"
