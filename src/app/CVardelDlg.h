// The main dialog: the user picks one recording ("file") or one folder ("folder"), sees the
// choice in a read-only box, and starts the conversion with OK; a progress bar follows the batch,
// and a notice tells when it is over. Cancel or the close box ends the dialog.
#pragma once

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <string>

#include "app/BatchProgress.h"
#include "app/BatchWorker.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vardel {

class PathPickers;
class UserPrompts;

class CVardelDlg : public QDialog {
    Q_OBJECT

public:
    CVardelDlg(PathPickers& pickers, UserPrompts& prompts, QWidget* parent = nullptr);

    // What OK would convert now.
    int32_t SelectionMode() const { return m_selectionMode; }
    const std::string& SinglePath() const { return m_singlePath; }
    const std::string& FolderPath() const { return m_folderPath; }
    bool BatchRunning() const { return m_worker.Running(); }

    // Cancel, Escape and the close box all end up here: while a batch runs, the user is asked
    // whether to stop it, and the dialog closes once it has stopped.
    void reject() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void OnPickFile();
    void OnPickFolder();
    void OnStart();

private:
    void BuildControls();
    std::string PickFile();
    std::string PickFolder();
    // What a file or folder pick does with its result, also when it was dropped on the dialog.
    void TakeSinglePath(std::string path);
    void TakeFolderPath(std::string path);

    void OnRecordingStarted();
    void ShowProgress();
    void OnBatchFinished();
    void NoticeBatchOver();
    void SetBatchRunning(bool running);

    PathPickers& m_pickers;
    UserPrompts& m_prompts;
    QIcon m_hAppIcon;  // shown by the window manager: title bar, taskbar, minimised window
    int32_t m_selectionMode = kSelectionNone;
    std::string m_singlePath;
    std::string m_folderPath;  // ends in "/" when not empty

    QLineEdit* m_singlePathBox = nullptr;
    QLineEdit* m_folderPathBox = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_fileButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;

    // The conversion core lives exactly as long as the dialog, inside the worker.
    BatchWorker m_worker;
    BatchProgress m_progress;
    bool m_askingToStop = false;      // the stop question is open
    bool m_closeWhenStopped = false;  // the user chose to stop and leave
};

}  // namespace vardel
