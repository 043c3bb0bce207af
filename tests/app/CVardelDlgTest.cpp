// The main dialog driven as a user drives it: picks (answered by a fake in place of the file
// dialogs), drops, OK, cancel and the close box; batches over real recordings, their MP4 files
// checked with ffprobe, and the notice that ends every OK.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/CVardelDlg.h"
#include "app/DialogUnits.h"
#include "app/PathPickers.h"
#include "app/UserPrompts.h"
#include "support/AnnexB.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::Tree;
using testing::WriteFileBytes;
using testing::WriteRecording;

// An upper bound only: qWaitFor returns as soon as its condition holds, so a long limit costs time
// only in a test that fails.
constexpr int kPatience = 120000;  // ms; a batch of small fixtures takes well under a second
const QString kNotice = QStringLiteral("Complete the task");

// Answers the pickers in the order the test queued the answers; "" is a cancelled picker.
class FakePickers : public PathPickers {
public:
    // Files and folders have queues of their own, so the order of answers counts within one kind
    // of picker but not between the two.
    std::string ChooseFile(QWidget*) override { return Next(files); }
    std::string ChooseFolder(QWidget*) override { return Next(folders); }

    std::deque<std::string> files;
    std::deque<std::string> folders;

private:
    static std::string Next(std::deque<std::string>& answers) {
        // An empty queue cannot be answered with "", which already means a cancelled picker, and
        // front() on an empty deque is undefined. Throwing makes an unplanned picker show up as a
        // failure.
        if (answers.empty()) throw std::logic_error("a picker was opened that the test did not expect");
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Keeps what the dialog would show or ask, so that no modal box blocks the test. The growing list
// of notices is also how the tests learn that a batch has ended.
class FakePrompts : public UserPrompts {
public:
    void ShowNotice(QWidget*, const QString& text) override { notices << text; }
    bool ConfirmStop(QWidget*) override {
        stopQuestions++;
        // Without an answer set by the test, the question is answered with false, which lets the
        // batch go on.
        return answerStop ? answerStop() : false;
    }

    QStringList notices;
    int stopQuestions = 0;
    std::function<bool()> answerStop;
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Counts the packets of the file's first stream, taking one packet for one frame: a recording
// written with 5 frames has to give 5.
size_t FramesIn(const fs::path& mp4) { return testing::ProbeStream(mp4.string(), 0).packets.size(); }

// The test's folder for "{dir}" in the tables.
std::string Expand(const QString& text, const fs::path& dir) {
    // Works on a copy and leaves text without the placeholder as it is, so "/r/a.264" passes
    // unchanged and the "" of a cancelled pick stays empty.
    return QString(text).replace(QStringLiteral("{dir}"), Q(dir.string())).toStdString();
}

// Qt Test calls init and cleanup around each row of each table, so every row gets a new folder,
// empty queues and a new dialog. A slot whose name ends in _data fills the table for the test of
// the same name.
class CVardelDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looksAsLaidOut();
    void growsWithTheFont();
    void picksChangeTheSelection_data();
    void picksChangeTheSelection();
    void droppingActsAsAPick_data();
    void droppingActsAsAPick();
    void okWithNothingToConvertStillGivesTheNotice_data();
    void okWithNothingToConvertStillGivesTheNotice();
    void folderBatchWritesTheMp4sWhileTheDialogWaits();
    void okAgainConvertsTheSelectionAgain_data();
    void okAgainConvertsTheSelectionAgain();
    void leavingDuringABatch_data();
    void leavingDuringABatch();

private:
    // "file:PATH" and "folder:PATH" answer the picker with PATH ("" cancels) and press its
    // button; "ok" presses OK and waits for the notice.
    void Do(const QStringList& actions);
    void PressOkAndWait();
    QPushButton* Button(const QString& text) const;
    template <typename Widget>
    Widget* Named(const char* name) const {
        // Looks a widget up by type and object name. The names used below, singlePathBox,
        // folderPathBox, progressBar and progressLabel, must therefore stay the same in the
        // dialog.
        return m_dialog->findChild<Widget*>(QString::fromLatin1(name));
    }

    fs::path m_start;
    std::unique_ptr<TempDir> m_dir;
    FakePickers m_pickers;
    FakePrompts m_prompts;
    // Declared after the fakes it was given, so it is destroyed before them: members go in reverse
    // order, and the dialog uses the fakes for as long as it lives.
    std::unique_ptr<CVardelDlg> m_dialog;
};

void CVardelDlgTest::init() {
    m_start = fs::current_path();
    m_dir = std::make_unique<TempDir>();
    // Drops answers and notices left by the row before. Resetting the prompts also removes an
    // answerStop whose lambda refers to local variables of a test that has already returned.
    m_pickers = {};
    m_prompts = {};
    m_dialog = std::make_unique<CVardelDlg>(m_pickers, m_prompts);
    m_dialog->show();
    // The tests check isVisible() and send key presses, so the window has to be on screen before
    // they start.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void CVardelDlgTest::cleanup() {
    // The dialog goes first, while the folder its batch may have worked in is still there. Then
    // the working directory is moved out of that folder, and only after that is the TempDir
    // released.
    m_dialog.reset();
    // Folder batches move the working directory on purpose; the next test starts where we did.
    fs::current_path(m_start);
    m_dir.reset();
}

void CVardelDlgTest::Do(const QStringList& actions) {
    for (const QString& action : actions) {
        // Takes everything after the first colon: "file:/s/b.264" gives "/s/b.264", "file:" gives
        // "" and so a cancelled pick. Later colons stay part of the path.
        const QString answer = action.section(QLatin1Char(':'), 1);
        if (action.startsWith(QLatin1String("file:"))) {
            // The answer has to be queued before the click, because the picker is opened from
            // within click(). Callers rely on this too: they check the selection right after Do,
            // without waiting.
            m_pickers.files.push_back(Expand(answer, m_dir->Path()));
            Button(QStringLiteral("file"))->click();
        } else if (action.startsWith(QLatin1String("folder:"))) {
            m_pickers.folders.push_back(Expand(answer, m_dir->Path()));
            Button(QStringLiteral("folder"))->click();
        } else if (action == QLatin1String("ok")) {
            PressOkAndWait();
        } else {
            QFAIL(qPrintable("unknown action " + action));
        }
    }
}

void CVardelDlgTest::PressOkAndWait() {
    // Counted before the click so that each OK waits for its own notice. On a second OK in one
    // test the count is already 1, and the wait ends only when it reaches 2.
    const qsizetype before = m_prompts.notices.size();
    Button(QStringLiteral("OK"))->click();
    // Waiting this way runs the event loop, which the end of the batch needs to get back to the
    // interface thread. A plain sleep would never see the notice.
    QVERIFY(QTest::qWaitFor([&] { return m_prompts.notices.size() > before; }, kPatience));
}

QPushButton* CVardelDlgTest::Button(const QString& text) const {
    for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
        // Compares the whole text, case included: the buttons are "OK" but "cancel", "file" and
        // "folder". A changed caption ends in the exception below, which names the button that was
        // looked for.
        if (button->text() == text) return button;
    }
    throw std::logic_error("no button " + text.toStdString());
}

void CVardelDlgTest::looksAsLaidOut() {
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Vardel"));
    QVERIFY(!m_dialog->windowIcon().isNull());
    QVERIFY(m_dialog->windowIcon().availableSizes().contains(QSize(32, 32)));
    // The expected size is worked out from the dialog's own font, not in fixed pixels, so the
    // check holds whatever font the machine uses.
    QCOMPARE(m_dialog->size(), DialogUnits(m_dialog->font()).Size(320, 200));
    QVERIFY(m_dialog->windowFlags() & Qt::WindowMinimizeButtonHint);

    QStringList labels;
    for (QLabel* label : m_dialog->findChildren<QLabel*>()) {
        // Hidden labels are left out, since before a batch only the two captions may be seen. The
        // list is sorted afterwards so that the order in which the widgets were created does not
        // matter.
        if (label->isVisible()) labels << label->text();
    }
    labels.sort();
    QCOMPARE(labels, (QStringList{"Multiple files", "Single file"}));
    QVERIFY(Button("OK")->isDefault());
    auto* singleBox = Named<QLineEdit>("singlePathBox");
    auto* folderBox = Named<QLineEdit>("folderPathBox");
    QVERIFY(singleBox->isReadOnly() && folderBox->isReadOnly());
    QVERIFY(!Named<QProgressBar>("progressBar")->isVisible());

    // Label above its box, the picker's button right beside it; the file row above the folder
    // row; OK then cancel at the bottom right.
    QLabel* singleLabel = nullptr;
    for (QLabel* label : m_dialog->findChildren<QLabel*>()) {
        if (label->text() == "Single file") singleLabel = label;
    }
    const QRect box = singleBox->geometry();
    QVERIFY(singleLabel->geometry().bottom() < box.top());
    QCOMPARE(singleLabel->geometry().left(), box.left());
    const QRect file = Button("file")->geometry();
    // The button has to span the middle of the box's height. Equal top edges are not asked for, as
    // a button and a line edit may differ in height.
    QVERIFY(file.left() > box.right() && file.top() < box.center().y() && file.bottom() > box.center().y());
    QVERIFY(folderBox->geometry().top() > box.bottom());
    QCOMPARE(Button("folder")->geometry().left(), file.left());
    const QRect ok = Button("OK")->geometry();
    const QRect cancel = Button("cancel")->geometry();
    QVERIFY(ok.top() > folderBox->geometry().bottom() && ok.right() < cancel.left());
    QCOMPARE(ok.top(), cancel.top());
    // The right edge of cancel has to lie in the last tenth of the width: in a dialog 600 pixels
    // wide, beyond 540.
    QVERIFY(cancel.right() > m_dialog->width() * 9 / 10);
}

void CVardelDlgTest::growsWithTheFont() {
    const QFont usual = QApplication::font();
    QFont large = usual;
    large.setPointSizeF(usual.pointSizeF() * 2);
    QApplication::setFont(large);
    // Built while the doubled font is the application's font, so it is laid out for that one,
    // whereas m_dialog was laid out for the usual font.
    const CVardelDlg larger(m_pickers, m_prompts);
    // Put back before anything is checked: a failing QVERIFY returns at once and would leave the
    // large font to the tests that follow.
    QApplication::setFont(usual);

    // Asks for more than one and a half times the size, not exactly twice, because text
    // measurements need not double with the point size. From a width of 400 the larger dialog has
    // to pass 600.
    QVERIFY(larger.width() > m_dialog->width() * 3 / 2);
    QVERIFY(larger.height() > m_dialog->height() * 3 / 2);
}

void CVardelDlgTest::picksChangeTheSelection_data() {
    QTest::addColumn<QStringList>("picks");
    // The mode is -1 before any selection, 1 for a single file and 2 for a folder. Paths and box
    // texts have separate columns because they part ways after a cancelled pick.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("singlePath");
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QString>("singleBox");
    QTest::addColumn<QString>("folderBox");

    QTest::newRow("nothing picked yet") << QStringList{} << -1 << "" << "" << "" << "";
    QTest::newRow("a file") << QStringList{"file:/r/a.264"} << 1 << "/r/a.264" << "" << "/r/a.264" << "";
    QTest::newRow("a folder") << QStringList{"folder:/r"} << 2 << "" << "/r/" << "" << "/r/";
    // The slash added to a picked folder is added to the root as well: "/r" becomes "/r/", and "/"
    // becomes "//".
    QTest::newRow("the root folder") << QStringList{"folder:/"} << 2 << "" << "//" << "" << "//";
    // The folder path survives the later file pick and only its box is emptied. It is the mode
    // that tells which of the two paths OK works on.
    QTest::newRow("a file after a folder")
        << QStringList{"folder:/r", "file:/s/b.264"} << 1 << "/s/b.264" << "/r/" << "/s/b.264" << "";
    QTest::newRow("a folder after a file")
        << QStringList{"file:/s/b.264", "folder:/r"} << 2 << "/s/b.264" << "/r/" << "" << "/r/";
    // A cancelled file pick still selects a file, the empty one; the boxes keep their texts.
    QTest::newRow("file pick cancelled first") << QStringList{"file:"} << 1 << "" << "" << "" << "";
    QTest::newRow("file pick cancelled after a folder")
        << QStringList{"folder:/r", "file:"} << 1 << "" << "/r/" << "" << "/r/";
    QTest::newRow("file pick cancelled after a file")
        << QStringList{"file:/s/b.264", "file:"} << 1 << "" << "" << "/s/b.264" << "";
    // A cancelled folder pick empties the folder path and leaves the mode alone.
    QTest::newRow("folder pick cancelled first") << QStringList{"folder:"} << -1 << "" << "" << "" << "";
    QTest::newRow("folder pick cancelled after a folder")
        << QStringList{"folder:/r", "folder:"} << 2 << "" << "" << "" << "/r/";
    QTest::newRow("folder pick cancelled after a file")
        << QStringList{"file:/s/b.264", "folder:"} << 1 << "/s/b.264" << "" << "/s/b.264" << "";
    QTest::newRow("a one-character path is kept but not shown")
        << QStringList{"file:/s/b.264", "file:b"} << 1 << "b" << "" << "/s/b.264" << "";
}

void CVardelDlgTest::picksChangeTheSelection() {
    QFETCH(QStringList, picks);
    QFETCH(int, mode);
    QFETCH(QString, singlePath);
    QFETCH(QString, folderPath);
    QFETCH(QString, singleBox);
    QFETCH(QString, folderBox);

    // These picks only change the selection and OK is not pressed, so the paths in the table need
    // not exist.
    Do(picks);

    QCOMPARE(m_dialog->SelectionMode(), mode);
    QCOMPARE(Q(m_dialog->SinglePath()), singlePath);
    QCOMPARE(Q(m_dialog->FolderPath()), folderPath);
    QCOMPARE(Named<QLineEdit>("singlePathBox")->text(), singleBox);
    QCOMPARE(Named<QLineEdit>("folderPathBox")->text(), folderBox);
}

void CVardelDlgTest::droppingActsAsAPick_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("singlePath");
    QTest::addColumn<QString>("folderPath");

