#include "gui/CVardelDlg.h"

#include <QByteArray>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "frontend/ProgressLine.h"
#include "frontend/Quantities.h"
#include "frontend/ResultLine.h"
#include "gui/AppIcon.h"
#include "gui/DialogUnits.h"
#include "gui/PathBox.h"
#include "gui/PathPickers.h"
#include "gui/UserPrompts.h"
#include "plan/AbsolutePath.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

constexpr int kProgressSteps = 1000;
constexpr std::chrono::milliseconds kFiguresInterval{500};
constexpr size_t kTipPaths = 20;
constexpr QSize kThumbnailBox(64, 36);  // pixels: a 16:9 picture at a size a row can hold
// Rows of the dialog's grid: the list's, and the one that takes what room is left without it.
constexpr int kListRow = 5;
constexpr int kSpareRow = 9;
constexpr int kRowsInSight = 5;  // the list's at the size the window opens with

// A path as the boxes show it: a control character in a name must not break the line.
QString Shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(ShownPath(path, ""))); }

// A folder path as the batch is handed it: the folder followed by exactly one "/".
std::string AsFolderPath(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/";
}

std::string WorkingDirectory() {
    std::error_code error;
    const fs::path folder = fs::current_path(error);
    return error ? std::string() : folder.string();
}

// What several given paths are, for the box: "3 recordings", "1 recording and 2 folders".
QString DescribeGiven(const std::vector<std::string>& paths) {
    uint64_t folders = 0;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) folders++;
    }
    const uint64_t files = paths.size() - folders;
    const std::string recordings = FormatCount(files, "recording", "recordings");
    const std::string folderCount = FormatCount(folders, "folder", "folders");
    if (folders == 0) return QString::fromStdString(recordings);
    if (files == 0) return QString::fromStdString(folderCount);
    return QString::fromStdString(recordings + " and " + folderCount);
}

// The one local file or folder being dragged; anything else (several, or not local) is refused,
// since it could not be told which of them was meant.
std::optional<QString> DraggedPath(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return std::nullopt;
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return std::nullopt;
    return url.toLocalFile();
}

