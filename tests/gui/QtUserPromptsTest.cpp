// The real message boxes: the notice's words, caption, icon and buttons, the folder it opens,
// and what each answer to the stop question means.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "gui/DesktopFolderOpener.h"
#include "gui/QtUserPrompts.h"

namespace vardel {
namespace {

// Hands the message box to `answer` once it is open, from inside its own event loop.
void WhenABoxOpens(std::function<void(QMessageBox*)> answer) {
    // The timer lives on the heap because this function returns before any box exists: the caller
    // arms it first and then makes the call that blocks in the box's own event loop. Only a timer
    // firing inside that loop can still act on the box.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // The cast gives null both when no modal widget is open and when the open one is not a
        // message box; the timer then looks again 10 ms later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Stopped before `answer` runs, because `answer` may spin events itself and a second
        // timeout would then answer the box twice. The deletion is deferred since this code runs
        // inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        answer(box);
    });
    timer->start();
}

// ShowNotice and ConfirmStop return only once their box is answered. The tests that open one
// therefore arm WhenABoxOpens first, copy what the box shows into locals, and compare after the
// call: a failed QCOMPARE inside the lambda would leave only the lambda, not the test.
class QtUserPromptsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests; the caption checks expect this name.
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Vardel")); }
    void theNoticeIsAPlainBoxWithOk();
    // Qt Test calls a `_data` slot first to fill a table, then runs the slot of the same name once
    // for each row.
    void theNoticeTellsAndOpens_data();
    void theNoticeTellsAndOpens();
    void aFolderThatCannotBeOpenedIsSaid();
    void theDesktopSaysWhetherItShowedTheFolder_data();
    void theDesktopSaysWhetherItShowedTheFolder();
    void theStopQuestion_data();
    void theStopQuestion();
};

