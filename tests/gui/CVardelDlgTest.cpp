// The main dialog driven as a user drives it: paths given at start, picks (answered by a fake in
// place of the file dialogs), drops, OK, cancel and the close box; batches over real recordings,
// their MP4 files checked with ffprobe, and the notice that ends every OK and what it says.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "frontend/Quantities.h"
#include "gui/CVardelDlg.h"
#include "gui/DialogUnits.h"
#include "gui/PathBox.h"
#include "gui/PathPickers.h"
#include "gui/RecordingListModel.h"
#include "gui/UserPrompts.h"
#include "preview/RecordingThumbnail.h"
#include "record/RecordFormat.h"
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

constexpr int kPatience = 120000;  // ms; a batch of small fixtures takes well under a second
const QString kNotice = QStringLiteral("Complete the task");
// Why a recording whose link leads nowhere (its drive gone) gives no MP4: a pattern, whatever
// words the core finds for it.
// The bytes read and the time taken, as the command line's summary gives them (a pattern).
const QString kFigures = QStringLiteral("[0-9.]+ k?B in [0-9.]+ m?s( \\(.+/s\\))?");
const QString kBrokenReason = QStringLiteral(".+");

// Answers the pickers in the order the test queued the answers; "" is a cancelled picker.
class FakePickers : public PathPickers {
public:
    std::string ChooseFile(QWidget*) override { return Next(files); }
    std::string ChooseFolder(QWidget*) override { return Next(folders); }

    std::deque<std::string> files;
    std::deque<std::string> folders;

private:
    static std::string Next(std::deque<std::string>& answers) {
        if (answers.empty()) throw std::logic_error("a picker was opened that the test did not expect");
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Answers the stop question as a user would, from inside the question: `answerStop` may wait
// (events go on meanwhile, as under a real message box) before it answers.
class FakePrompts : public UserPrompts {
public:
    void ShowNotice(QWidget*, const Notice& notice) override {
        notices << notice.text;
        shown.push_back(notice);
        if (noticeShown) noticeShown();
    }
    bool ConfirmStop(QWidget*) override {
        stopQuestions++;
        questionOpen = true;
        withdrawn = false;
        const bool answer = answerStop ? answerStop() : false;
        questionOpen = false;
        // A withdrawn question closed before the user could answer it.
        return !withdrawn && answer;
    }
    void OpenMp4(QWidget*, const QString& path) override { opened << path; }
    void WithdrawStop() override {
        if (!questionOpen) return;
        questionOpen = false;
        withdrawn = true;
        withdrawals++;
    }

    QStringList notices;        // their texts
    std::vector<Notice> shown;  // the whole of them
    std::function<void()> noticeShown;
    int stopQuestions = 0;
    int withdrawals = 0;
    bool questionOpen = false;  // a click on an answer closes it too
    bool withdrawn = false;
    std::function<bool()> answerStop;
    QStringList opened;  // MP4 files handed to the player
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Damage in the middle of a recording: the header of its `n`th video record zeroed, as by a
// run of bad sectors. That record is lost and the rest read on.
void ZeroTheHeaderOfTheVideoRecord(const std::string& path, int n) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    for (size_t at = kFileHeaderSize; at + kRecordHeaderSize <= bytes.size();) {
        const RecordHeader header = ParseRecordHeader(bytes.data() + at);
        if (IsVideoRecord(header.kind) && n-- == 0) {
            std::fill_n(bytes.begin() + static_cast<long>(at), kRecordHeaderSize, 0);
            WriteFileBytes(path, bytes);
            return;
        }
        at += kRecordHeaderSize + header.payloadLength;
    }
    QFAIL("too few video records");
}

size_t FramesIn(const fs::path& mp4) { return testing::ProbeStream(mp4.string(), 0).packets.size(); }

// "<letter><number>.264" in `folder`. Made by appending: GCC 12 at -O3 takes a letter put before
// a temporary string for an overlapping copy (-Wrestrict), which it is not.
fs::path NumberedRecording(const fs::path& folder, char letter, int number) {
    std::string name(1, letter);
    name.append(std::to_string(number)).append(".264");
    return folder / name;
}

// The test's folder for "{dir}" in the tables, and a name that is not UTF-8 for "{latin1}".
std::string Expand(const QString& text, const fs::path& dir) {
    std::string expanded = QString(text).replace(QStringLiteral("{dir}"), Q(dir.string())).toStdString();
    for (size_t at; (at = expanded.find("{latin1}")) != std::string::npos;) expanded.replace(at, 8, "caf\xe9");
    return expanded;
}

// A pattern of the tables, "{dir}" standing for the test's folder, matched against the whole text.
bool MatchesWhole(const QString& pattern, const QString& text, const fs::path& dir) {
    const QString expanded =
        QString(pattern).replace(QStringLiteral("{dir}"), QRegularExpression::escape(Q(dir.string())));
    return QRegularExpression(QRegularExpression::anchoredPattern(expanded)).match(text).hasMatch();
}

class CVardelDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looksAsLaidOut();
    void growsWithTheFont();
    void keepsItsArrangementAtAnySize_data();
    void keepsItsArrangementAtAnySize();
    void longPathsAreCutInTheMiddle();
    void picksChangeTheSelection_data();
    void picksChangeTheSelection();
    void pathsGivenAtStartAreChosen_data();
    void pathsGivenAtStartAreChosen();
    void droppingActsAsAPick_data();
    void droppingActsAsAPick();
    void okWithNothingToConvertStillGivesTheNotice_data();
    void okWithNothingToConvertStillGivesTheNotice();
    void folderBatchWritesTheMp4sWhileTheDialogWaits();
    void okAgainConvertsTheSelectionAgain_data();
    void okAgainConvertsTheSelectionAgain();
    void theNoticeTellsWhatCameOfIt_data();
    void theNoticeTellsWhatCameOfIt();
    void givenPathsAreConvertedInTheirOrderAsOneBatch();
    void givenPathsNeverShareOrReplaceAnMp4();
    void convertsInAWorkingFolderDeeperThanAPathCanName_data();
    void convertsInAWorkingFolderDeeperThanAPathCanName();
    void leavingDuringABatch_data();
    void leavingDuringABatch();
    void theListShowsTheRecordingsOfTheChoice_data();
    void theListShowsTheRecordingsOfTheChoice();
    void withoutADecoderTheListSaysWhy();
    void uncheckedRecordingsAreLeftOutAndConvertedOnesOpen();
    void namesAndStatesShowWholeOnTheScreen();
    void aNewChoiceReplacesTheListBeingMade();
    void onlyRowsInSightAskForThumbnails();
    void typedPathsAreTakenAsPicksAre_data();
    void typedPathsAreTakenAsPicksAre();
    void enterPressesTheButtonInFocusElseOk_data();
    void enterPressesTheButtonInFocusElseOk();
    void tabGoesAsTheWindowReads();
    void spaceTogglesTheRowInFocus();
    void fiveRowsShowAtTheSizeTheWindowOpensWith();
    void aRecordingThatFailsNeverShowsAHundredPercent();

private:
    // "file:PATH" and "folder:PATH" answer the picker with PATH ("" cancels) and press its
    // button; "given:PATH|PATH..." hands the dialog the paths the program was started with, in
    // the test's folder as working directory; "ok" presses OK and waits for the notice.
    void Do(const QStringList& actions);
    void PressOkAndWait();
    QPushButton* Button(const QString& text) const;
    // The list's rows as texts, a row's cells joined by "|", once the listing is done.
    QStringList ListedRows();
    // A control by its object name or, for a button, its text.
    QWidget* Control(const QString& name) const;
    // The dialog active, with `name` in focus.
    void FocusOn(const QString& name);
    template <typename Widget>
    Widget* Named(const char* name) const {
        return m_dialog->findChild<Widget*>(QString::fromLatin1(name));
    }

    fs::path m_start;
    std::unique_ptr<TempDir> m_dir;
    FakePickers m_pickers;
    FakePrompts m_prompts;
    std::unique_ptr<CVardelDlg> m_dialog;
};

void CVardelDlgTest::init() {
    m_start = fs::current_path();
    m_dir = std::make_unique<TempDir>();
    m_pickers = {};
    m_prompts = {};
    m_dialog = std::make_unique<CVardelDlg>(m_pickers, m_prompts);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void CVardelDlgTest::cleanup() {
    m_dialog.reset();
    // Tests move the working directory for the paths given at start; the next test starts where
    // we did.
    fs::current_path(m_start);
    m_dir.reset();
}

void CVardelDlgTest::Do(const QStringList& actions) {
    for (const QString& action : actions) {
        const QString answer = action.section(QLatin1Char(':'), 1);
        if (action.startsWith(QLatin1String("file:"))) {
            m_pickers.files.push_back(Expand(answer, m_dir->Path()));
            Button(QStringLiteral("file"))->click();
        } else if (action.startsWith(QLatin1String("folder:"))) {
            m_pickers.folders.push_back(Expand(answer, m_dir->Path()));
            Button(QStringLiteral("folder"))->click();
        } else if (action.startsWith(QLatin1String("given:"))) {
            fs::current_path(m_dir->Path());
            std::vector<std::string> paths;
            for (const QString& path : answer.split(QLatin1Char('|'))) paths.push_back(Expand(path, m_dir->Path()));
            m_dialog->TakeGivenPaths(paths);
        } else if (action == QLatin1String("ok")) {
            PressOkAndWait();
        } else {
            QFAIL(qPrintable("unknown action " + action));
        }
    }
}

void CVardelDlgTest::PressOkAndWait() {
    const qsizetype before = m_prompts.notices.size();
    Button(QStringLiteral("OK"))->click();
    QVERIFY(QTest::qWaitFor([&] { return m_prompts.notices.size() > before; }, kPatience));
}

QPushButton* CVardelDlgTest::Button(const QString& text) const {
    for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    throw std::logic_error("no button " + text.toStdString());
}

QWidget* CVardelDlgTest::Control(const QString& name) const {
    if (auto* named = m_dialog->findChild<QWidget*>(name)) return named;
    return Button(name);
}

void CVardelDlgTest::FocusOn(const QString& name) {
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    Control(name)->setFocus(Qt::TabFocusReason);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == Control(name); }));
}