// The given paths one per line, as many as a tooltip can hold on a screen (a desktop hands over
// whatever was selected, thousands perhaps).
QString GivenPathsTip(const std::vector<std::string>& paths) {
    QStringList lines;
    for (size_t i = 0; i < paths.size() && i < kTipPaths; ++i) lines << Shown(paths[i]);
    if (paths.size() > kTipPaths) {
        lines << QStringLiteral("... and %1 more").arg(paths.size() - kTipPaths);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

CVardelDlg::CVardelDlg(PathPickers& pickers, UserPrompts& prompts, QWidget* parent, unsigned jobs)
    : QDialog(parent),
      m_pickers(pickers),
      m_prompts(prompts),
      m_hAppIcon(AppIcon()),
      m_lister(kThumbnailBox),
      m_worker(nullptr, jobs) {
    // Before any folder batch, one whose folder pick was cancelled converts the folder the
    // program started in: as ".", where its absolute path is too deep to be opened (no batch
    // moves the working directory, so "." stays that folder).
    if (const std::string start = WorkingDirectory(); !start.empty()) {
        m_lastBatchFolder = AsFolderPath(AbsolutePath(".", start) ? start : ".");
    }
    // The dialog is the application's only window: a normal top-level window with a taskbar
    // entry, a minimise and a maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Vardel"));
    setWindowIcon(m_hAppIcon);
    setAcceptDrops(true);
    BuildControls();
    // As wide as the arrangement was drawn, as tall as what it holds: no empty band while idle.
    resize(DialogUnits(font()).X(320), sizeHint().height());

    connect(m_okButton, &QPushButton::clicked, this, &CVardelDlg::OnStart);
    connect(m_fileButton, &QPushButton::clicked, this, &CVardelDlg::OnPickFile);
    connect(m_folderButton, &QPushButton::clicked, this, &CVardelDlg::OnPickFolder);
    connect(&m_worker, &BatchWorker::planned, this, [this](uint32_t recordings, uint64_t bytes) {
        m_progress.Planned(recordings, bytes);
        ShowProgress();
    });
    connect(&m_worker, &BatchWorker::recordingStarted, this,
            [this](uint32_t index, const std::string& path, uint64_t size) {
                m_progress.Started(index, path, size);
                m_listModel.RecordingStarted(index, path, size);
                OnRecordingStarted();
            });
    connect(&m_worker, &BatchWorker::bytesDone, this, [this](uint32_t index, uint64_t bytes) {
        m_progress.BytesDone(index, bytes);
        m_listModel.BytesDone(index, bytes);
        ShowProgress();
    });
    connect(&m_worker, &BatchWorker::recordingFinished, this, [this](const RecordingResult& result) {
        m_progress.Finished();
        m_outcome.Add(result);
        m_listModel.RecordingFinished(result);
        ShowProgress();
    });
    connect(&m_lister, &RecordingLister::listed, this, &CVardelDlg::OnListed);
    connect(&m_lister, &RecordingLister::described, &m_listModel, &RecordingListModel::SetDetails);
    connect(&m_lister, &RecordingLister::thumbnail, &m_listModel, &RecordingListModel::SetThumbnail);
    connect(&m_listModel, &RecordingListModel::thumbnailWanted, &m_lister, &RecordingLister::WantThumbnail);
    connect(&m_lister, &RecordingLister::noThumbnails, this, [this](const QString& reason) {
        m_listModel.SetNoThumbnails(reason);
        m_listNote->setText(tr("No thumbnails: %1").arg(reason));
        m_listNote->show();
    });
    connect(m_list, &QTableView::doubleClicked, this, &CVardelDlg::OnRowActivated);
    connect(&m_worker, &BatchWorker::folderUnread, this,
            [this](const std::string& folder, const std::string& error) { m_outcome.AddUnreadFolder(folder, error); });
    connect(&m_worker, &BatchWorker::finished, this, &CVardelDlg::OnBatchFinished);
    m_figuresTimer.setInterval(kFiguresInterval);
    connect(&m_figuresTimer, &QTimer::timeout, this, &CVardelDlg::ShowProgress);
}

CVardelDlg::~CVardelDlg() {
    m_singlePathBox->SetTaker({});
    m_folderPathBox->SetTaker({});
}

void CVardelDlg::BuildControls() {
    // The arrangement, in dialog units: two rows, each a label above a box with its button 2
    // units beside it, the rows 27 units apart; OK and cancel in the bottom right corner. The
    // boxes take whatever width the window gives; the margins stay 7 units at any size.
    const DialogUnits du(font());
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
    grid->setHorizontalSpacing(du.X(2));
    grid->setVerticalSpacing(du.Y(2));

    auto pathBox = [this, &du] {
        auto* box = new PathBox(this);
        box->setMinimumWidth(du.X(125));
        return box;
    };
    auto button = [this, &du](const QString& text, int width) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setMinimumWidth(du.X(width));
        // Enter on a focused button presses that button, as Space does; Enter anywhere else
        // presses the default, OK.
        pushButton->setAutoDefault(true);
        return pushButton;
    };
    m_singlePathBox = pathBox();
    m_singlePathBox->setObjectName(QStringLiteral("singlePathBox"));
    m_folderPathBox = pathBox();
    m_folderPathBox->setObjectName(QStringLiteral("folderPathBox"));
    m_fileButton = button(tr("file"), 38);
    m_folderButton = button(tr("folder"), 39);

    grid->addWidget(new QLabel(tr("Single file"), this), 0, 0);
    grid->addWidget(m_singlePathBox, 1, 0);
    grid->addWidget(m_fileButton, 1, 1);
    grid->setRowMinimumHeight(2, du.Y(23));
    // Why a path typed into a box was not taken, right under it (the file box's in the gap
    // between the rows, the folder box's above the list).
    auto typedPathNote = [this](const char* name) {
        auto* note = new QLabel(this);
        note->setObjectName(QLatin1String(name));
        note->setWordWrap(true);
        note->hide();
        return note;
    };
    m_singlePathNote = typedPathNote("singlePathNote");
    m_folderPathNote = typedPathNote("folderPathNote");
    grid->addWidget(m_singlePathNote, 2, 0, Qt::AlignTop);
    m_singlePathBox->SetTaker(
        [this](const QString& typed) { return TakeTypedPath(typed, vardel::SelectionMode::File); });
    m_folderPathBox->SetTaker(
        [this](const QString& typed) { return TakeTypedPath(typed, vardel::SelectionMode::Folder); });
    grid->addWidget(new QLabel(tr("Multiple files"), this), 3, 0);
    grid->addWidget(m_folderPathBox, 4, 0);
    grid->addWidget(m_folderButton, 4, 1);
    grid->setColumnStretch(0, 1);

    // While a batch runs: which recording is being converted, and how far the batch has come.
    // Hidden otherwise, but the room is kept, so that nothing moves when they appear; while idle
    // with a list, the list has that room (KeepProgressRoom).
    m_progressLabel = new QLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, kProgressSteps);
    m_progressBar->setTextVisible(false);  // the figures below say how far it is
    m_progressFigures = new QLabel(this);
    m_progressFigures->setObjectName(QStringLiteral("progressFigures"));
    for (QWidget* widget : ProgressWidgets()) widget->hide();
    KeepProgressRoom(true);
    // The recordings of the choice, under the path boxes; hidden while there are none, so that
    // the window is no taller than what it holds.
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("recordingList"));
    m_list->setModel(&m_listModel);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One stop in the window's Tab order: the arrow keys move inside it.
    m_list->setTabKeyNavigation(false);
    m_list->installEventFilter(this);
    m_list->setShowGrid(false);
    // A state longer than its column goes on in a second line (a row is as tall as its
    // thumbnail); the whole of it is the cell's tooltip.
    m_list->setWordWrap(true);
    m_list->verticalHeader()->hide();
    // Fixed row heights: the view then places rows without measuring each, however many.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(std::max(kThumbnailBox.height() + 4, fontMetrics().height() + 6));
    m_list->setIconSize(kThumbnailBox);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setColumnWidth(RecordingListModel::Name, du.X(70));
    // Wide enough for a thumbnail, or for the words saying there is none.
    m_list->setColumnWidth(
        RecordingListModel::Picture,
        std::max(kThumbnailBox.width(), fontMetrics().horizontalAdvance(tr("no thumbnail"))) + du.X(8));
    // Room for a few rows, the header and the frame; more scroll.
    m_list->setMinimumHeight(m_list->horizontalHeader()->sizeHint().height() +
                             kRowsInSight * m_list->verticalHeader()->defaultSectionSize() + 2 * m_list->frameWidth());
    m_list->hide();
    m_listNote = new QLabel(this);
    m_listNote->setObjectName(QStringLiteral("listNote"));
    m_listNote->setWordWrap(true);
    m_listNote->hide();
    auto* listBox = new QVBoxLayout;
    listBox->setSpacing(du.Y(2));
    listBox->addWidget(m_folderPathNote);
    listBox->addWidget(m_list);
    listBox->addWidget(m_listNote);
    grid->setRowMinimumHeight(kListRow, du.Y(10));
    grid->addLayout(listBox, kListRow, 0, 1, 2);
    grid->addWidget(m_progressLabel, 6, 0, 1, 2);
    grid->addWidget(m_progressBar, 7, 0, 1, 2);
    grid->addWidget(m_progressFigures, 8, 0, 1, 2);
    grid->setRowStretch(kSpareRow, 1);

    m_okButton = button(tr("OK"), 50);
    m_okButton->setDefault(true);
    m_cancelButton = button(tr("cancel"), 50);
    connect(m_cancelButton, &QPushButton::clicked, this, &CVardelDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(du.X(4));
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    grid->addLayout(buttons, 10, 0, 1, 2);
    // Tab goes as the window reads: each row's box then its button, the list, OK, cancel.
    const std::initializer_list<QWidget*> tabOrder{m_singlePathBox, m_fileButton, m_folderPathBox, m_folderButton,
                                                   m_list,          m_okButton,   m_cancelButton};
    for (auto next = tabOrder.begin() + 1; next != tabOrder.end(); ++next) setTabOrder(*(next - 1), *next);
    m_okButton->setFocus();
}

