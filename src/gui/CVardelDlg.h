// The main dialog: the user picks one recording ("file") or one folder ("folder"), types one into
// its box, or starts the program with recordings and folders, sees the choice in the box and its
// recordings in a list (where any can be left out), and starts the conversion with OK; a progress
// bar and the rows follow the batch, and a notice tells what came of it. Cancel or the close box
// ends the dialog.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/BatchProgress.h"
#include "gui/BatchOutcome.h"
#include "gui/BatchWorker.h"
#include "gui/RecordingListModel.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace vardel {

class PathBox;
class PathPickers;
class UserPrompts;

class CVardelDlg : public QDialog {
    Q_OBJECT

public:
    // `jobs`: recordings of a batch converted at once.
    CVardelDlg(PathPickers& pickers, UserPrompts& prompts, QWidget* parent = nullptr,
               unsigned jobs = DefaultJobCount());
    // The path boxes outlive this part of the dialog (Qt deletes them with the QWidget it is
    // then), and the focus leaving one of them then must not hand a typed path to it.
    ~CVardelDlg() override;

    // What OK would convert now.
    vardel::SelectionMode SelectionMode() const { return m_selectionMode; }
    const std::string& SinglePath() const { return m_singlePath; }
    const std::string& FolderPath() const { return m_folderPath; }
    // Several recordings and folders given at start, converted in this order as one batch; empty
    // once another choice replaced them.
    const std::vector<std::string>& GivenPaths() const { return m_givenPaths; }
    bool BatchRunning() const { return m_worker.Running(); }
    // The recordings of the choice are still being read for the list.
    bool Listing() const { return m_lister.Listing(); }

    // The paths the program was started with, taken as the working directory finds them: one
    // file is chosen as the single file, one folder as the folder, several all of them. A
    // missing path is chosen too; OK then reports it as failed.
    void TakeGivenPaths(const std::vector<std::string>& paths);

    // Cancel, Escape and the close box all end up here: while a batch runs, the user is asked
    // whether to stop it, and the dialog closes once it has stopped. A batch that ends before the
    // stop reaches it still gets its notice, before the dialog closes.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    // A path typed or pasted into the file box (`mode` File) or the folder box (Folder): taken as
    // that picker's choice when it is what the picker would give, else refused, with the reason
    // under the box.
    bool TakeTypedPath(const QString& typed, vardel::SelectionMode mode);
    void ForgetRefusedPaths();
    bool NothingChosen() const;
    // The folder a folder batch would convert now.
    const std::string& BatchFolder() const;
    // Where the batch's relative paths lie and what its paths are shown relative to.
    std::string BatchBaseFolder() const;

    // Lists the recordings OK would convert now, unless they are listed already.
    void ListChoice();
    void OnListed(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes, const QString& error);
    // The progress's label, bar and figures, and whether their room stays while they are hidden.
    std::array<QWidget*, 3> ProgressWidgets() const;
    void KeepProgressRoom(bool keep);
    // The name column as wide as the names listed (within bounds).
    void FitNameColumn();
    // The width the state column is given when the window widens for the list.
    int StateColumnRoom() const;
    void OnRowActivated(const QModelIndex& index);
    void OnRecordingStarted();
    void ShowProgress();
    void OnBatchFinished(const SelectionSummary& summary);
    void NoticeBatchOver();
    void SetBatchRunning(bool running);

    PathPickers& m_pickers;
    UserPrompts& m_prompts;
    QIcon m_hAppIcon;  // shown by the window manager: title bar, taskbar, minimised window
    vardel::SelectionMode m_selectionMode = vardel::SelectionMode::None;
    std::string m_singlePath;
    std::string m_folderPath;  // ends in "/" when not empty
    // The folder the last folder batch converted: a folder batch with an empty folder path (its
    // pick cancelled) converts it again; "" before any, the working directory.
    std::string m_lastBatchFolder;
    std::vector<std::string> m_givenPaths;    // absolute
    std::vector<std::string> m_givenAsTyped;  // the same as given, for the notice's details
    std::string m_givenFrom;                  // the working directory they were given in

    PathBox* m_singlePathBox = nullptr;
    PathBox* m_folderPathBox = nullptr;
    QLabel* m_singlePathNote = nullptr;  // why a path typed into the box was not taken
    QLabel* m_folderPathNote = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_fileButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_progressFigures = nullptr;
    QTableView* m_list = nullptr;
    QLabel* m_listNote = nullptr;  // why the list holds less than it might: a folder unread, no thumbnails

    RecordingListModel m_listModel;
    RecordingLister m_lister;
    std::vector<std::string> m_listedPaths;  // what the list was made of

    // The conversion core lives exactly as long as the dialog, inside the worker.
    BatchWorker m_worker;
    BatchProgress m_progress;
    BatchOutcome m_outcome;
    QElapsedTimer m_clock;        // since OK
    QTimer m_figuresTimer;        // redraws the figures while a batch runs
    double m_batchSeconds = 0;    // how long the last batch took
    bool m_askingToStop = false;  // the stop question is open
    // What had the keyboard when the batch began: OK, say, which the batch disables, so that the
    // focus moved on; it comes back when the batch is over, so that keys do what they did before.
    QPointer<QWidget> m_focusBeforeBatch;
    bool m_closeWhenStopped = false;  // the user chose to stop and leave
};

}  // namespace vardel