void CVardelDlgTest::looksAsLaidOut() {
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Vardel"));
    QVERIFY(!m_dialog->windowIcon().isNull());
    QVERIFY(m_dialog->windowIcon().availableSizes().contains(QSize(32, 32)));
    // As wide as drawn; as tall as its content, so that no empty band shows while idle: it
    // could not be made any shorter.
    QCOMPARE(m_dialog->width(), DialogUnits(m_dialog->font()).X(320));
    QCOMPARE(m_dialog->height(), m_dialog->minimumSizeHint().height());
    QVERIFY(m_dialog->windowFlags() & Qt::WindowMinimizeButtonHint);

    QStringList labels;
    for (QLabel* label : m_dialog->findChildren<QLabel*>()) {
        if (label->isVisible()) labels << label->text();
    }
    labels.sort();
    QCOMPARE(labels, (QStringList{"Multiple files", "Single file"}));
    QVERIFY(Button("OK")->isDefault());
    auto* singleBox = Named<QLineEdit>("singlePathBox");
    auto* folderBox = Named<QLineEdit>("folderPathBox");
    // A path may be typed or pasted into either box.
    QVERIFY(!singleBox->isReadOnly() && !folderBox->isReadOnly());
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
    QVERIFY(file.left() > box.right() && file.top() < box.center().y() && file.bottom() > box.center().y());
    QVERIFY(folderBox->geometry().top() > box.bottom());
    QCOMPARE(Button("folder")->geometry().left(), file.left());
    const QRect ok = Button("OK")->geometry();
    const QRect cancel = Button("cancel")->geometry();
    QVERIFY(ok.top() > folderBox->geometry().bottom() && ok.right() < cancel.left());
    QCOMPARE(ok.top(), cancel.top());
    QVERIFY(cancel.right() > m_dialog->width() * 9 / 10);
}

void CVardelDlgTest::growsWithTheFont() {
    const QFont usual = QApplication::font();
    QFont large = usual;
    large.setPointSizeF(usual.pointSizeF() * 2);
    QApplication::setFont(large);
    const CVardelDlg larger(m_pickers, m_prompts);
    QApplication::setFont(usual);

    QVERIFY(larger.width() > m_dialog->width() * 3 / 2);
    QVERIFY(larger.height() > m_dialog->height() * 3 / 2);
}

void CVardelDlgTest::keepsItsArrangementAtAnySize_data() {
    QTest::addColumn<double>("scale");  // of the size it opens with; 0: as small as it goes
    QTest::newRow("as small as it goes") << 0.0;
    QTest::newRow("as it opens") << 1.0;
    QTest::newRow("maximised on a large screen") << 4.0;
}

void CVardelDlgTest::keepsItsArrangementAtAnySize() {
    QFETCH(double, scale);
    const DialogUnits du(m_dialog->font());
    const QSize target = scale == 0 ? QSize(1, 1) : m_dialog->size() * scale;
    m_dialog->resize(target);
    QVERIFY(QTest::qWaitFor([&] { return m_dialog->size() == target.expandedTo(m_dialog->minimumSize()); }));
    QApplication::processEvents();

    // The margins and gaps stay what they are in dialog units; the boxes take the rest of the
    // width, and the buttons stay in the bottom right corner.
    const int slack = 2;  // pixels of rounding and frame
    auto* box = Named<QLineEdit>("singlePathBox");
    const QRect file = Button("file")->geometry();
    const QRect cancel = Button("cancel")->geometry();
    QVERIFY2(box->geometry().left() <= du.X(7) + slack, qPrintable(QString::number(box->geometry().left())));
    QVERIFY(file.left() - box->geometry().right() <= du.X(2) + slack);
    QVERIFY2(m_dialog->width() - file.right() <= du.X(7) + slack,
             qPrintable(QStringLiteral("%1 of %2").arg(file.right()).arg(m_dialog->width())));
    QVERIFY(m_dialog->width() - cancel.right() <= du.X(7) + slack);
    QVERIFY(m_dialog->height() - cancel.bottom() <= du.Y(7) + slack);
    QVERIFY(Named<QLineEdit>("folderPathBox")->geometry().top() > box->geometry().bottom());
    QVERIFY(cancel.top() > Named<QLineEdit>("folderPathBox")->geometry().bottom());
}

void CVardelDlgTest::longPathsAreCutInTheMiddle() {
    std::string path;
    for (int i = 0; i < 12; ++i) path += "/folder-with-a-long-name-" + std::to_string(i);
    path += "/ch01.264";
    auto* box = Named<PathBox>("singlePathBox");

    m_pickers.files.push_back(path);
    Button("file")->click();

    const QString shown = box->text();
    QVERIFY2(shown.size() < Q(path).size(), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("/folder-with")));
    QVERIFY(shown.endsWith(QStringLiteral("/ch01.264")));
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(box->fontMetrics().horizontalAdvance(shown) < box->width());
    QCOMPARE(box->toolTip(), Q(path));
    QCOMPARE(Q(m_dialog->SinglePath()), Q(path));

    // Wide enough, the whole path shows; narrower again, it is cut again.
    const QSize usual = m_dialog->size();
    m_dialog->resize(usual.width() * 6, usual.height());
    QVERIFY(QTest::qWaitFor([&] { return box->text() == Q(path); }));
    m_dialog->resize(usual);
    QVERIFY(QTest::qWaitFor([&] { return box->text() == shown; }));
}

void CVardelDlgTest::picksChangeTheSelection_data() {
    QTest::addColumn<QStringList>("picks");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("singlePath");
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QString>("singleBox");
    QTest::addColumn<QString>("folderBox");

    QTest::newRow("nothing picked yet") << QStringList{} << -1 << ""
                                        << ""
                                        << ""
                                        << "";
    QTest::newRow("a file") << QStringList{"file:/r/a.264"} << 1 << "/r/a.264"
                            << ""
                            << "/r/a.264"
                            << "";
    QTest::newRow("a folder") << QStringList{"folder:/r"} << 2 << ""
                              << "/r/"
                              << ""
                              << "/r/";
    QTest::newRow("the root folder") << QStringList{"folder:/"} << 2 << ""
                                     << "//"
                                     << ""
                                     << "//";
    QTest::newRow("a file after a folder") << QStringList{"folder:/r", "file:/s/b.264"} << 1 << "/s/b.264"
                                           << "/r/"
                                           << "/s/b.264"
                                           << "";
    QTest::newRow("a folder after a file") << QStringList{"file:/s/b.264", "folder:/r"} << 2 << "/s/b.264"
                                           << "/r/"
                                           << ""
                                           << "/r/";
    // A cancelled file pick still selects a file, the empty one; the boxes keep their texts.
    QTest::newRow("file pick cancelled first") << QStringList{"file:"} << 1 << ""
                                               << ""
                                               << ""
                                               << "";
    QTest::newRow("file pick cancelled after a folder") << QStringList{"folder:/r", "file:"} << 1 << ""
                                                        << "/r/"
                                                        << ""
                                                        << "/r/";
    QTest::newRow("file pick cancelled after a file") << QStringList{"file:/s/b.264", "file:"} << 1 << ""
                                                      << ""
                                                      << "/s/b.264"
                                                      << "";
    // A cancelled folder pick empties the folder path and leaves the mode alone.
    QTest::newRow("folder pick cancelled first") << QStringList{"folder:"} << -1 << ""
                                                 << ""
                                                 << ""
                                                 << "";
    QTest::newRow("folder pick cancelled after a folder") << QStringList{"folder:/r", "folder:"} << 2 << ""
                                                          << ""
                                                          << ""
                                                          << "/r/";
    QTest::newRow("folder pick cancelled after a file") << QStringList{"file:/s/b.264", "folder:"} << 1 << "/s/b.264"
                                                        << ""
                                                        << "/s/b.264"
                                                        << "";
    QTest::newRow("a one-character path is kept but not shown") << QStringList{"file:/s/b.264", "file:b"} << 1 << "b"
                                                                << ""
                                                                << "/s/b.264"
                                                                << "";
}

void CVardelDlgTest::picksChangeTheSelection() {
    QFETCH(QStringList, picks);
    QFETCH(int, mode);
    QFETCH(QString, singlePath);
    QFETCH(QString, folderPath);
    QFETCH(QString, singleBox);
    QFETCH(QString, folderBox);

    Do(picks);

    QCOMPARE(static_cast<int>(m_dialog->SelectionMode()), mode);
    QCOMPARE(Q(m_dialog->SinglePath()), singlePath);
    QCOMPARE(Q(m_dialog->FolderPath()), folderPath);
    QCOMPARE(Named<QLineEdit>("singlePathBox")->text(), singleBox);
    QCOMPARE(Named<QLineEdit>("folderPathBox")->text(), folderBox);
}