bool CVardelDlg::eventFilter(QObject* watched, QEvent* event) {
    // Space toggles the check box of the row in focus, whichever of its cells the arrow keys
    // reached.
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        const QModelIndex current = m_list->currentIndex();
        if (!current.isValid()) return true;
        const QModelIndex box = m_listModel.index(current.row(), RecordingListModel::Name);
        if (m_listModel.flags(box) & Qt::ItemIsUserCheckable) {
            const bool checked = box.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            m_listModel.setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

std::string CVardelDlg::PickFile() {
    std::string chosen = m_pickers.ChooseFile(this);
    // A cancelled pick selects the (empty) file all the same: OK then converts nothing.
    m_selectionMode = vardel::SelectionMode::File;
    return chosen;
}

void CVardelDlg::OnPickFile() { TakeSinglePath(PickFile()); }

void CVardelDlg::TakeSinglePath(std::string path) {
    ForgetRefusedPaths();
    m_singlePath = std::move(path);
    m_givenPaths.clear();
    m_givenAsTyped.clear();
    ListChoice();
    // Nothing worth showing: the boxes keep what they showed.
    if (m_singlePath.size() < 2) return;
    m_singlePathBox->Show(Shown(m_singlePath));
    m_folderPathBox->Clear();
}

std::string CVardelDlg::PickFolder() {
    const std::string chosen = m_pickers.ChooseFolder(this);
    // A cancelled pick keeps the mode; only the folder path is emptied.
    if (chosen.empty()) return {};
    m_selectionMode = vardel::SelectionMode::Folder;
    return AsFolderPath(chosen);
}

void CVardelDlg::OnPickFolder() { TakeFolderPath(PickFolder()); }

void CVardelDlg::TakeFolderPath(std::string path) {
    ForgetRefusedPaths();
    m_folderPath = std::move(path);
    // A cancelled folder pick changes only the folder path, whatever else was chosen.
    if (!m_folderPath.empty()) {
        m_givenPaths.clear();
        m_givenAsTyped.clear();
    }
    ListChoice();
    if (m_folderPath.size() < 2) return;
    m_singlePathBox->Clear();
    m_folderPathBox->Show(Shown(m_folderPath));
}

bool CVardelDlg::TakeTypedPath(const QString& typed, vardel::SelectionMode mode) {
    if (m_worker.Running()) return false;
    const bool file = mode == vardel::SelectionMode::File;
    QLabel* note = file ? m_singlePathNote : m_folderPathNote;
    const auto refuse = [note](const QString& why) {
        note->setText(why);
        note->show();
        return false;
    };
    if (typed.isEmpty())
        return refuse(file ? tr("Type the path of a recording, or choose one with \"file\".")
                           : tr("Type the path of a folder, or choose one with \"folder\"."));
    // Checked as the pickers check theirs: the file picker gives a file that is there (a pipe or
    // a device too), the folder picker a folder; a relative path means the working directory's.
    const std::string bytes = FileSystemBytes(typed);
    const std::string path = AbsoluteOrGiven(bytes, WorkingDirectory());
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return refuse(tr("%1 is not there.").arg(Shown(path)));
    if (file && fs::is_directory(status))
        return refuse(tr("%1 is a folder: type it under \"Multiple files\".").arg(Shown(path)));
    if (!file && !fs::is_directory(status)) return refuse(tr("%1 is not a folder.").arg(Shown(path)));
    m_selectionMode = mode;
    if (file) {
        TakeSinglePath(path);
    } else {
        TakeFolderPath(AsFolderPath(path));
    }
    return true;
}

void CVardelDlg::ForgetRefusedPaths() {
    m_singlePathNote->hide();
    m_folderPathNote->hide();
}

void CVardelDlg::TakeGivenPaths(const std::vector<std::string>& paths) {
    // Absolute now: the paths mean what they meant where the program was started, for every
    // OK, whatever the working directory is by then.
    const std::string from = WorkingDirectory();
    std::vector<std::string> absolute;
    absolute.reserve(paths.size());
    for (const std::string& path : paths) {
        // "" stays "": it names nothing, and must not become the working directory. A path whose
        // absolute form could not be opened stays as given: no batch moves the working directory.
        absolute.push_back(AbsoluteOrGiven(path, from));
    }
    if (absolute.size() == 1) {
        std::error_code error;
        if (fs::is_directory(absolute.front(), error)) {
            m_selectionMode = vardel::SelectionMode::Folder;
            TakeFolderPath(AsFolderPath(absolute.front()));
        } else {
            m_selectionMode = vardel::SelectionMode::File;
            TakeSinglePath(absolute.front());
        }
        return;
    }
    if (absolute.empty()) return;
    ForgetRefusedPaths();
    m_givenPaths = std::move(absolute);
    m_givenAsTyped = paths;
    m_givenFrom = from;
    ListChoice();
    m_singlePathBox->Clear();
    m_folderPathBox->Show(DescribeGiven(m_givenPaths), GivenPathsTip(m_givenPaths));
}

void CVardelDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_worker.Running() && DraggedPath(event->mimeData())) event->acceptProposedAction();
}