    QTest::newRow("a file") << QStringList{"file://{dir}/a.264"} << true << 1 << "{dir}/a.264" << "";
    QTest::newRow("a folder") << QStringList{"file://{dir}/rec"} << true << 2 << "" << "{dir}/rec/";
    QTest::newRow("a folder ending in a slash")
        << QStringList{"file://{dir}/rec/"} << true << 2 << "" << "{dir}/rec/";
    // Which of several was meant cannot be told; a web address is no file to convert.
    QTest::newRow("two files") << QStringList{"file://{dir}/a.264", "file://{dir}/rec/b.264"} << false
                               << -1 << "" << "";
    QTest::newRow("a web address") << QStringList{"https://localhost/a.264"} << false << -1 << "" << "";
}

void CVardelDlgTest::droppingActsAsAPick() {
    QFETCH(QStringList, urls);
    QFETCH(bool, accepted);
    QFETCH(int, mode);
    QFETCH(QString, singlePath);
    QFETCH(QString, folderPath);
    fs::create_directories(m_dir->Path() / "rec");
    WriteFileBytes(m_dir->Path() / "a.264", {1});
    QMimeData mime;
    QList<QUrl> dragged;
    for (const QString& url : urls) dragged << QUrl(Q(Expand(url, m_dir->Path())));
    mime.setUrls(dragged);

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter event has to come first, as in a real drag, because Qt passes a drop on to the
    // widget that accepted the drag. sendEvent returns after the event was handled, so events and
    // data can live on the stack.
    QApplication::sendEvent(m_dialog.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dialog.get(), &drop);

    QCOMPARE(enter.isAccepted(), accepted);
    QCOMPARE(drop.isAccepted(), accepted);
    QCOMPARE(m_dialog->SelectionMode(), mode);
    QCOMPARE(Q(m_dialog->SinglePath()), Q(Expand(singlePath, m_dir->Path())));
    QCOMPARE(Q(m_dialog->FolderPath()), Q(Expand(folderPath, m_dir->Path())));
    // The boxes can be compared with the paths here, unlike after cancelled picks: each row starts
    // with a new dialog, so no earlier text can be left in them.
    QCOMPARE(Named<QLineEdit>("singlePathBox")->text(), Q(Expand(singlePath, m_dir->Path())));
    QCOMPARE(Named<QLineEdit>("folderPathBox")->text(), Q(Expand(folderPath, m_dir->Path())));
}

