// The real file picker: what it offers to choose from.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QtTest>

#include "gui/QtPathPickers.h"

namespace vardel {
namespace {

class QtPathPickersTest : public QObject {
    Q_OBJECT

private slots:
    void theFilePickerOffersRecordingsFirst();
};

void QtPathPickersTest::theFilePickerOffersRecordingsFirst() {
    QStringList filters;
    QString selected;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, [&] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (picker == nullptr) return;
        timer.stop();
        filters = picker->nameFilters();
        selected = picker->selectedNameFilter();
        picker->reject();
    });
    timer.start();

    QCOMPARE(QtPathPickers().ChooseFile(nullptr), std::string());

    // Recordings do not always end in ".264": every file stays one choice away.
    QCOMPARE(filters, (QStringList{"Recordings (*.264)", "All Files (*)"}));
    QCOMPARE(selected, QStringLiteral("Recordings (*.264)"));
}

}  // namespace
}  // namespace vardel

QTEST_MAIN(vardel::QtPathPickersTest)
#include "QtPathPickersTest.moc"