void CVardelDlg::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = DraggedPath(event->mimeData());
    if (m_worker.Running() || !path) return;
    event->acceptProposedAction();
    if (QFileInfo(*path).isDir()) {
        m_selectionMode = vardel::SelectionMode::Folder;
        // A folder may come with a "/" of its own; the batch's folder path has exactly one.
        TakeFolderPath(AsFolderPath(FileSystemBytes(QDir::cleanPath(*path))));
    } else {
        m_selectionMode = vardel::SelectionMode::File;
        TakeSinglePath(FileSystemBytes(*path));
    }
}

bool CVardelDlg::NothingChosen() const {
    if (!m_givenPaths.empty()) return false;
    if (m_selectionMode == vardel::SelectionMode::File) return m_singlePath.empty();
    return m_selectionMode != vardel::SelectionMode::Folder;
}

const std::string& CVardelDlg::BatchFolder() const { return m_folderPath.empty() ? m_lastBatchFolder : m_folderPath; }

std::string CVardelDlg::BatchBaseFolder() const {
    if (!m_givenPaths.empty()) return "";  // their results name them as given
    if (m_selectionMode == vardel::SelectionMode::File) {
        const auto single = AbsolutePath(m_singlePath);
        return single ? single->parent_path().string() : std::string();
    }
    // A folder batch with no folder at all runs in the working directory.
    const std::string& folder = BatchFolder();
    if (folder.empty()) return WorkingDirectory();
    return AbsolutePath(folder).value_or(folder).string();
}

