#include "app/CVardelDlg.h"

#include <QByteArray>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <cmath>
#include <optional>

#include "app/AppIcon.h"
#include "app/DialogUnits.h"
#include "app/PathPickers.h"
#include "app/UserPrompts.h"

namespace vardel {
namespace {

constexpr int kProgressSteps = 1000;

QString Shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// A folder path as the batch is handed it: the folder followed by "/".
std::string AsFolderPath(const std::string& folder) { return folder + "/"; }

// The one local file or folder being dragged; anything else (several, or not local) is refused,
// since it could not be told which of them was meant.
std::optional<QString> DraggedPath(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return std::nullopt;
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return std::nullopt;
    return url.toLocalFile();
}

}  // namespace

CVardelDlg::CVardelDlg(PathPickers& pickers, UserPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      m_pickers(pickers),
      m_prompts(prompts),
      m_hAppIcon(AppIcon()) {
    // The dialog is the application's only window: a normal top-level window with a taskbar
    // entry, a minimise and a maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Vardel"));
    setWindowIcon(m_hAppIcon);
    setAcceptDrops(true);
    BuildControls();
    resize(DialogUnits(font()).Size(320, 200));

    connect(m_okButton, &QPushButton::clicked, this, &CVardelDlg::OnStart);
    connect(m_fileButton, &QPushButton::clicked, this, &CVardelDlg::OnPickFile);
    connect(m_folderButton, &QPushButton::clicked, this, &CVardelDlg::OnPickFolder);
    connect(&m_worker, &BatchWorker::planned, this, [this](uint32_t recordings, uint64_t bytes) {
        m_progress.Planned(recordings, bytes);
        ShowProgress();
    });
    connect(&m_worker, &BatchWorker::recordingStarted, this,
            [this](const std::string& path, uint64_t size) {
                m_progress.Started(path, size);
                OnRecordingStarted();
            });
    connect(&m_worker, &BatchWorker::bytesDone, this, [this](uint64_t bytes) {
        m_progress.BytesDone(bytes);
        ShowProgress();
    });
    connect(&m_worker, &BatchWorker::recordingFinished, this, [this] {
        m_progress.Finished();
        ShowProgress();
    });
    connect(&m_worker, &BatchWorker::finished, this, &CVardelDlg::OnBatchFinished);
}

void CVardelDlg::BuildControls() {
    // The arrangement, in dialog units: the two rows start 49 units in and 40 units down; each
    // box is 125 units wide with its button 2 units beside it; the rows stand 27 units apart;
    // OK and cancel sit 7 units from the bottom right corner.
    const DialogUnits du(font());
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(du.X(49), du.Y(40), du.X(7), du.Y(7));
    grid->setHorizontalSpacing(du.X(2));
    grid->setVerticalSpacing(du.Y(2));

    auto pathBox = [this, &du] {
        auto* box = new QLineEdit(this);
        box->setReadOnly(true);
        box->setMinimumWidth(du.X(125));
        return box;
    };
    auto button = [this, &du](const QString& text, int width) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setMinimumWidth(du.X(width));
        pushButton->setAutoDefault(false);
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
    grid->addWidget(new QLabel(tr("Multiple files"), this), 3, 0);
    grid->addWidget(m_folderPathBox, 4, 0);
    grid->addWidget(m_folderButton, 4, 1);
    grid->setColumnStretch(0, 125);
    grid->setColumnStretch(2, 97);

    // While a batch runs: which recording is being converted, and how far the batch has come.
    // Hidden otherwise, but the room is kept, so that nothing moves when they appear.
    m_progressLabel = new QLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, kProgressSteps);
    for (QWidget* widget : {static_cast<QWidget*>(m_progressLabel), static_cast<QWidget*>(m_progressBar)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        widget->hide();
    }
    grid->setRowMinimumHeight(5, du.Y(10));
    grid->addWidget(m_progressLabel, 6, 0, 1, 2);
    grid->addWidget(m_progressBar, 7, 0, 1, 2);
    grid->setRowStretch(8, 1);

    m_okButton = button(tr("OK"), 50);
    m_okButton->setDefault(true);
    m_cancelButton = button(tr("cancel"), 50);
    connect(m_cancelButton, &QPushButton::clicked, this, &CVardelDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(du.X(4));
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    grid->addLayout(buttons, 9, 0, 1, 3);
    m_okButton->setFocus();
}

std::string CVardelDlg::PickFile() {
    std::string chosen = m_pickers.ChooseFile(this);
    // A cancelled pick selects the (empty) file all the same: OK then converts nothing.
    m_selectionMode = kSelectionFile;
    return chosen;
}

void CVardelDlg::OnPickFile() { TakeSinglePath(PickFile()); }

void CVardelDlg::TakeSinglePath(std::string path) {
    m_singlePath = std::move(path);
    // Nothing worth showing: the boxes keep what they showed.
    if (m_singlePath.size() < 2) return;
    m_singlePathBox->setText(Shown(m_singlePath));
    m_folderPathBox->clear();
}

std::string CVardelDlg::PickFolder() {
    const std::string chosen = m_pickers.ChooseFolder(this);
    // A cancelled pick keeps the mode; only the folder path is emptied.
    if (chosen.empty()) return {};
    m_selectionMode = kSelectionFolder;
    return AsFolderPath(chosen);
}

void CVardelDlg::OnPickFolder() { TakeFolderPath(PickFolder()); }

void CVardelDlg::TakeFolderPath(std::string path) {
    m_folderPath = std::move(path);
    if (m_folderPath.size() < 2) return;
    m_singlePathBox->clear();
    m_folderPathBox->setText(Shown(m_folderPath));
}

void CVardelDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_worker.Running() && DraggedPath(event->mimeData())) event->acceptProposedAction();
}

void CVardelDlg::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = DraggedPath(event->mimeData());
    if (m_worker.Running() || !path) return;
    event->acceptProposedAction();
    if (QFileInfo(*path).isDir()) {
        m_selectionMode = kSelectionFolder;
        // A folder may come with a "/" of its own; the batch's folder path has exactly one.
        TakeFolderPath(AsFolderPath(FileSystemBytes(QDir::cleanPath(*path))));
    } else {
        m_selectionMode = kSelectionFile;
        TakeSinglePath(FileSystemBytes(*path));
    }
}

