// Finds out, off the interface thread, what the dialog's list shows of the recordings a choice
// names: first the recordings themselves (one listing of the folders, as a conversion plans
// them), then each one's description as it is read, then the thumbnails of the rows the list
// asks for (those that came into sight: a folder of thousands decodes only what is looked at). A
// new choice stops the listing before it; nothing it would still have told reaches the dialog.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vardel {

// What a row shows once its recording has been read.
struct RecordingDetails {
    QString length;   // "1:02"; "" without video or sound
    QString picture;  // "704x576"; "no video"
    QString sound;    // "A-law", "mu-law", "none"
    QString note;     // what the user should know before converting it: damage, nothing to convert
};

class RecordingLister : public QObject {
    Q_OBJECT

public:
    // Thumbnails are fitted into `thumbnailBox` pixels.
    explicit RecordingLister(QSize thumbnailBox, QObject* parent = nullptr);
    // Stops the listing and waits for it: reading is stopped between records.
    ~RecordingLister() override;

    // Starts listing the recordings of `paths` (files and folders, absolute), stopping the
    // listing before.
    void List(std::vector<std::string> paths);
    // Rows are still being listed or described.
    bool Listing() const { return m_listing; }
    // The thumbnail of `row` of the current listing is wanted (once is enough).
    void WantThumbnail(int row);

signals:
    // The recordings, in run order, with their paths as the conversion names them and their
    // sizes; `error` when a folder could not be read (in full).
    void listed(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes, const QString& error);
    void described(int row, const vardel::RecordingDetails& details);
    // `picture` is null when none is shown, and `reason` says why.
    void thumbnail(int row, const QImage& picture, const QString& reason);
    // No picture can be decoded at all (no decoder): no row gets one, for `reason`.
    void noThumbnails(const QString& reason);
    // Every row is described; thumbnails still come as they are wanted.
    void done();

private:
    // The rows whose thumbnails are wanted, handed from the interface thread to the listing's.
    struct Wanted {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::deque<int> rows;
    };

    void Run(uint64_t generation, const std::vector<std::string>& paths, Wanted& wanted, std::stop_token stop);
    // Runs `call` on the interface thread if the listing `generation` is still the current one.
    template <typename Call>
    void Post(uint64_t generation, Call call);
    void JoinStopped();

    QSize m_thumbnailBox;
    uint64_t m_generation = 0;  // the listing whose news is shown; touched on the interface thread only
    bool m_listing = false;
    struct Thread {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<Wanted> wanted = std::make_shared<Wanted>();
    };
    Thread m_current;
    std::list<Thread> m_stopped;  // stopped listings, joined once they have ended
};

}  // namespace vardel