void CVardelDlg::OnStart() {
    if (m_worker.Running()) return;
    if (NothingChosen()) {
        m_prompts.ShowNotice(this, BatchOutcome::NothingChosen());
        return;
    }
    m_outcome = BatchOutcome(BatchBaseFolder());
    const std::string folder = BatchFolder();
    // Only what the list shows can have been left out; recordings it has not shown yet are not.
    std::set<std::string> leftOut = m_listModel.LeftOut();
    const bool started = m_givenPaths.empty()
                             ? m_worker.Start(m_selectionMode, m_singlePath, folder, std::move(leftOut))
                             : m_worker.StartPaths(m_givenAsTyped, std::move(leftOut), m_givenFrom);
    if (!started) return;
    m_listModel.BatchStarted();
    if (m_givenPaths.empty() && m_selectionMode == vardel::SelectionMode::Folder) m_lastBatchFolder = folder;
    m_clock.start();
    m_progress = BatchProgress();
    m_progressLabel->clear();
    ShowProgress();
    SetBatchRunning(true);
}

void CVardelDlg::ListChoice() {
    std::vector<std::string> paths;
    if (!m_givenPaths.empty()) {
        paths = m_givenPaths;
    } else if (m_selectionMode == vardel::SelectionMode::File && !m_singlePath.empty()) {
        paths = {m_singlePath};
    } else if (m_selectionMode == vardel::SelectionMode::Folder && !BatchFolder().empty()) {
        paths = {BatchFolder()};
    }
    if (paths == m_listedPaths) return;
    m_listedPaths = paths;
    m_listNote->hide();
    m_lister.List(std::move(paths));
}

