// The real message boxes: the notice's words, caption, lone OK button and missing icon, and
// what each answer to the stop question means.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/QtUserPrompts.h"

namespace vardel {
namespace {

// Hands the message box to `answer` once it is open, from inside its own event loop.
void WhenABoxOpens(std::function<void(QMessageBox*)> answer) {
    // ShowNotice and ConfirmStop block until the box closes, so the timer has to be running before
    // they are called; its ticks then arrive inside the box's own event loop. It lives on the heap
    // because it outlives this function.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // Null until a modal widget is up, and also when that widget is not a message box; the
        // next tick, 10 ms later, looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Stopped before the answer runs, so that no later tick answers a second time. The timer
        // is still emitting its signal here, hence deleteLater rather than delete.
        timer->stop();
        timer->deleteLater();
        answer(box);
    });
    timer->start();
}

class QtUserPromptsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Vardel")); }
    void theNoticeIsAPlainBoxWithOk();
    void theStopQuestion_data();
    void theStopQuestion();
};

void QtUserPromptsTest::theNoticeIsAPlainBoxWithOk() {
    QString text;
    QString caption;
    // Starts as something other than the expected NoIcon, so the check below cannot pass unless
    // the box was seen.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    qsizetype buttonCount = 0;
    WhenABoxOpens([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        buttonCount = box->buttons().size();
        box->button(QMessageBox::Ok)->click();
    });

    QtUserPrompts().ShowNotice(nullptr, QStringLiteral("Complete the task"));

    QCOMPARE(text, QStringLiteral("Complete the task"));
    QCOMPARE(caption, QStringLiteral("Vardel"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // standardButtons() leaves out buttons added by hand; the count would show one.
    QCOMPARE(buttonCount, qsizetype{1});
}

void QtUserPromptsTest::theStopQuestion_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stop");
    QTest::newRow("Stop") << "Stop" << true;
    QTest::newRow("Continue") << "Continue" << false;
    // A stray key press must not lose the recording being converted.
    QTest::newRow("Enter") << "Enter" << false;
    QTest::newRow("Escape") << "Escape" << false;
}

void QtUserPromptsTest::theStopQuestion() {
    QFETCH(QString, answer);
    QFETCH(bool, stop);
    QString caption;
    WhenABoxOpens([&](QMessageBox* box) {
        caption = box->windowTitle();
        if (answer == "Enter") {
            // Keys go to the box itself, so its default button answers Return and its escape
            // button answers Escape.
            QTest::keyClick(box, Qt::Key_Return);
        } else if (answer == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            for (QAbstractButton* button : box->buttons()) {
                // The row's text must equal the label exactly: without a match nothing is clicked
                // and the box stays open, the timer having stopped already.
                if (button->text() == answer) button->click();
            }
        }
    });

    QCOMPARE(QtUserPrompts().ConfirmStop(nullptr), stop);
    QCOMPARE(caption, QStringLiteral("Vardel"));
}

}  // namespace
}  // namespace vardel

QTEST_MAIN(vardel::QtUserPromptsTest)
#include "QtUserPromptsTest.moc"