void CVardelDlgTest::okWithNothingToConvertStillGivesTheNotice_data() {
    QTest::addColumn<QStringList>("picks");
    QTest::newRow("before any pick") << QStringList{};
    // The folder picked first does hold a recording, a.264. It must not be converted, because the
    // cancelled file pick has switched the mode to a single file with an empty path.
    QTest::newRow("file pick cancelled after a folder pick") << QStringList{"folder:{dir}", "file:"};
    QTest::newRow("a file that is not there") << QStringList{"file:{dir}/gone.264"};
    QTest::newRow("a folder without recordings") << QStringList{"folder:{dir}/empty"};
}

void CVardelDlgTest::okWithNothingToConvertStillGivesTheNotice() {
    QFETCH(QStringList, picks);
    WriteRecording(m_dir->Path() / "a.264", 3);
    fs::create_directories(m_dir->Path() / "empty");
    // Even the working directory's recordings stay untouched.
    fs::current_path(m_dir->Path());
    // Taken after the fixtures are in place and before the first pick, so any file a batch adds or
    // removes shows up as a difference.
    const std::set<std::string> before = Tree(m_dir->Path());

    Do(picks);
    PressOkAndWait();

    // Comparing the whole list also proves that there was only one notice, not just at least one.
    QCOMPARE(m_prompts.notices, QStringList{kNotice});
    QCOMPARE(Tree(m_dir->Path()), before);
    QVERIFY(Button("OK")->isEnabled());
}