void CVardelDlg::OnListed(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes,
                          const QString& error) {
    m_listModel.SetRecordings(paths, sizes);
    FitNameColumn();
    const bool shown = !paths.empty();
    if (!error.isEmpty()) {
        m_listNote->setText(tr("Cannot read %1").arg(error));
        m_listNote->show();
    }
    if (m_list->isVisible() == shown) return;
    m_list->setVisible(shown);
    // A taller window shows more rows; without them the room goes below the progress as before.
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->setRowStretch(kListRow, shown ? 1 : 0);
    grid->setRowStretch(kSpareRow, shown ? 0 : 1);
    // As tall as what the window holds: the list's rows and the progress when there are any, no
    // empty band when not.
    KeepProgressRoom(true);
    layout()->activate();
    int wanted = width();
    if (shown) {
        // As wide as the list's columns too (within the screen), so that the sound and the state
        // of a row are seen without scrolling sideways. The state, last, stretches over what is
        // left: it is counted with the room of the usual states.
        const QMargins margins = layout()->contentsMargins();
        int columns = StateColumnRoom() + 2 * m_list->frameWidth() + m_list->verticalScrollBar()->sizeHint().width() +
                      margins.left() + margins.right();
        for (int column = 0; column < RecordingListModel::State; ++column) columns += m_list->columnWidth(column);
        if (const QScreen* screen = this->screen()) columns = std::min(columns, screen->availableGeometry().width());
        wanted = std::max(wanted, columns);
    }
    const int height = sizeHint().height();
    // Until a batch shows its progress, the list has its room too. (Given up before the resize:
    // a change of the window's least size after it would undo it under a window manager.)
    KeepProgressRoom(!shown);
    layout()->activate();
    resize(wanted, height);
    // Grown where it stood, it may reach past the screen's edge: moved back in (the window
    // manager places a window once, when it first shows).
    if (const QScreen* screen = this->screen(); screen != nullptr && isVisible()) {
        const QRect room = screen->availableGeometry();
        const QRect frame = frameGeometry();
        const int left = std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width()));
        const int top = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height()));
        if (left != frame.left() || top != frame.top()) move(left, top);
    }
}

std::array<QWidget*, 3> CVardelDlg::ProgressWidgets() const {
    return {m_progressLabel, m_progressBar, m_progressFigures};
}

void CVardelDlg::KeepProgressRoom(bool keep) {
    for (QWidget* widget : ProgressWidgets()) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(keep);
        widget->setSizePolicy(policy);
    }
}

void CVardelDlg::FitNameColumn() {
    // Recorders put the camera and the hour in the name ("ch01_20261201080000.264"), the very
    // thing a row is told by: it shows whole, up to a third of the screen (the view measures a
    // thousand rows at most, so a folder of 20,000 costs no more). Never narrower than at first.
    const DialogUnits du(font());
    m_list->resizeColumnToContents(RecordingListModel::Name);
    int most = du.X(160);
    if (const QScreen* screen = this->screen()) most = screen->availableGeometry().width() / 3;
    m_list->setColumnWidth(RecordingListModel::Name, std::clamp(m_list->columnWidth(RecordingListModel::Name), du.X(70),
                                                                std::max(most, du.X(70))));
}