void CVardelDlgTest::pathsGivenAtStartAreChosen_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("singlePath");
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("singleBox");
    QTest::addColumn<QString>("folderBox");
    QTest::addColumn<QString>("folderTip");

    const QStringList none;
    QTest::newRow("one file") << QStringList{"given:a.264"} << 1 << "{dir}/a.264"
                              << "" << none << "{dir}/a.264"
                              << ""
                              << "";
    QTest::newRow("one file by its absolute path") << QStringList{"given:{dir}/a.264"} << 1 << "{dir}/a.264"
                                                   << "" << none << "{dir}/a.264"
                                                   << ""
                                                   << "";
    QTest::newRow("one folder") << QStringList{"given:rec"} << 2 << ""
                                << "{dir}/rec/" << none << ""
                                << "{dir}/rec/"
                                << "{dir}/rec/";
    QTest::newRow("one folder ending in slashes") << QStringList{"given:rec//"} << 2 << ""
                                                  << "{dir}/rec/" << none << ""
                                                  << "{dir}/rec/"
                                                  << "{dir}/rec/";
    // Reported as failed when OK runs, like any recording that cannot be opened.
    QTest::newRow("one path that is not there") << QStringList{"given:gone.264"} << 1 << "{dir}/gone.264"
                                                << "" << none << "{dir}/gone.264"
                                                << ""
                                                << "";
    QTest::newRow("several") << QStringList{"given:a.264|rec|gone.264"} << -1 << ""
                             << "" << QStringList{"{dir}/a.264", "{dir}/rec", "{dir}/gone.264"} << ""
                             << "2 recordings and 1 folder"
                             << "{dir}/a.264\n{dir}/rec\n{dir}/gone.264";
    QTest::newRow("several folders") << QStringList{"given:rec|{dir}/rec"} << -1 << ""
                                     << "" << QStringList{"{dir}/rec", "{dir}/rec"} << ""
                                     << "2 folders"
                                     << "{dir}/rec\n{dir}/rec";
    // An empty argument names nothing; it must not turn into the working directory.
    QTest::newRow("an empty argument among them") << QStringList{"given:|a.264"} << -1 << ""
                                                  << "" << QStringList{"", "{dir}/a.264"} << ""
                                                  << "2 recordings"
                                                  << "\n{dir}/a.264";
    // A control character shows as "?", so that it cannot break the box's line.
    QTest::newRow("a control character in a name") << QStringList{"given:new\nline.264"} << 1 << "{dir}/new\nline.264"
                                                   << "" << none << "{dir}/new?line.264"
                                                   << ""
                                                   << "";
    // A desktop hands over whatever was selected; the tooltip stays of a size a screen can show.
    QStringList many;
    QStringList manyExpanded;
    QStringList tip;
    for (int i = 0; i < 25; ++i) {
        many << QStringLiteral("r%1.264").arg(i);
        manyExpanded << QStringLiteral("{dir}/r%1.264").arg(i);
        if (i < 20) tip << manyExpanded.back();
    }
    tip << QStringLiteral("... and 5 more");
    QTest::newRow("more paths than a tooltip holds") << QStringList{"given:" + many.join('|')} << -1 << ""
                                                     << "" << manyExpanded << ""
                                                     << "25 recordings" << tip.join('\n');
    // Any later choice replaces them; a cancelled file pick too, a cancelled folder pick not.
    QTest::newRow("several, then a file") << QStringList{"given:a.264|rec", "file:{dir}/x.264"} << 1 << "{dir}/x.264"
                                          << "" << none << "{dir}/x.264"
                                          << ""
                                          << "";
    QTest::newRow("several, then a folder") << QStringList{"given:a.264|rec", "folder:{dir}/rec"} << 2 << ""
                                            << "{dir}/rec/" << none << ""
                                            << "{dir}/rec/"
                                            << "{dir}/rec/";
    QTest::newRow("several, then a cancelled file pick") << QStringList{"given:a.264|rec", "file:"} << 1 << ""
                                                         << "" << none << ""
                                                         << "1 recording and 1 folder"
                                                         << "{dir}/a.264\n{dir}/rec";
    QTest::newRow("several, then a cancelled folder pick") << QStringList{"given:a.264|rec", "folder:"} << -1 << ""
                                                           << "" << QStringList{"{dir}/a.264", "{dir}/rec"} << ""
                                                           << "1 recording and 1 folder"
                                                           << "{dir}/a.264\n{dir}/rec";
}

void CVardelDlgTest::pathsGivenAtStartAreChosen() {
    QFETCH(QStringList, actions);
    QFETCH(int, mode);
    QFETCH(QString, singlePath);
    QFETCH(QString, folderPath);
    QFETCH(QStringList, given);
    QFETCH(QString, singleBox);
    QFETCH(QString, folderBox);
    QFETCH(QString, folderTip);
    const fs::path dir = m_dir->Path();
    WriteFileBytes(dir / "a.264", {1});
    fs::create_directories(dir / "rec");
    std::vector<std::string> expectedGiven;
    for (const QString& path : given) expectedGiven.push_back(Expand(path, dir));

    Do(actions);

    QCOMPARE(static_cast<int>(m_dialog->SelectionMode()), mode);
    QCOMPARE(Q(m_dialog->SinglePath()), Q(Expand(singlePath, dir)));
    QCOMPARE(Q(m_dialog->FolderPath()), Q(Expand(folderPath, dir)));
    QCOMPARE(m_dialog->GivenPaths(), expectedGiven);
    QCOMPARE(Named<QLineEdit>("singlePathBox")->text(), Q(Expand(singleBox, dir)));
    QCOMPARE(Named<QLineEdit>("folderPathBox")->text(), Q(Expand(folderBox, dir)));
    QCOMPARE(Named<QLineEdit>("folderPathBox")->toolTip(), Q(Expand(folderTip, dir)));
}

void CVardelDlgTest::droppingActsAsAPick_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("singlePath");
    QTest::addColumn<QString>("folderPath");

    QTest::newRow("a file") << QStringList{"file://{dir}/a.264"} << true << 1 << "{dir}/a.264"
                            << "";
    QTest::newRow("a folder") << QStringList{"file://{dir}/rec"} << true << 2 << ""
                              << "{dir}/rec/";
    QTest::newRow("a folder ending in a slash") << QStringList{"file://{dir}/rec/"} << true << 2 << ""
                                                << "{dir}/rec/";
    // Which of several was meant cannot be told; a web address is no file to convert.
    QTest::newRow("two files") << QStringList{"file://{dir}/a.264", "file://{dir}/rec/b.264"} << false << -1 << ""
                               << "";
    QTest::newRow("a web address") << QStringList{"https://localhost/a.264"} << false << -1 << ""
                                   << "";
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
    QApplication::sendEvent(m_dialog.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dialog.get(), &drop);

    QCOMPARE(enter.isAccepted(), accepted);
    QCOMPARE(drop.isAccepted(), accepted);
    QCOMPARE(static_cast<int>(m_dialog->SelectionMode()), mode);
    QCOMPARE(Q(m_dialog->SinglePath()), Q(Expand(singlePath, m_dir->Path())));
    QCOMPARE(Q(m_dialog->FolderPath()), Q(Expand(folderPath, m_dir->Path())));
    QCOMPARE(Named<QLineEdit>("singlePathBox")->text(), Q(Expand(singlePath, m_dir->Path())));
    QCOMPARE(Named<QLineEdit>("folderPathBox")->text(), Q(Expand(folderPath, m_dir->Path())));
}

void CVardelDlgTest::okWithNothingToConvertStillGivesTheNotice_data() {
    QTest::addColumn<QStringList>("picks");
    QTest::newRow("before any pick") << QStringList{};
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
    const std::set<std::string> before = Tree(m_dir->Path());

    Do(picks);
    PressOkAndWait();

    QCOMPARE(m_prompts.notices, QStringList{kNotice});
    QCOMPARE(Tree(m_dir->Path()), before);
    QVERIFY(Button("OK")->isEnabled());
}

void CVardelDlgTest::folderBatchWritesTheMp4sWhileTheDialogWaits() {
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec / "x.264");
    WriteRecording(rec / "a.264", 5);
    WriteRecording(rec / "b.264", 6);
    WriteRecording(rec / "x.264/d.264", 7);
    WriteFileBytes(rec / "notes.txt", {'n'});
    Do({"folder:{dir}/rec"});
    auto* bar = Named<QProgressBar>("progressBar");
    QSignalSpy barValues(bar, &QProgressBar::valueChanged);

    Button("OK")->click();

    // Until the batch's end comes back to the interface thread, it is running: one batch at a
    // time on the selection as it was, so OK, the pickers and drops are refused.
    QVERIFY(m_dialog->BatchRunning());
    QVERIFY(!Button("OK")->isEnabled());
    QVERIFY(!Button("file")->isEnabled());
    QVERIFY(!Button("folder")->isEnabled());
    QVERIFY(Button("cancel")->isEnabled());
    QVERIFY(Named<QLineEdit>("singlePathBox")->isReadOnly() && Named<QLineEdit>("folderPathBox")->isReadOnly());
    QVERIFY(bar->isVisible());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q((rec / "a.264").string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dialog.get(), &enter);
    QVERIFY(!enter.isAccepted());

    QVERIFY(QTest::qWaitFor([&] { return !m_prompts.notices.isEmpty(); }, kPatience));
    QCOMPARE(m_prompts.notices, QStringList{kNotice});
    QCOMPARE(Tree(rec),
             (std::set<std::string>{"a.264", "a.mp4", "b.264", "b.mp4", "notes.txt", "x.264", "x.264/d.264"}));
    QCOMPARE(FramesIn(rec / "a.mp4"), size_t{5});
    QCOMPARE(FramesIn(rec / "b.mp4"), size_t{6});
    // Other threads rely on the working directory: a folder batch never moves it.
    QCOMPARE(fs::current_path(), m_start);

    QVERIFY(Button("OK")->isEnabled() && Button("file")->isEnabled() && Button("folder")->isEnabled());
    QVERIFY(!Named<QLineEdit>("singlePathBox")->isReadOnly() && !Named<QLineEdit>("folderPathBox")->isReadOnly());
    QVERIFY(!bar->isVisible());
    // The bar went forward only, passed through the middle, and came to its end.
    QList<int> values;
    for (const QList<QVariant>& signal : barValues) values << signal.at(0).toInt();
    QVERIFY2(std::is_sorted(values.begin(), values.end()), qPrintable(QString::number(values.size())));
    QVERIFY(std::any_of(values.begin(), values.end(), [&](int v) { return v > 0 && v < bar->maximum(); }));
    QCOMPARE(values.last(), bar->maximum());
}