void CVardelDlgTest::folderBatchWritesTheMp4sWhileTheDialogWaits() {
    const fs::path rec = m_dir->Path() / "rec";
    // A folder named like a recording. It must be neither converted itself nor searched, which is
    // why d.264 inside it gets no MP4 in the tree expected below.
    fs::create_directories(rec / "x.264");
    WriteRecording(rec / "a.264", 5);
    WriteRecording(rec / "b.264", 6);
    WriteRecording(rec / "x.264/d.264", 7);
    WriteFileBytes(rec / "notes.txt", {'n'});
    Do({"folder:{dir}/rec"});
    auto* bar = Named<QProgressBar>("progressBar");
    // Has to be connected before OK is clicked, or the first values of the bar would be missed.
    QSignalSpy barValues(bar, &QProgressBar::valueChanged);

    // From here to the qWaitFor below nothing runs the event loop, so the end of the batch cannot
    // be delivered in between. The checks of the running state therefore hold even if the worker
    // is already done.
    Button("OK")->click();

    // Until the batch's end comes back to the interface thread, it is running: one batch at a
    // time on the selection as it was, so OK, the pickers and drops are refused.
    QVERIFY(m_dialog->BatchRunning());
    QVERIFY(!Button("OK")->isEnabled());
    QVERIFY(!Button("file")->isEnabled());
    QVERIFY(!Button("folder")->isEnabled());
    QVERIFY(Button("cancel")->isEnabled());
    QVERIFY(bar->isVisible());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q((rec / "a.264").string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dialog.get(), &enter);
    QVERIFY(!enter.isAccepted());

    QVERIFY(QTest::qWaitFor([&] { return !m_prompts.notices.isEmpty(); }, kPatience));
    QCOMPARE(m_prompts.notices, QStringList{kNotice});
    // The exact set of names also rules out temporary files left beside the results.
    QCOMPARE(Tree(rec), (std::set<std::string>{"a.264", "a.mp4", "b.264", "b.mp4", "notes.txt", "x.264",
                                                "x.264/d.264"}));
    QCOMPARE(FramesIn(rec / "a.mp4"), size_t{5});
    QCOMPARE(FramesIn(rec / "b.mp4"), size_t{6});
    // The batch leaves the working directory in its folder. A later OK with an empty folder path
    // depends on that, as okAgainConvertsTheSelectionAgain shows.
    QCOMPARE(fs::current_path(), rec);

    QVERIFY(Button("OK")->isEnabled() && Button("file")->isEnabled() && Button("folder")->isEnabled());
    QVERIFY(!bar->isVisible());
    // The bar went forward only, passed through the middle, and came to its end.
    QList<int> values;
    for (const QList<QVariant>& signal : barValues) values << signal.at(0).toInt();
    QVERIFY2(std::is_sorted(values.begin(), values.end()), qPrintable(QString::number(values.size())));
    // Looks for a value strictly between the ends: 0, 40, 100 would pass with a maximum of 100,
    // but 0, 100 would not. It also fails on an empty list, so last() below has a value to return.
    QVERIFY(std::any_of(values.begin(), values.end(), [&](int v) { return v > 0 && v < bar->maximum(); }));
    QCOMPARE(values.last(), bar->maximum());
}