int CVardelDlg::StateColumnRoom() const {
    return fontMetrics().horizontalAdvance(RecordingListModel::RoomyState()) + DialogUnits(font()).X(8);
}

void CVardelDlg::OnRowActivated(const QModelIndex& index) {
    if (m_worker.Running()) return;
    if (const std::optional<std::string> mp4 = m_listModel.ConvertedMp4(index.row())) {
        m_prompts.OpenMp4(this, QFile::decodeName(QByteArray::fromStdString(*mp4)));
    }
}

void CVardelDlg::OnRecordingStarted() {
    // News that was on its way when the user chose to stop must not hide that it is stopping.
    if (m_closeWhenStopped) return;
    m_progressLabel->setText(tr("Converting %1 of %2: %3")
                                 .arg(m_progress.CurrentNumber())
                                 .arg(m_progress.Total())
                                 .arg(Shown(m_progress.CurrentName())));
    ShowProgress();
}

void CVardelDlg::ShowProgress() {
    m_progressBar->setValue(static_cast<int>(std::lround(m_progress.Fraction() * kProgressSteps)));
    ProgressState state = m_progress.State();
    state.elapsedSeconds = m_clock.isValid() ? static_cast<double>(m_clock.elapsed()) / 1000.0 : 0.0;
    m_progressFigures->setText(QString::fromStdString(FormatProgressText(state)).trimmed());
}

void CVardelDlg::SetBatchRunning(bool running) {
    // One batch at a time, on a selection that stays as it was when OK was pressed.
    if (running) m_focusBeforeBatch = focusWidget();
    m_okButton->setEnabled(!running);
    m_fileButton->setEnabled(!running);
    m_folderButton->setEnabled(!running);
    m_singlePathBox->setReadOnly(running);
    m_folderPathBox->setReadOnly(running);
    m_cancelButton->setEnabled(true);
    m_progressLabel->setVisible(running);
    m_progressBar->setVisible(running);
    m_progressFigures->setVisible(running);
    KeepProgressRoom(running || m_list->isHidden());
    if (!running && m_focusBeforeBatch != nullptr && m_focusBeforeBatch->isEnabled()) {
        m_focusBeforeBatch->setFocus(Qt::OtherFocusReason);
    }
    // The speed and the time left move on while a recording is slow to come, as from a pipe.
    if (running) {
        m_figuresTimer.start();
    } else {
        m_figuresTimer.stop();
    }
}

void CVardelDlg::reject() {
    if (!m_worker.Running()) {
        QDialog::reject();
        return;
    }
    if (m_closeWhenStopped || m_askingToStop) return;
    m_askingToStop = true;
    const bool stop = m_prompts.ConfirmStop(this);
    m_askingToStop = false;
    if (!m_worker.Running()) {
        // The batch ended while the question was open (the question was withdrawn, or its answer
        // came with the batch's end): nothing was stopped, and what came of the batch is told
        // before anything else. Leave afterwards if that was the answer.
        NoticeBatchOver();
        if (stop) QDialog::reject();
        return;
    }
    if (!stop) return;
    m_closeWhenStopped = true;
    m_worker.RequestStop();
    m_progressLabel->setText(tr("Stopping..."));
    m_cancelButton->setEnabled(false);
}

void CVardelDlg::OnBatchFinished(const SelectionSummary& summary) {
    m_batchSeconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
    m_listModel.BatchFinished();
    SetBatchRunning(false);
    if (m_askingToStop) {
        // Its words are out of date; reject() gives the notice once the question is gone.
        m_prompts.WithdrawStop();
        return;
    }
    // The stop came too late when the batch had already converted everything: then the user
    // sees what came of it all the same.
    if (!m_closeWhenStopped || !summary.stopped) NoticeBatchOver();
    if (m_closeWhenStopped) QDialog::reject();
}

void CVardelDlg::NoticeBatchOver() {
    // The same words above whatever the batch did; below them, what came of it.
    m_prompts.ShowNotice(this, m_outcome.MakeNotice(m_batchSeconds));
}

}  // namespace vardel