void CVardelDlgTest::okAgainConvertsTheSelectionAgain_data() {
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("between");
    QTest::newRow("a file") << QStringList{"file:{dir}/a.264"} << QStringList{};
    QTest::newRow("a folder") << QStringList{"folder:{dir}"} << QStringList{};
    // The folder of the first batch again, remembered by the dialog (the working directory is
    // elsewhere, and holds a recording of its own).
    QTest::newRow("a folder, then its pick cancelled") << QStringList{"folder:{dir}"} << QStringList{"folder:"};
}

void CVardelDlgTest::okAgainConvertsTheSelectionAgain() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, between);
    WriteRecording(m_dir->Path() / "a.264", 5);
    const fs::path mp4 = m_dir->Path() / "a.mp4";
    const TempDir elsewhere;
    WriteRecording(elsewhere / "w.264", 3);
    fs::current_path(elsewhere.Path());

    Do(first);
    PressOkAndWait();
    QCOMPARE(FramesIn(mp4), size_t{5});
    WriteFileBytes(mp4, {'o', 'l', 'd'});
    Do(between);
    PressOkAndWait();

    QCOMPARE(FramesIn(mp4), size_t{5});
    QCOMPARE(m_prompts.notices, (QStringList{kNotice, kNotice}));
    QCOMPARE(Tree(m_dir->Path()), (std::set<std::string>{"a.264", "a.mp4"}));
    QCOMPARE(Tree(elsewhere.Path()), std::set<std::string>{"w.264"});
}

void CVardelDlgTest::theNoticeTellsWhatCameOfIt_data() {
    // The informative and detailed texts are patterns matched against the whole text.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QString>("detailed");
    QTest::addColumn<int>("tone");        // 0 no icon, 1 information, 2 warning
    QTest::addColumn<QString>("folder");  // the address the notice offers to open

    const QString missing = QStringLiteral("cannot open: No such file or directory");
    QTest::newRow("nothing chosen") << QStringList{} << "Nothing was chosen: choose a recording or a folder first\\."
                                    << "" << 0 << "";
    QTest::newRow("a folder without recordings")
        << QStringList{"folder:{dir}/empty"} << "No recordings \\(\\*\\.264\\) to convert\\."
        << "" << 0 << "";
    QTest::newRow("one good recording") << QStringList{"file:{dir}/rec/a.264"} << "1 converted, 0 failed\n" + kFigures
                                        << "" << 1 << "file://{dir}/rec";
    QTest::newRow("a good and a broken recording")
        << QStringList{"folder:{dir}/rec"} << "1 converted, 1 failed\n" + kFigures << "broken\\.264: " + kBrokenReason
        << 1 << "file://{dir}/rec";
    QTest::newRow("a file that is not there") << QStringList{"file:{dir}/gone.264"} << "0 converted, 1 failed"
                                              << "gone\\.264: " + missing << 2 << "";
    QTest::newRow("every recording failed")
        << QStringList{"folder:{dir}/bad"} << "0 converted, 2 failed"
        << "broken\\.264: " + kBrokenReason + "\nbroken2\\.264: " + kBrokenReason << 2 << "";
    QTest::newRow("a folder removed after it was picked")
        << QStringList{"folder:{dir}/removed"} << "0 converted, 0 failed\n1 folder could not be read"
        << "{dir}/removed/: cannot enter the folder: No such file or directory" << 2 << "";
    QTest::newRow("a recording cut short")
        << QStringList{"file:{dir}/cut.264"} << "1 converted, 0 failed\n" + kFigures + "\n1 converted with warnings"
        << "cut\\.264: warning: the last record is cut short at byte \\d+; .+" << 1 << "file://{dir}";
    QTest::newRow("a recording damaged in the middle")
        << QStringList{"file:{dir}/damaged.264"} << "1 converted, 0 failed\n" + kFigures + "\n1 converted with warnings"
        << "damaged\\.264 -> damaged\\.mp4: 24 video frames, .+, 1 damaged region skipped\n"
           "damaged\\.264: warning: bytes \\d+-\\d+ damaged: skipped, .+ lost, conversion went on"
        << 1 << "file://{dir}";
    // Paths given on the command line are named as given, absolute or relative.
    QTest::newRow("given paths") << QStringList{"given:{dir}/rec|gone.264"} << "1 converted, 2 failed\n" + kFigures
                                 << "{dir}/rec/broken\\.264: " + kBrokenReason + "\ngone\\.264: " + missing << 1
                                 << "file://{dir}/rec";
    // A name must not break the notice's lines.
    QTest::newRow("a control character in a name") << QStringList{"file:{dir}/new\nline.264"} << "0 converted, 1 failed"
                                                   << "new\\?line\\.264: " + missing << 2 << "";
    // The address leads to the folder even when its name is not UTF-8.
    QTest::newRow("a folder whose name is not UTF-8")
        << QStringList{"folder:{dir}/{latin1}"} << "1 converted, 0 failed\n" + kFigures << "" << 1
        << "file://{dir}/caf%E9";
}

void CVardelDlgTest::theNoticeTellsWhatCameOfIt() {
    QFETCH(QStringList, actions);
    QFETCH(QString, informative);
    QFETCH(QString, detailed);
    QFETCH(int, tone);
    QFETCH(QString, folder);
    const fs::path dir = m_dir->Path();
    for (const char* sub : {"rec", "bad", "empty", "{latin1}"}) fs::create_directories(dir / Expand(sub, dir));
    WriteRecording(dir / "rec/a.264", 5);
    fs::create_symlink("/nowhere/ch01.264", dir / "rec/broken.264");
    fs::create_symlink("/nowhere/ch01.264", dir / "bad/broken.264");
    fs::create_symlink("/nowhere/ch02.264", dir / "bad/broken2.264");
    WriteRecording(dir / Expand("{latin1}/c.264", dir), 3);
    WriteRecording(dir / "cut.264", 5);
    fs::resize_file(dir / "cut.264", fs::file_size(dir / "cut.264") - 100);
    WriteRecording(dir / "damaged.264", 25);
    ZeroTheHeaderOfTheVideoRecord(dir / "damaged.264", 12);

    Do(actions);
    PressOkAndWait();

    QCOMPARE(m_prompts.shown.size(), size_t{1});
    const Notice& notice = m_prompts.shown.front();
    QCOMPARE(notice.text, kNotice);
    QVERIFY2(MatchesWhole(informative, notice.informative, dir), qPrintable(notice.informative));
    QVERIFY2(MatchesWhole(detailed, notice.detailed, dir), qPrintable(notice.detailed));
    QCOMPARE(int(notice.tone), tone);
    QCOMPARE(QString::fromLatin1(notice.folder.toEncoded()), Q(Expand(folder, dir)));
}

void CVardelDlgTest::givenPathsAreConvertedInTheirOrderAsOneBatch() {
    const fs::path dir = m_dir->Path();
    fs::create_directories(dir / "rec");
    WriteRecording(dir / "rec/a.264", 5);
    fs::create_symlink("/nowhere/ch01.264", dir / "rec/broken.264");
    WriteRecording(dir / "b.264", 6);
    Do({"given:z-gone.264|rec|b.264|a-gone.264"});
    QCOMPARE(Named<QLineEdit>("folderPathBox")->text(), QStringLiteral("3 recordings and 1 folder"));
    auto* bar = Named<QProgressBar>("progressBar");
    QSignalSpy barValues(bar, &QProgressBar::valueChanged);

    PressOkAndWait();
    // Again: the first batch left nothing behind that changes what the same paths mean.
    PressOkAndWait();

    QCOMPARE(m_prompts.shown.size(), size_t{2});
    for (const Notice& notice : m_prompts.shown) {
        QVERIFY2(notice.informative.startsWith(QStringLiteral("2 converted, 3 failed\n")),
                 qPrintable(notice.informative));
        const QString reasons = QStringLiteral(
                                    "z-gone\\.264: cannot open: No such file or directory\n"
                                    "rec/broken\\.264: %1\n"
                                    "a-gone\\.264: cannot open: No such file or directory")
                                    .arg(kBrokenReason);
        QVERIFY2(MatchesWhole(reasons, notice.detailed, dir), qPrintable(notice.detailed));
        QCOMPARE(notice.tone, Notice::Tone::Information);
        QCOMPARE(notice.folder, QUrl::fromLocalFile(Q((dir / "rec").string())));
    }
    QCOMPARE(FramesIn(dir / "rec/a.mp4"), size_t{5});
    QCOMPARE(FramesIn(dir / "b.mp4"), size_t{6});
    QCOMPARE(Tree(dir), (std::set<std::string>{"b.264", "b.mp4", "rec", "rec/a.264", "rec/a.mp4", "rec/broken.264"}));
    // One plan for the whole batch: the bar went back only when the second OK began, and only
    // from its end; it never started over when the next path began.
    QList<int> values;
    for (const QList<QVariant>& signal : barValues) values << signal.at(0).toInt();
    QList<qsizetype> wentBack;
    for (qsizetype i = 1; i < values.size(); ++i) {
        if (values[i] < values[i - 1]) wentBack << i;
    }
    QCOMPARE(wentBack.size(), qsizetype{1});
    QCOMPARE(values[wentBack.front() - 1], bar->maximum());
    QCOMPARE(values.last(), bar->maximum());
    QVERIFY(std::any_of(values.begin(), values.end(), [&](int v) { return v > 0 && v < bar->maximum(); }));
}