void QtUserPromptsTest::theNoticeIsAPlainBoxWithOk() {
    QString text;
    QString caption;
    // Starts as an icon the test does not expect, so the check cannot pass on an untouched value.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    qsizetype buttonCount = 0;
    WhenABoxOpens([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        // standardButtons() leaves out custom buttons, so the full list is counted as well to show
        // that OK stands alone.
        buttonCount = box->buttons().size();
        // The click ends the box's event loop, which lets ShowNotice return.
        box->button(QMessageBox::Ok)->click();
    });

    Notice notice;
    notice.text = QStringLiteral("Complete the task");
    QtUserPrompts().ShowNotice(nullptr, notice);

    QCOMPARE(text, QStringLiteral("Complete the task"));
    QCOMPARE(caption, QStringLiteral("Vardel"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(buttonCount, qsizetype{1});
}

void QtUserPromptsTest::theNoticeTellsAndOpens_data() {
    // An int that the test casts to Notice::Tone: the rows with 1 expect the Information icon, the
    // row with 2 expects Warning.
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("detailed");
    QTest::addColumn<QString>("folder");
    // Either a button's text or the name of a key, "Escape" or "Enter".
    QTest::addColumn<QString>("press");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QStringList>("buttons");  // besides the one that shows the details
    QTest::addColumn<QString>("opened");

    const QString rec = QStringLiteral("file:///media/usb/rec");
    QTest::newRow("converted, OK") << 1 << "" << rec << "OK" << QMessageBox::Information
                                   << QStringList{"OK", "Open folder"} << "";
    QTest::newRow("converted, open the folder")
        << 1 << "" << rec << "Open folder" << QMessageBox::Information << QStringList{"OK", "Open folder"} << rec;
    QTest::newRow("some failed, open the folder")
        << 1 << "b.264: cannot open: Permission denied" << rec << "Open folder" << QMessageBox::Information
        << QStringList{"OK", "Open folder"} << rec;
    QTest::newRow("every one failed") << 2 << "b.264: cannot open: Permission denied"
                                      << ""
                                      << "OK" << QMessageBox::Warning << QStringList{"OK"} << "";
    QTest::newRow("Escape is OK") << 1 << "" << rec << "Escape" << QMessageBox::Information
                                  << QStringList{"OK", "Open folder"} << "";
    QTest::newRow("Enter is OK") << 1 << "" << rec << "Enter" << QMessageBox::Information
                                 << QStringList{"OK", "Open folder"} << "";
}

// Shows one notice per row, presses what the row names, and checks both what was in view and which
// URLs reached the opener.
void QtUserPromptsTest::theNoticeTellsAndOpens() {
    QFETCH(int, tone);
    QFETCH(QString, detailed);
    QFETCH(QString, folder);
    QFETCH(QString, press);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, opened);
    Notice notice;
    notice.text = QStringLiteral("Complete the task");
    notice.informative = QStringLiteral("1 converted, 1 failed: 2.0 MB in 1.2 s (1.7 MB/s)");
    notice.detailed = detailed;
    notice.tone = static_cast<Notice::Tone>(tone);
    notice.folder = QUrl(folder);

    QString informative;
    QString shownDetails;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QStringList shownButtons;
    // Stays false if no label carries the informative text, so a missing line fails as a broken
    // one does.
    bool figuresWhole = false;
    WhenABoxOpens([&](QMessageBox* box) {
        informative = box->informativeText();
        shownIcon = box->icon();
        // The figures' line is never broken inside, as "(1.7 MB/s)" was.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // Compares pixels: a label narrower than its text set on one line in its own font
            // would have to wrap it.
            if (label->text() == informative)
                figuresWhole = label->width() >= label->fontMetrics().horizontalAdvance(informative);
        }
        // The reasons are in view from the start, without a click on the details button.
        auto* details = box->findChild<QTextEdit*>();
        // Only a visible text edit counts; one that is present but folded away leaves shownDetails
        // empty and fails the rows that have reasons.
        if (details != nullptr && details->isVisible()) shownDetails = details->toPlainText();
        QAbstractButton* toPress = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            // An ampersand in a button's text marks its shortcut key and is not part of the words
            // the table lists.
            const QString text = button->text().remove(QLatin1Char('&'));
            // The toggle's label depends on whether the details are open, and the table does not
            // list it, so both forms are passed over.
            if (text.startsWith(QLatin1String("Hide Details")) || text.startsWith(QLatin1String("Show Details")))
                continue;
            shownButtons << text;
            if (text == press) toPress = button;
        }
        if (press == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (press == "Enter") {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            toPress->click();
        }
    });
    QList<QUrl> openedUrls;
    // This opener only records the URL and ignores the failure callback, so no desktop program
    // starts and no second box appears.
    QtUserPrompts prompts([&](const QUrl& url, std::function<void()>) { openedUrls << url; });

    prompts.ShowNotice(nullptr, notice);

    QCOMPARE(informative, notice.informative);
    QVERIFY(figuresWhole);
    QCOMPARE(shownDetails, detailed);
    QCOMPARE(shownIcon, icon);
    // Sorting makes the check independent of the order in which the box returns its buttons. The
    // table's lists are already sorted: "OK" comes before "Open folder" because 'K' sorts before
    // 'p'.
    shownButtons.sort();
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(openedUrls, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
}

// With no file manager to hand the folder to, the user is told so and where the files are.
void QtUserPromptsTest::aFolderThatCannotBeOpenedIsSaid() {
    Notice notice;
    notice.text = QStringLiteral("Complete the task");
    notice.informative = QStringLiteral("1 converted, 0 failed");
    notice.tone = Notice::Tone::Information;
    notice.folder = QUrl::fromLocalFile(QStringLiteral("/media/usb/rec"));
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Two boxes follow each other here: the notice, answered with "Open folder", and then the one
    // that reports the failure.
    WhenABoxOpens([&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QLatin1String("Open folder")) button->click();
        }
        // Armed from inside the first answer, while ShowNotice is still blocked. Armed up front,
        // this second waiter would catch the notice itself.
        WhenABoxOpens([&](QMessageBox* told) {
            text = told->text();
            informative = told->informativeText();
            icon = told->icon();
            told->button(QMessageBox::Ok)->click();
        });
    });
    int tries = 0;
    // Reports failure at once, from within the opener's own call, and counts the calls to show
    // that opening is not retried.
    QtUserPrompts prompts([&](const QUrl&, std::function<void()> failed) {
        tries++;
        failed();
    });

    prompts.ShowNotice(nullptr, notice);

    QCOMPARE(tries, 1);
    QCOMPARE(text, QStringLiteral("The folder could not be opened."));
    QVERIFY2(informative.endsWith(QStringLiteral("\n/media/usb/rec")), qPrintable(informative));
    QCOMPARE(icon, QMessageBox::Warning);
}