void CVardelDlg::OnStart() {
    if (!m_worker.Start(m_selectionMode, m_singlePath, m_folderPath)) return;
    m_progress = BatchProgress();
    m_progressLabel->clear();
    ShowProgress();
    SetBatchRunning(true);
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
}

void CVardelDlg::SetBatchRunning(bool running) {
    // One batch at a time, on a selection that stays as it was when OK was pressed.
    m_okButton->setEnabled(!running);
    m_fileButton->setEnabled(!running);
    m_folderButton->setEnabled(!running);
    m_cancelButton->setEnabled(true);
    m_progressLabel->setVisible(running);
    m_progressBar->setVisible(running);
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
        // The batch ended while the question was open: leave, or give the notice held back.
        if (stop) {
            QDialog::reject();
        } else {
            NoticeBatchOver();
        }
        return;
    }
    if (!stop) return;
    m_closeWhenStopped = true;
    m_worker.RequestStop();
    m_progressLabel->setText(tr("Stopping..."));
    m_cancelButton->setEnabled(false);
}

void CVardelDlg::OnBatchFinished() {
    SetBatchRunning(false);
    if (m_askingToStop) return;  // the answer to the question decides what follows
    if (m_closeWhenStopped) {
        QDialog::reject();
        return;
    }
    NoticeBatchOver();
}

void CVardelDlg::NoticeBatchOver() {
    // The same words whatever the batch did, even when it found nothing to convert.
    m_prompts.ShowNotice(this, QStringLiteral("Complete the task"));
}

}  // namespace vardel