void CVardelDlgTest::convertsInAWorkingFolderDeeperThanAPathCanName_data() {
    QTest::addColumn<QStringList>("given");
    QTest::newRow("a recording given") << QStringList{"a.264"};
    QTest::newRow("recordings given") << QStringList{"a.264", "b.264"};
    // Before any folder batch, a folder pick cancelled after another converts the folder the
    // dialog began in.
    QTest::newRow("a folder pick cancelled") << QStringList{};
}

// Started in a folder whose absolute path the system could not open, the dialog converts what it
// was given there through the paths as given.
void CVardelDlgTest::convertsInAWorkingFolderDeeperThanAPathCanName() {
    QFETCH(QStringList, given);
    const testing::DeepWorkingDirectory deep(m_dir->Path(), 4400);
    WriteRecording("a.264", 5);
    WriteRecording("b.264", 6);
    m_dialog = std::make_unique<CVardelDlg>(m_pickers, m_prompts);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    if (given.isEmpty()) {
        m_pickers.folders = {m_dir->Path().string(), ""};
        Button("folder")->click();
        Button("folder")->click();
    } else {
        std::vector<std::string> paths;
        for (const QString& path : given) paths.push_back(path.toStdString());
        m_dialog->TakeGivenPaths(paths);
    }

    PressOkAndWait();

    const qsizetype converted = given.isEmpty() ? 2 : given.size();
    QCOMPARE(m_prompts.shown.size(), size_t{1});
    const QString counts = QStringLiteral("%1 converted, 0 failed\n").arg(converted);
    QVERIFY2(m_prompts.shown.front().informative.startsWith(counts), qPrintable(m_prompts.shown.front().informative));
    QCOMPARE(FramesIn("a.mp4"), size_t{5});
    QCOMPARE(fs::exists("b.mp4"), converted == 2);
    // Its threads read through paths that hold only here.
    m_dialog.reset();
}

// The paths given are planned as the command line plans its PATHs: "cam" and "cam.264" both
// name cam.mp4, so the later gets a name of its own; "old.mp4", a recording of the batch, is
// replaced neither by the MP4 of "old.264" given before it nor by its own.
void CVardelDlgTest::givenPathsNeverShareOrReplaceAnMp4() {
    const fs::path dir = m_dir->Path();
    WriteRecording(dir / "cam.264", 2);
    WriteRecording(dir / "cam", 3);
    WriteRecording(dir / "old.264", 4);
    WriteRecording(dir / "old.mp4", 5);
    const std::vector<uint8_t> oldRecording = ReadFileBytes(dir / "old.mp4");
    Do({"given:cam.264|cam|old.264|old.mp4", "ok"});

    QCOMPARE(FramesIn(dir / "cam.mp4"), size_t{2});
    QCOMPARE(FramesIn(dir / "cam-2.mp4"), size_t{3});
    QCOMPARE(ReadFileBytes(dir / "old.mp4"), oldRecording);
    QCOMPARE(Tree(dir), (std::set<std::string>{"cam", "cam.264", "cam.mp4", "cam-2.mp4", "old.264", "old.mp4"}));
    QCOMPARE(m_prompts.shown.size(), size_t{1});
    QVERIFY2(m_prompts.shown.front().informative.startsWith(QStringLiteral("2 converted, 2 failed\n")),
             qPrintable(m_prompts.shown.front().informative));
    const QString details = m_prompts.shown.front().detailed;
    QVERIFY2(details.contains(QStringLiteral("old.264: ")) && details.contains(QStringLiteral("old.mp4: ")),
             qPrintable(details));
}

void CVardelDlgTest::leavingDuringABatch_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stop");
    // When the batch ends: "" after the answer has been acted on; "while asked" with the question
    // open, before any answer; "as Stop is clicked" just after the click, before the dialog reads
    // the answer; "before the stop arrives" with the batch's end still on its way when Stop is
    // acted on.
    QTest::addColumn<QString>("ends");
    QTest::addColumn<int>("jobs");  // recordings converted at once

    QTest::newRow("cancel, stop") << "cancel" << true << "" << 1;
    QTest::newRow("close box, stop") << "close" << true << "" << 1;
    QTest::newRow("Escape, stop") << "escape" << true << "" << 1;
    QTest::newRow("cancel, go on") << "cancel" << false << "" << 1;
    // The question goes when the batch ends, whatever the user was about to answer.
    QTest::newRow("Escape, batch ends while asked, about to stop") << "escape" << true << "while asked" << 1;
    QTest::newRow("cancel, batch ends while asked, about to go on") << "cancel" << false << "while asked" << 1;
    QTest::newRow("cancel, batch ends as Stop is clicked") << "cancel" << true << "as Stop is clicked" << 1;
    QTest::newRow("cancel, batch ends before the stop arrives") << "cancel" << true << "before the stop arrives" << 1;
    // Two recordings being read when the user leaves: the stop reaches both.
    QTest::newRow("two jobs, cancel, stop") << "cancel" << true << "" << 2;
    QTest::newRow("two jobs, cancel, go on") << "cancel" << false << "" << 2;
    QTest::newRow("two jobs, batch ends while asked, about to stop") << "cancel" << true << "while asked" << 2;
    QTest::newRow("two jobs, batch ends before the stop arrives") << "cancel" << true << "before the stop arrives" << 2;
}

void CVardelDlgTest::leavingDuringABatch() {
    QFETCH(QString, how);
    QFETCH(bool, stop);
    QFETCH(QString, ends);
    QFETCH(int, jobs);
    m_dialog = std::make_unique<CVardelDlg>(m_pickers, m_prompts, nullptr, static_cast<unsigned>(jobs));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    WriteRecording(rec / "a.264", 3);
    WriteRecording(rec / "c.264", 3);
    WriteFileBytes(rec / "b.mp4", {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    // The first of the batch fails: a batch that ends must tell so, whatever else happens.
    fs::create_symlink("/nowhere/ch01.264", rec / "0-broken.264");
    // b.264 keeps the batch busy while the test acts: four frames, then 64 GiB of empty records
    // (zeros, a sparse file that takes no disk space), far more than it can read meanwhile. The
    // test ends it by cutting it back to the frames. With two jobs, c.264 (five frames) does the
    // same beside it once a.264 is done.
    const std::vector<fs::path> busy =
        jobs == 1 ? std::vector<fs::path>{rec / "b.264"} : std::vector<fs::path>{rec / "b.264", rec / "c.264"};
    std::vector<uintmax_t> framesEnd;
    for (const fs::path& path : busy) {
        WriteRecording(path, path.filename() == "b.264" ? 4 : 5);
        framesEnd.push_back(fs::file_size(path));
        fs::resize_file(path, uintmax_t{64} << 30);
    }
    auto finishBusy = [&] {
        for (size_t i = 0; i < busy.size(); ++i) fs::resize_file(busy[i], framesEnd[i]);
    };
    bool endedWhileAsked = false;
    m_prompts.answerStop = [&] {
        if (ends == "as Stop is clicked") m_prompts.questionOpen = false;  // the click closed it
        if (ends == "while asked" || ends == "as Stop is clicked") {
            finishBusy();
            endedWhileAsked = QTest::qWaitFor([&] { return !m_dialog->BatchRunning(); }, kPatience);
        } else if (ends == "before the stop arrives") {
            // Every MP4 file written (the last recordings are the busy ones), and no event
            // handled meanwhile: the batch's end is still to come when the answer is acted on.
            finishBusy();
            QElapsedTimer waited;
            waited.start();
            while (!fs::exists(rec / "c.mp4") || ReadFileBytes(rec / "b.mp4").size() < 8) {
                if (waited.elapsed() > kPatience) return stop;
                QThread::msleep(10);
            }
        }
        return stop;
    };
    bool visibleAtNotice = false;
    m_prompts.noticeShown = [&] { visibleAtNotice = m_dialog->isVisible(); };

    Do({"folder:{dir}/rec"});
    Button("OK")->click();
    const QString last =
        jobs == 1 ? QStringLiteral("Converting 3 of 4: b.264") : QStringLiteral("Converting 4 of 4: c.264");
    QVERIFY(QTest::qWaitFor([&] { return Named<QLabel>("progressLabel")->text() == last; }, kPatience));
    // The command line's figures: a.264 done, 0-broken.264 failed, the rest being read (how far changes by the
    // moment), the bytes of all in the total.
    const uint64_t sizes = fs::file_size(rec / "a.264") + fs::file_size(rec / "b.264") + fs::file_size(rec / "c.264");
    const QString figures = Named<QLabel>("progressFigures")->text();
    QVERIFY2(figures.contains(QRegularExpression(QStringLiteral("2/4 recordings +[0-9.]+ [kMG]?B of ") +
                                                 QRegularExpression::escape(Q(FormatBytes(sizes))))),
             qPrintable(figures));
    // With a.264's bytes read and the rest slow to come, the speed and the time left are shown
    // and kept up to date.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QString now = Named<QLabel>("progressFigures")->text();
                     return now.contains(QRegularExpression(QStringLiteral("B/s +[0-9:]+ left$")));
                 },
                 kPatience),
             qPrintable(Named<QLabel>("progressFigures")->text()));
    if (how == "cancel") {
        Button("cancel")->click();
    } else if (how == "close") {
        m_dialog->close();
    } else {
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    }
    QCOMPARE(m_prompts.stopQuestions, 1);
    QCOMPARE(endedWhileAsked, ends == "while asked" || ends == "as Stop is clicked");
    // Only a question still open when the batch ends is withdrawn.
    QCOMPARE(m_prompts.withdrawals, ends == "while asked" ? 1 : 0);
    if (ends.isEmpty() && !stop) {
        // The batch sees a stop at the next record; going on, it reads the rest to its end.
        QVERIFY(m_dialog->isVisible() && m_dialog->BatchRunning());
        finishBusy();
    }

    // Stopped, the dialog closes without a notice: the user chose to give the batch up. Any
    // batch that ended by itself has its notice, before the dialog closes if Stop was the
    // answer.
    const bool stoppedForReal = stop && ends.isEmpty();
    const bool closes = stop && ends != "while asked";
    if (closes) {
        QVERIFY(QTest::qWaitFor([&] { return !m_dialog->isVisible(); }, kPatience));
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !m_prompts.notices.isEmpty(); }, kPatience));
        QVERIFY(m_dialog->isVisible());
    }
    QCOMPARE(m_prompts.notices, stoppedForReal ? QStringList{} : QStringList{kNotice});
    if (!stoppedForReal) {
        QVERIFY(visibleAtNotice);
        const Notice& notice = m_prompts.shown.front();
        QVERIFY2(notice.informative.startsWith(QStringLiteral("3 converted, 1 failed\n")),
                 qPrintable(notice.informative));
        QVERIFY2(notice.detailed.startsWith(QStringLiteral("0-broken.264: ")), qPrintable(notice.detailed));
    }
    QCOMPARE(FramesIn(rec / "a.mp4"), size_t{3});
    if (stoppedForReal) {
        // Stopped inside b.264 (and c.264): nothing half-written, the earlier b.mp4 as it was, and
        // c.264 left unconverted.
        QCOMPARE(Tree(rec), (std::set<std::string>{"a.264", "a.mp4", "b.264", "b.mp4", "c.264", "0-broken.264"}));
        QCOMPARE(ReadFileBytes(rec / "b.mp4"), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    } else {
        QCOMPARE(Tree(rec),
                 (std::set<std::string>{"a.264", "a.mp4", "b.264", "b.mp4", "c.264", "c.mp4", "0-broken.264"}));
        QCOMPARE(FramesIn(rec / "b.mp4"), size_t{4});
        QCOMPARE(FramesIn(rec / "c.mp4"), size_t{jobs == 1 ? 3u : 5u});
    }
}