// xdg-open starts whether or not anything can show a folder; its status says which. The one
// found on PATH here is a stand-in with the status the real one gives.
void QtUserPromptsTest::theDesktopSaysWhetherItShowedTheFolder_data() {
    QTest::addColumn<QString>("xdgOpen");  // the stand-in's script; empty: none on PATH
    QTest::addColumn<bool>("failed");
    QTest::newRow("a file manager showed it") << "exit 0" << false;
    QTest::newRow("no method available (status 3)") << "exit 3" << true;
    QTest::newRow("the action failed (status 4)") << "exit 4" << true;
    // `$$` is the shell's own process id, so the script dies by a signal and leaves no exit status
    // of its own.
    QTest::newRow("killed") << "kill -9 $$" << true;
    QTest::newRow("no xdg-open at all") << "" << true;
}

void QtUserPromptsTest::theDesktopSaysWhetherItShowedTheFolder() {
    QFETCH(QString, xdgOpen);
    QFETCH(bool, failed);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString shown = bin.filePath(QStringLiteral("shown"));
    if (!xdgOpen.isEmpty()) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // It notes the folder it was given, so that the test knows it has run.
        script.write(QStringLiteral("#!/bin/sh\nprintf %s \"$1\" > '%1'\n%2\n").arg(shown, xdgOpen).toUtf8());
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // PATH holds nothing but the temporary directory, so a real xdg-open on the machine cannot be
    // picked up.
    qputenv("PATH", bin.path().toUtf8());
    bool told = false;
    OpenFolderOnDesktop(QStringLiteral("/media/usb/my rec"), [&] { told = true; });
    // Put back before the first check, because a failed QVERIFY returns at once and later rows
    // would inherit the narrowed PATH.
    qputenv("PATH", path);

    if (failed) {
        // qWaitFor keeps processing events while it waits, so the callback can arrive; it returns
        // as soon as `told` is set, and 5 seconds is only the limit.
        QVERIFY(QTest::qWaitFor([&] { return told; }, 5000));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(shown); }, 5000));
        QTest::qWait(300);  // time for a failure to come
        QVERIFY(!told);
    }
    if (!xdgOpen.isEmpty()) {
        QFile given(shown);
        QVERIFY(QTest::qWaitFor([&] { return given.exists(); }, 5000));
        QVERIFY(given.open(QIODevice::ReadOnly));
        // The space in the path is deliberate in effect: split into words, the script's `$1` would
        // be just "/media/usb/my".
        QCOMPARE(QString::fromUtf8(given.readAll()), QStringLiteral("/media/usb/my rec"));
    }
}

void QtUserPromptsTest::theStopQuestion_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stop");
    QTest::newRow("Stop") << "Stop" << true;
    QTest::newRow("Continue") << "Continue" << false;
    // A stray key press must not lose the recording being converted.
    QTest::newRow("Enter") << "Enter" << false;
    QTest::newRow("Escape") << "Escape" << false;
    // The batch ended while the question was open: it goes, and nothing is stopped.
    QTest::newRow("withdrawn") << "withdrawn" << false;
}

// Answers the question as the row says and checks that only the Stop button makes ConfirmStop
// return true.
void QtUserPromptsTest::theStopQuestion() {
    QFETCH(QString, answer);
    QFETCH(bool, stop);
    QString caption;
    QtUserPrompts prompts;
    WhenABoxOpens([&](QMessageBox* box) {
        caption = box->windowTitle();
        if (answer == "withdrawn") {
            // Called from within ConfirmStop's event loop, so it must close the open box for
            // ConfirmStop to return at all.
            prompts.WithdrawStop();
        } else if (answer == "Enter") {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (answer == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == answer) button->click();
            }
        }
    });

    QCOMPARE(prompts.ConfirmStop(nullptr), stop);
    QCOMPARE(caption, QStringLiteral("Vardel"));
    // Whichever way the question ended, no modal box may be left over to block the window.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    prompts.WithdrawStop();  // with no question open: nothing
}

}  // namespace
}  // namespace vardel

// Supplies a main() that creates the QApplication these widgets need and then runs the slots.
QTEST_MAIN(vardel::QtUserPromptsTest)
#include "QtUserPromptsTest.moc"