void CVardelDlgTest::okAgainConvertsTheSelectionAgain_data() {
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("between");
    QTest::newRow("a file") << QStringList{"file:{dir}/a.264"} << QStringList{};
    QTest::newRow("a folder") << QStringList{"folder:{dir}"} << QStringList{};
    // The working directory is still the folder of the first batch: its recordings again.
    QTest::newRow("a folder, then its pick cancelled") << QStringList{"folder:{dir}"} << QStringList{"folder:"};
}

void CVardelDlgTest::okAgainConvertsTheSelectionAgain() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, between);
    WriteRecording(m_dir->Path() / "a.264", 5);
    const fs::path mp4 = m_dir->Path() / "a.mp4";

    Do(first);
    PressOkAndWait();
    QCOMPARE(FramesIn(mp4), size_t{5});
    // Without this the five frames of the first batch would satisfy the check at the end, even if
    // the second OK wrote nothing. It also shows that an existing MP4 is replaced.
    WriteFileBytes(mp4, {'o', 'l', 'd'});
    Do(between);
    PressOkAndWait();

    QCOMPARE(FramesIn(mp4), size_t{5});
    QCOMPARE(m_prompts.notices, (QStringList{kNotice, kNotice}));
    QCOMPARE(Tree(m_dir->Path()), (std::set<std::string>{"a.264", "a.mp4"}));
}