QStringList CVardelDlgTest::ListedRows() {
    if (!QTest::qWaitFor([&] { return !m_dialog->Listing(); }, kPatience)) return {QStringLiteral("still listing")};
    QAbstractItemModel* model = Named<QTableView>("recordingList")->model();
    // Thumbnails are decoded for the rows asked for: all of them here, then a moment for each to
    // come or to say why there is none. (A pipe the user named is never decoded: its cell stays
    // empty, and the wait ends at its bound.)
    const auto thumbnailCell = [&](int row) {
        const QModelIndex index = model->index(row, 1);
        const QVariant picture = index.data(Qt::DecorationRole);
        return picture.isValid() && !picture.value<QImage>().isNull() ? QStringLiteral("picture")
                                                                      : index.data().toString();
    };
    for (int row = 0; row < model->rowCount(); ++row) model->index(row, 1).data();
    static_cast<void>(QTest::qWaitFor(
        [&] {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (thumbnailCell(row).isEmpty()) return false;
            }
            return true;
        },
        3000));
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            cells << (column == 1 ? thumbnailCell(row) : model->index(row, column).data().toString());
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

void CVardelDlgTest::theListShowsTheRecordingsOfTheChoice_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("rows");  // name|thumbnail|length|size|picture|sound|state
    QTest::newRow("nothing chosen") << QStringList{} << QStringList{};
    QTest::newRow("a folder") << QStringList{"folder:{dir}/rec"}
                              << QStringList{"a.264|picture|0:01|{a}|{picture}|A-law|",
                                             "b.264|picture|0:00|{b}|{picture}|none|",
                                             "broken.264|no thumbnail||{broken}|no video|none|nothing to convert: .+",
                                             "fifo.264|no thumbnail||0 B|||cannot read: .+"};
    QTest::newRow("a file") << QStringList{"file:{dir}/rec/a.264"}
                            << QStringList{"a.264|picture|0:01|{a}|{picture}|A-law|"};
    QTest::newRow("a cancelled file pick empties it") << QStringList{"folder:{dir}/rec", "file:"} << QStringList{};
    // A pipe named by the user is not read for the list: its bytes belong to the conversion.
    QTest::newRow("a pipe named by the user")
        << QStringList{"file:{dir}/rec/fifo.264"}
        << QStringList{"fifo.264|||0 B|||not a regular file: read only when converted"};
    QTest::newRow("a folder that is not there")
        << QStringList{"folder:{dir}/gone"} << QStringList{"{dir}/gone/|no thumbnail||0 B|||cannot read: .+"};
    QTest::newRow("several paths") << QStringList{"given:rec/b.264|rec/a.264"}
                                   << QStringList{"b.264|picture|0:00|{b}|{picture}|none|",
                                                  "a.264|picture|0:01|{a}|{picture}|A-law|"};
}

void CVardelDlgTest::theListShowsTheRecordingsOfTheChoice() {
    QFETCH(QStringList, actions);
    QFETCH(QStringList, rows);
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    WriteRecording(rec / "a.264", 25);
    WriteRecording(rec / "b.264", 3, {}, 0);
    WriteFileBytes(rec / "broken.264", std::vector<uint8_t>(100, 0));
    testing::RecordingPipe fifo((rec / "fifo.264").string());
    const fs::path start = fs::current_path();

    Do(actions);

    const QStringList listed = ListedRows();
    QCOMPARE(listed.size(), rows.size());
    const auto size = [&](const char* name) {
        return QRegularExpression::escape(Q(FormatBytes(fs::file_size(rec / name))));
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString pattern = QRegularExpression::escape(rows[i]).replace(QStringLiteral("\\.\\+"), QStringLiteral(".+"));
        pattern.replace(QStringLiteral("\\{a\\}"), size("a.264"))
            .replace(QStringLiteral("\\{b\\}"), size("b.264"))
            .replace(QStringLiteral("\\{broken\\}"), size("broken.264"))
            .replace(QStringLiteral("\\{picture\\}"), QStringLiteral("\\d+x\\d+"))
            .replace(QStringLiteral("\\{dir\\}"), QRegularExpression::escape(Q(m_dir->Path().string())));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(listed[i]).hasMatch(),
                 qPrintable(listed[i] + " does not match " + rows[i]));
    }
    // Nothing of it was written, and the pipe's bytes are all still there for the conversion.
    QCOMPARE(Tree(rec), (std::set<std::string>{"a.264", "b.264", "broken.264", "fifo.264"}));
    fs::current_path(start);
    // Rows appear only with recordings; none, and the window has no empty band.
    QCOMPARE(Named<QTableView>("recordingList")->isVisible(), !rows.isEmpty());
    // The window widened to show every column: no row's sound or state hides to the right.
    if (!rows.isEmpty()) {
        auto* list = Named<QTableView>("recordingList");
        QVERIFY2(list->horizontalHeader()->length() <= list->viewport()->width(),
                 qPrintable(QString("%1 > %2").arg(list->horizontalHeader()->length()).arg(list->viewport()->width())));
    }
    // The decoder is there: a row without a picture says so itself, and no note speaks for all.
    QVERIFY(!Named<QLabel>("listNote")->text().startsWith(QStringLiteral("No thumbnails: ")));
    // A row's picture is the thumbnail of its recording, pixel for pixel (no colour swapped, no
    // row shifted on its way into the list).
    QAbstractItemModel* model = Named<QTableView>("recordingList")->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QImage shown = model->index(row, 1).data(Qt::DecorationRole).value<QImage>();
        if (shown.isNull()) continue;
        const QString name = model->index(row, 0).data().toString();
        PlannedRecording recording;
        recording.path = (rec / name.toStdString()).string();
        const Thumbnail decoded = DecodeThumbnail(recording, 64, 36);
        QCOMPARE(decoded.outcome, ThumbnailOutcome::Decoded);
        QCOMPARE(shown.size(), QSize(decoded.width, decoded.height));
        const QImage rgb = shown.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* line = rgb.constScanLine(y);
            QVERIFY2(std::equal(line, line + decoded.width * 3, decoded.rgb.begin() + y * decoded.width * 3),
                     qPrintable(name + " differs in line " + QString::number(y)));
        }
    }
}

// Run with a libavcodec that cannot be used (see tests/CMakeLists.txt): every row says it has no
// thumbnail, the note under the list says why once, and the rest of the list is as with one.
void CVardelDlgTest::withoutADecoderTheListSaysWhy() {
    if (qEnvironmentVariableIsEmpty("VARDEL_EXPECT_NO_DECODER")) QSKIP("runs with a libavcodec that cannot be used");
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    WriteRecording(rec / "a.264", 25);
    Do({"folder:{dir}/rec"});
    const QStringList rows = ListedRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].startsWith(QStringLiteral("a.264|no thumbnail|0:01|")), qPrintable(rows[0]));
    QVERIFY2(Named<QLabel>("listNote")->text().startsWith(QStringLiteral("No thumbnails: ")),
             qPrintable(Named<QLabel>("listNote")->text()));
    PressOkAndWait();
    QVERIFY(fs::exists(rec / "a.mp4"));
}

void CVardelDlgTest::uncheckedRecordingsAreLeftOutAndConvertedOnesOpen() {
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    WriteRecording(rec / "a.264", 5);
    WriteRecording(rec / "b.264", 6);
    WriteRecording(rec / "c.264", 7);
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 3);
    auto* list = Named<QTableView>("recordingList");
    QAbstractItemModel* model = list->model();
    QVERIFY(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QStringList states;
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex&) {
        if (from.row() == 0) states << model->index(0, model->columnCount() - 1).data().toString();
    });

    PressOkAndWait();

    QCOMPARE(Tree(rec), (std::set<std::string>{"a.264", "a.mp4", "b.264", "c.264", "c.mp4"}));
    QCOMPARE(FramesIn(rec / "c.mp4"), size_t{7});
    const QStringList rows = ListedRows();
    QVERIFY2(rows[0].endsWith(QStringLiteral("|converted")), qPrintable(rows[0]));
    QVERIFY2(rows[1].endsWith(QStringLiteral("|left out")), qPrintable(rows[1]));
    QVERIFY2(rows[2].endsWith(QStringLiteral("|converted")), qPrintable(rows[2]));
    // The first row went through its states in order.
    QVERIFY2(
        states.contains(QStringLiteral("waiting")) && states.last() == QStringLiteral("converted") &&
            std::any_of(states.begin(), states.end(), [](const QString& s) { return s.startsWith("converting "); }),
        qPrintable(states.join(',')));
    QVERIFY(m_prompts.shown.back().informative.startsWith(QStringLiteral("2 converted, 0 failed")));

    // A converted row opens its MP4 file; one left out opens nothing.
    emit list->doubleClicked(model->index(1, 0));
    emit list->doubleClicked(model->index(0, 3));
    QCOMPARE(m_prompts.opened, QStringList{Q((rec / "a.mp4").string())});
}

// A row is told by its name, which holds the camera and the hour: the name shows whole, and so
// does the state of a recording converted past damage; the window that widened for them stays on
// the screen.
void CVardelDlgTest::namesAndStatesShowWholeOnTheScreen() {
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    const std::string longName = "ch03_20261201_080000-entrance.264";
    WriteRecording(rec / "a.264", 20);
    ZeroTheHeaderOfTheVideoRecord((rec / "a.264").string(), 12);  // the later first: the walk to it needs the headers
    ZeroTheHeaderOfTheVideoRecord((rec / "a.264").string(), 4);
    WriteRecording(rec / longName, 5);
    // Near the screen's right edge, where widening for the list would take it past.
    const QRect screen = m_dialog->screen()->availableGeometry();
    m_dialog->move(screen.right() - m_dialog->frameGeometry().width(), screen.top());
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 2);
    PressOkAndWait();

    auto* list = Named<QTableView>("recordingList");
    QAbstractItemModel* model = list->model();
    const QString state = model->index(0, RecordingListModel::State).data().toString();
    QVERIFY2(state.contains(QStringLiteral("2 damaged regions skipped")), qPrintable(state));
    const auto fits = [&](int row, int column) {
        const QString text = model->index(row, column).data().toString();
        // The check box and the cell's margins come on top of the text.
        const int needed = list->fontMetrics().horizontalAdvance(text) + (column == RecordingListModel::Name ? 20 : 4);
        return std::pair{needed <= list->columnWidth(column), text + " needs " + QString::number(needed) + " px, has " +
                                                                  QString::number(list->columnWidth(column))};
    };
    for (const auto& [row, column] :
         {std::pair{1, int{RecordingListModel::Name}}, std::pair{0, int{RecordingListModel::State}}}) {
        const auto [fitting, why] = fits(row, column);
        QVERIFY2(fitting, qPrintable(why));
    }
    QVERIFY2(screen.contains(m_dialog->frameGeometry()), qPrintable(QString("%1,%2 %3x%4 off the screen")
                                                                        .arg(m_dialog->frameGeometry().x())
                                                                        .arg(m_dialog->frameGeometry().y())
                                                                        .arg(m_dialog->frameGeometry().width())
                                                                        .arg(m_dialog->frameGeometry().height())));
}

void CVardelDlgTest::aNewChoiceReplacesTheListBeingMade() {
    // The first folder is long to list; the second choice must not wait for it, nor get its rows.
    const fs::path slow = m_dir->Path() / "slow";
    const fs::path quick = m_dir->Path() / "quick";
    fs::create_directories(slow);
    fs::create_directories(quick);
    for (int i = 0; i < 300; ++i) WriteRecording(NumberedRecording(slow, 's', i), 25);
    WriteRecording(quick / "q.264", 3);

    Do({"folder:{dir}/slow", "folder:{dir}/quick"});

    const QStringList rows = ListedRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].startsWith(QStringLiteral("q.264|")), qPrintable(rows[0]));
    QVERIFY(!rows[0].endsWith(QStringLiteral("reading...")));

    // Closing the dialog in the middle of a listing stops it; nothing it would still tell
    // reaches a dialog that is gone.
    Do({"folder:{dir}/slow"});
    QVERIFY(m_dialog->Listing());
    m_dialog.reset();
    QTest::qWait(50);
}

void CVardelDlgTest::onlyRowsInSightAskForThumbnails() {
    // A folder of thousands must not decode thousands of pictures nobody looks at.
    const fs::path many = m_dir->Path() / "many";
    fs::create_directories(many);
    for (int i = 0; i < 200; ++i) WriteRecording(NumberedRecording(many, 'm', i), 3);
    auto* list = Named<QTableView>("recordingList");
    QSignalSpy wanted(list->model(), SIGNAL(thumbnailWanted(int)));

    Do({"folder:{dir}/many"});
    QVERIFY(QTest::qWaitFor([&] { return !m_dialog->Listing() && !wanted.isEmpty(); }, kPatience));
    QTest::qWait(100);

    QCOMPARE(list->model()->rowCount(), 200);
    QVERIFY2(wanted.size() < 50, qPrintable(QString::number(wanted.size())));
    QCOMPARE(wanted.first().at(0).toInt(), 0);
}

void CVardelDlgTest::typedPathsAreTakenAsPicksAre_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");  // "{dir}" the test's folder, also the working directory
    QTest::addColumn<int>("key");        // Return, or Tab to leave the box
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("singlePath");
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QString>("shown");  // in the box afterwards
    QTest::addColumn<QString>("note");   // under it, a pattern; "" none
    QTest::addColumn<int>("rows");       // the list's, which follows the choice
    QTest::addColumn<QStringList>("mp4s");
    const QString file = QStringLiteral("singlePathBox");
    const QString folder = QStringLiteral("folderPathBox");
    const int enter = Qt::Key_Return;
    const int leave = Qt::Key_Tab;
    // Each starts with the folder chosen by its picker; a path taken on Enter is converted at once.
    QTest::newRow("a file, Enter") << file << "{dir}/rec/a.264" << enter << 1 << "{dir}/rec/a.264"
                                   << "{dir}/rec/"
                                   << "{dir}/rec/a.264"
                                   << "" << 1 << QStringList{"a.mp4"};
    QTest::newRow("a file, relative, leaving the box") << file << "rec/a.264" << leave << 1 << "{dir}/rec/a.264"
                                                       << "{dir}/rec/"
                                                       << "{dir}/rec/a.264"
                                                       << "" << 1 << QStringList{};
    QTest::newRow("a folder, Enter") << folder << "{dir}/other" << enter << 2 << ""
                                     << "{dir}/other/"
                                     << "{dir}/other/"
                                     << "" << 1 << QStringList{"c.mp4"};
    QTest::newRow("a folder with slashes, leaving the box") << folder << "other//" << leave << 2 << ""
                                                            << "{dir}/other/"
                                                            << "{dir}/other/"
                                                            << "" << 1 << QStringList{};
    // Refused: the choice stays, and OK is not pressed. On Enter the text stays to be corrected;
    // leaving, the box shows the choice again.
    QTest::newRow("a file that is not there, Enter") << file << "{dir}/gone.264" << enter << 2 << ""
                                                     << "{dir}/rec/"
                                                     << "{dir}/gone.264"
                                                     << "{dir}/gone.264 is not there\\." << 2 << QStringList{};
    QTest::newRow("a file that is not there, leaving the box")
        << file << "{dir}/gone.264" << leave << 2 << ""
        << "{dir}/rec/"
        << ""
        << "{dir}/gone.264 is not there\\." << 2 << QStringList{};
    QTest::newRow("a folder in the file box") << file << "{dir}/other" << enter << 2 << ""
                                              << "{dir}/rec/"
                                              << "{dir}/other"
                                              << "{dir}/other is a folder: .+" << 2 << QStringList{};
    QTest::newRow("a file in the folder box") << folder << "{dir}/rec/a.264" << leave << 2 << ""
                                              << "{dir}/rec/"
                                              << "{dir}/rec/"
                                              << "{dir}/rec/a.264 is not a folder\\." << 2 << QStringList{};
    QTest::newRow("the box emptied") << folder << "" << enter << 2 << ""
                                     << "{dir}/rec/"
                                     << ""
                                     << "Type the path of a folder, .+" << 2 << QStringList{};
}