void CVardelDlgTest::leavingDuringABatch_data() {
    QTest::addColumn<QString>("how");
    // What the user answers to the question: true leaves the dialog, false lets the batch go on.
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("endsWhileAsked");  // the batch ends while the question is open

    QTest::newRow("cancel, stop") << "cancel" << true << false;
    QTest::newRow("close box, stop") << "close" << true << false;
    QTest::newRow("Escape, stop") << "escape" << true << false;
    QTest::newRow("cancel, go on") << "cancel" << false << false;
    QTest::newRow("cancel, batch ends while asked, stop") << "cancel" << true << true;
    QTest::newRow("cancel, batch ends while asked, go on") << "cancel" << false << true;
}

void CVardelDlgTest::leavingDuringABatch() {
    QFETCH(QString, how);
    QFETCH(bool, stop);
    QFETCH(bool, endsWhileAsked);
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    WriteRecording(rec / "a.264", 3);
    WriteRecording(rec / "c.264", 3);
    // Seven bytes in place of an earlier result for b.264, so that a stop can be shown to leave an
    // existing MP4 untouched.
    WriteFileBytes(rec / "b.mp4", {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    // b.264 keeps the batch busy while the test acts: four frames, then 64 GiB of empty records
    // (zeros, a sparse file that takes no disk space), far more than it can read meanwhile. The
    // test ends it by cutting it back to the frames.
    WriteRecording(rec / "b.264", 4);
    // Measured before the file grows, as it is the length finishB cuts back to.
    const uintmax_t framesEnd = fs::file_size(rec / "b.264");
    // The shift needs the 64-bit type: 64 << 30 is 68,719,476,736, which a 32-bit int cannot hold.
    // Growing a file this way fills it with zeros.
    fs::resize_file(rec / "b.264", uintmax_t{64} << 30);
    auto finishB = [&] { fs::resize_file(rec / "b.264", framesEnd); };
    bool endedWhileAsked = false;
    m_prompts.answerStop = [&] {
        if (endsWhileAsked) {
            finishB();
            // Runs the event loop inside the question, as an open message box would, so the end of
            // the batch reaches the dialog before the answer does.
            endedWhileAsked = QTest::qWaitFor([&] { return !m_dialog->BatchRunning(); }, kPatience);
        }
        return stop;
    };

    Do({"folder:{dir}/rec"});
    Button("OK")->click();
    // Leaving earlier could stop the batch inside a.264, and a.mp4 would then be missing from the
    // checks below. Once b.264 is named, a.264 is finished and c.264 not yet begun.
    QVERIFY(QTest::qWaitFor([&] { return Named<QLabel>("progressLabel")->text().contains("b.264"); }, kPatience));
    QCOMPARE(Named<QLabel>("progressLabel")->text(), QStringLiteral("Converting 2 of 3: b.264"));
    if (how == "cancel") {
        Button("cancel")->click();
    } else if (how == "close") {
        m_dialog->close();
    } else {
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    }
    QCOMPARE(m_prompts.stopQuestions, 1);
    // Makes sure the row ran in the order it is meant to test: the batch was over before the
    // question was answered, or was still running.
    QCOMPARE(endedWhileAsked, endsWhileAsked);
    if (!endsWhileAsked && !stop) {
        // The batch sees a stop at the next record; going on, it reads b.264 to its end.
        QVERIFY(m_dialog->isVisible() && m_dialog->BatchRunning());
        finishB();
    }

    if (stop) {
        // The dialog does not have to vanish at once, since the batch must first notice the stop,
        // so the test waits for it to be hidden.
        QVERIFY(QTest::qWaitFor([&] { return !m_dialog->isVisible(); }, kPatience));
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
        QVERIFY(m_prompts.notices.isEmpty());
    } else {
        // Asks whether there is a notice at all instead of counting from here: if the batch ended
        // during the question, its notice may already have come.
        QVERIFY(QTest::qWaitFor([&] { return !m_prompts.notices.isEmpty(); }, kPatience));
        QCOMPARE(m_prompts.notices, QStringList{kNotice});
        QVERIFY(m_dialog->isVisible());
    }
    QCOMPARE(FramesIn(rec / "a.mp4"), size_t{3});
    // Only here was the batch really interrupted. If it ended while the question was open, all
    // three recordings are converted even when the answer was to stop, and only the notice is left
    // out.
    if (stop && !endsWhileAsked) {
        // Stopped inside b.264: nothing half-written, the earlier b.mp4 as it was, c.264 left.
        QCOMPARE(Tree(rec), (std::set<std::string>{"a.264", "a.mp4", "b.264", "b.mp4", "c.264"}));
        QCOMPARE(ReadFileBytes(rec / "b.mp4"), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    } else {
        QCOMPARE(Tree(rec), (std::set<std::string>{"a.264", "a.mp4", "b.264", "b.mp4", "c.264", "c.mp4"}));
        // Still the four frames written at the start: the empty records the batch read after them
        // add no frame.
        QCOMPARE(FramesIn(rec / "b.mp4"), size_t{4});
        QCOMPARE(FramesIn(rec / "c.mp4"), size_t{3});
    }
}

}  // namespace
}  // namespace vardel

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(vardel::CVardelDlgTest)
#include "CVardelDlgTest.moc"