void CVardelDlgTest::typedPathsAreTakenAsPicksAre() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, mode);
    QFETCH(QString, singlePath);
    QFETCH(QString, folderPath);
    QFETCH(QString, shown);
    QFETCH(QString, note);
    QFETCH(int, rows);
    QFETCH(QStringList, mp4s);
    fs::create_directories(m_dir->Path() / "rec");
    fs::create_directories(m_dir->Path() / "other");
    WriteRecording(m_dir->Path() / "rec/a.264", 3);
    WriteRecording(m_dir->Path() / "rec/b.264", 3);
    WriteRecording(m_dir->Path() / "other/c.264", 3);
    fs::current_path(m_dir->Path());
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 2);
    FocusOn(box);
    auto* edit = Named<QLineEdit>(qPrintable(box));

    // Typed over what the box showed, as after a click and Ctrl+A.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, Q(Expand(typed, m_dir->Path())));
    QTest::keyClick(edit, static_cast<Qt::Key>(key));
    if (!mp4s.isEmpty()) QVERIFY(QTest::qWaitFor([&] { return !m_prompts.notices.isEmpty(); }, kPatience));
    QApplication::processEvents();

    QCOMPARE(static_cast<int>(m_dialog->SelectionMode()), mode);
    QCOMPARE(Q(m_dialog->SinglePath()), Q(Expand(singlePath, m_dir->Path())));
    QCOMPARE(Q(m_dialog->FolderPath()), Q(Expand(folderPath, m_dir->Path())));
    QCOMPARE(edit->text(), Q(Expand(shown, m_dir->Path())));
    auto* shownNote = Named<QLabel>(box == "singlePathBox" ? "singlePathNote" : "folderPathNote");
    QCOMPARE(shownNote->isVisible(), !note.isEmpty());
    if (!note.isEmpty()) QVERIFY2(MatchesWhole(note, shownNote->text(), m_dir->Path()), qPrintable(shownNote->text()));
    QCOMPARE(ListedRows().size(), rows);
    QStringList written;
    for (const std::string& path : Tree(m_dir->Path())) {
        if (path.ends_with(".mp4")) written << Q(fs::path(path).filename().string());
    }
    QCOMPARE(written, mp4s);
    QCOMPARE(m_prompts.notices.size(), mp4s.isEmpty() ? 0 : 1);
}

void CVardelDlgTest::enterPressesTheButtonInFocusElseOk_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome");  // "converted", "file picker", "folder picker" or "closed"
    for (const auto& [key, keyName] :
         {std::pair{int{Qt::Key_Return}, "Return"}, std::pair{int{Qt::Key_Enter}, "Enter"}}) {
        const auto row = [&](const char* focus) -> QTestData& {
            return QTest::addRow("%s on %s", keyName, focus) << QString::fromLatin1(focus) << key;
        };
        row("file") << QStringLiteral("file picker");
        row("folder") << QStringLiteral("folder picker");
        row("cancel") << QStringLiteral("closed");
        for (const char* elsewhere : {"OK", "recordingList", "singlePathBox", "folderPathBox"}) {
            row(elsewhere) << QStringLiteral("converted");
        }
    }
}

void CVardelDlgTest::enterPressesTheButtonInFocusElseOk() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    WriteRecording(rec / "a.264", 5);
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 1);
    // The pickers are answered as if cancelled: the folder stays chosen for the file's.
    m_pickers.files.push_back({});
    m_pickers.folders.push_back({});
    FocusOn(focus);

    QTest::keyClick(Control(focus), static_cast<Qt::Key>(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (outcome == "converted") QVERIFY(QTest::qWaitFor([&] { return !m_prompts.notices.isEmpty(); }, kPatience));

    QCOMPARE(m_pickers.files.empty(), outcome == "file picker");
    QCOMPARE(m_pickers.folders.empty(), outcome == "folder picker");
    QCOMPARE(m_dialog->isVisible(), outcome != "closed");
    const std::set<std::string> converted{"a.264", "a.mp4"};
    const std::set<std::string> untouched{"a.264"};
    QCOMPARE(Tree(rec), outcome == "converted" ? converted : untouched);
    // The batch disabled OK, and the focus moved on; once it is over the keys go where they went
    // before, so that a second Enter does what the first did, and Tab from OK reaches cancel.
    if (outcome == "converted") {
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), Control(focus));
    }
}

void CVardelDlgTest::tabGoesAsTheWindowReads() {
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    for (const char* name : {"a.264", "b.264", "c.264"}) WriteRecording(rec / name, 3);
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 3);
    const QStringList order{"singlePathBox", "file", "folderPathBox", "folder", "recordingList", "OK", "cancel"};
    FocusOn(order.first());

    // Round twice, so that the list is seen to let go of Tab at once; then back, with Shift+Tab.
    for (qsizetype step = 1; step <= 2 * order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control(order[step % order.size()]));
    }
    for (qsizetype step = 2 * order.size() - 1; step >= 0; --step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), Control(order[step % order.size()]));
    }
}

void CVardelDlgTest::spaceTogglesTheRowInFocus() {
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    for (const char* name : {"a.264", "b.264", "c.264"}) WriteRecording(rec / name, 3);
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 3);
    auto* list = Named<QTableView>("recordingList");
    FocusOn("recordingList");
    const auto checks = [&] {
        QString marks;
        for (int row = 0; row < 3; ++row) {
            marks += list->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked
                         ? QLatin1Char('x')
                         : QLatin1Char('-');
        }
        return marks;
    };

    // Down to the second row, right to its state, far from the check box: Space toggles the row.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    for (int column = 0; column < RecordingListModel::State; ++column) QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(checks(), QStringLiteral("x-x"));
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(checks(), QStringLiteral("--x"));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(checks(), QStringLiteral("x-x"));

    // What Space left out, OK leaves out.
    PressOkAndWait();
    QCOMPARE(Tree(rec), (std::set<std::string>{"a.264", "a.mp4", "b.264", "c.264", "c.mp4"}));
}

// Five recordings in sight at the size the window opens with, idle and during a batch: while
// idle the list has the progress's room too; the batch's progress takes it back below the list,
// and OK and cancel stay where they were.
void CVardelDlgTest::fiveRowsShowAtTheSizeTheWindowOpensWith() {
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    for (int i = 1; i <= 7; ++i) WriteRecording(rec / ("ch0" + std::to_string(i) + ".264"), 3);
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 7);
    // Once listed, ch07.264 keeps the batch running: its frames, then 64 GiB of empty records (a
    // sparse file); cut back to the frames, it ends.
    const fs::path busy = rec / "ch07.264";
    const uintmax_t framesEnd = fs::file_size(busy);
    fs::resize_file(busy, uintmax_t{64} << 30);
    auto* list = Named<QTableView>("recordingList");
    const auto rowsInSight = [&] {
        int whole = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)))) whole++;
        }
        return whole;
    };
    const DialogUnits du(m_dialog->font());
    const int idleRows = rowsInSight();
    QVERIFY2(idleRows >= 5, qPrintable(QString::number(idleRows)));
    // No empty band between the list and the buttons.
    QVERIFY2(Button("OK")->geometry().top() - list->geometry().bottom() <= du.Y(7),
             qPrintable(QStringLiteral("%1 to %2").arg(list->geometry().bottom()).arg(Button("OK")->geometry().top())));
    const QRect ok = Button("OK")->geometry();
    const QSize window = m_dialog->size();

    Button("OK")->click();
    QVERIFY(m_dialog->BatchRunning());
    QTest::qWait(50);  // the layout settles
    auto* bar = Named<QProgressBar>("progressBar");
    QVERIFY2(
        bar->isVisible() && bar->geometry().top() > list->geometry().bottom() && bar->geometry().bottom() < ok.top(),
        qPrintable(QStringLiteral("list to %1, bar %2 to %3, OK from %4")
                       .arg(list->geometry().bottom())
                       .arg(bar->geometry().top())
                       .arg(bar->geometry().bottom())
                       .arg(ok.top())));
    QVERIFY2(rowsInSight() >= 5, qPrintable(QString::number(rowsInSight())));
    QCOMPARE(Button("OK")->geometry(), ok);
    QCOMPARE(m_dialog->size(), window);

    fs::resize_file(busy, framesEnd);
    QVERIFY(QTest::qWaitFor([&] { return !m_prompts.notices.isEmpty(); }, kPatience));
    QApplication::processEvents();
    QCOMPARE(rowsInSight(), idleRows);
    QCOMPARE(Button("OK")->geometry(), ok);
}

// A file that is no recording is read to its end before it fails: its row never says
// "converting 100%", only the result says converted.
void CVardelDlgTest::aRecordingThatFailsNeverShowsAHundredPercent() {
    const fs::path rec = m_dir->Path() / "rec";
    fs::create_directories(rec);
    WriteFileBytes(rec / "junk.264", std::vector<uint8_t>(16, 0x5a));
    WriteRecording(rec / "good.264", 25);
    Do({"folder:{dir}/rec"});
    QCOMPARE(ListedRows().size(), 2);
    QAbstractItemModel* model = Named<QTableView>("recordingList")->model();
    std::map<int, QStringList> states;
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row) {
            const QString state = model->index(row, RecordingListModel::State).data().toString();
            if (states[row].isEmpty() || states[row].last() != state) states[row] << state;
        }
    });

    PressOkAndWait();

    const QString percent = QStringLiteral("converting 100%");
    QVERIFY2(!states[1].contains(percent) && states[1].last().startsWith("failed: "), qPrintable(states[1].join(',')));
    QVERIFY2(!states[0].contains(percent) && states[0].last() == "converted", qPrintable(states[0].join(',')));
}

}  // namespace
}  // namespace vardel

QTEST_MAIN(vardel::CVardelDlgTest)
#include "CVardelDlgTest.moc"
