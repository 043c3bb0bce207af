#include "gui/RecordingLister.h"

#include <QMetaObject>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "describe/RecordingSummary.h"
#include "frontend/Quantities.h"
#include "frontend/RecordingWords.h"
#include "plan/ConversionPlan.h"
#include "preview/RecordingThumbnail.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

// Descriptions reach the list in bunches: one queued call per recording of a folder of
// thousands would keep the interface thread busy with little to show for it.
constexpr auto kDescribedInterval = std::chrono::milliseconds(50);

QString Q(const std::string& text) { return QString::fromStdString(text); }

RecordingDetails Describe(const RecordingSummary& summary) {
    RecordingDetails details;
    if (!summary.Readable()) {
        details.note = Q("cannot read: " + summary.failure.Message());
        return details;
    }
    const VideoSurveyResult& video = summary.video;
    const double seconds = video.hasTrack ? video.Seconds() : summary.audio.Seconds();
    if (video.hasTrack || summary.audioRecords > 0) details.length = Q(FormatClock(seconds));
    if (video.hasTrack && !video.shapes.empty()) {
        const PictureShape& first = video.shapes.front();
        details.picture = QStringLiteral("%1x%2").arg(first.width).arg(first.height);
        if (video.shapes.size() > 1) details.picture += QStringLiteral(" and others");
    } else {
        details.picture = QStringLiteral("no video");
    }
    details.sound =
        summary.audioRecords > 0 ? QString::fromLatin1(AudioLawText(summary.audio.law)) : QStringLiteral("none");
    if (!summary.nothingToConvert.Ok()) {
        details.note = Q("nothing to convert: " + summary.nothingToConvert.Message());
    } else if (!summary.damage.empty()) {
        details.note = Q(FormatCount(summary.damage.size(), "damaged region", "damaged regions") + " to skip");
    } else if (summary.end == RecordsEnd::Cut) {
        details.note = QStringLiteral("the last record is cut short");
    } else if (summary.end == RecordsEnd::ReadError) {
        details.note = Q("reading failed: " + summary.readFailure.Message());
    }
    return details;
}

// A recording the user named may be a pipe or a device: reading it now would take its bytes
// from the conversion, so it is read only then.
bool ReadOnlyWhenConverted(const PlannedRecording& recording) {
    if (recording.listed) return false;
    std::error_code error;
    const fs::file_status status = fs::status(recording.path, error);
    return !error && !fs::is_regular_file(status) && !fs::is_directory(status);
}

}  // namespace

RecordingLister::RecordingLister(QSize thumbnailBox, QObject* parent) : QObject(parent), m_thumbnailBox(thumbnailBox) {}

RecordingLister::~RecordingLister() {
    // Queued news for this object is dropped with it; the threads must be gone first.
    m_current.thread.request_stop();
    for (Thread& stopped : m_stopped) stopped.thread.request_stop();
}

template <typename Call>
void RecordingLister::Post(uint64_t generation, Call call) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, call = std::move(call)] {
            if (generation == m_generation) call();
        },
        Qt::QueuedConnection);
}

void RecordingLister::List(std::vector<std::string> paths) {
    // The listing before is stopped, not waited for: the dialog answers at once, and the stopped
    // thread is joined once it has ended.
    if (m_current.thread.joinable()) {
        m_current.thread.request_stop();
        m_stopped.push_back(std::move(m_current));
        m_current = Thread();
    }
    JoinStopped();
    const uint64_t generation = ++m_generation;
    m_listing = !paths.empty();
    if (paths.empty()) {
        emit listed({}, {}, {});
        emit done();
        return;
    }
    m_current.thread = std::jthread([this, generation, ended = m_current.ended, wanted = m_current.wanted,
                                     paths = std::move(paths)](std::stop_token stop) {
        Run(generation, paths, *wanted, stop);
        ended->store(true);
        // Lets the interface thread join this thread, if stopped, now that it ends.
        QMetaObject::invokeMethod(
            this, [this] { JoinStopped(); }, Qt::QueuedConnection);
    });
}

void RecordingLister::WantThumbnail(int row) {
    if (!m_current.thread.joinable()) return;
    Wanted& wanted = *m_current.wanted;
    {
        const std::lock_guard lock(wanted.mutex);
        wanted.rows.push_back(row);
    }
    wanted.changed.notify_one();
}

void RecordingLister::JoinStopped() {
    // Only threads that have ended (or are about to) are joined: one still reading a large
    // recording must not hold the interface thread up.
    for (auto it = m_stopped.begin(); it != m_stopped.end();) {
        if (it->ended->load()) {
            it->thread.join();
            it = m_stopped.erase(it);
        } else {
            ++it;
        }
    }
}

void RecordingLister::Run(uint64_t generation, const std::vector<std::string>& paths, Wanted& wanted,
                          std::stop_token stop) {
    ConversionPlan plan = PlanConversion(paths, "");
    {
        std::vector<std::string> rowPaths;
        std::vector<uint64_t> sizes;
        rowPaths.reserve(plan.recordings.size());
        sizes.reserve(plan.recordings.size());
        QString error;
        for (const PlannedRecording& recording : plan.recordings) {
            rowPaths.push_back(recording.path);
            sizes.push_back(recording.size);
        }
        for (const PlannedPath& path : plan.paths) {
            if (!path.failure.Ok() && error.isEmpty()) error = Q(path.path + ": " + path.failure.Message());
        }
        Post(generation, [this, rowPaths = std::move(rowPaths), sizes = std::move(sizes), error] {
            emit listed(rowPaths, sizes, error);
        });
    }

    std::vector<std::pair<int, RecordingDetails>> bunch;
    auto flush = [&] {
        if (bunch.empty()) return;
        Post(generation, [this, bunch = std::move(bunch)] {
            for (const auto& [row, details] : bunch) emit described(row, details);
        });
        bunch.clear();
    };
    auto lastFlush = std::chrono::steady_clock::now();
    int16_t audioCodec = -1;  // handed on from recording to recording, as the conversion does
    for (size_t row = 0; row < plan.recordings.size() && !stop.stop_requested(); ++row) {
        PlannedRecording recording = plan.recordings[row];
        if (ReadOnlyWhenConverted(recording)) {
            RecordingDetails details;
            details.note = QStringLiteral("not a regular file: read only when converted");
            bunch.emplace_back(static_cast<int>(row), std::move(details));
        } else {
            // Never a pipe or a device, even one that takes a listed name's place meanwhile.
            recording.listed = true;
            const RecordingSummary summary = SummarizeRecording(recording, audioCodec, stop);
            if (summary.end == RecordsEnd::Stopped) break;
            audioCodec = summary.audioCodecAfter;
            bunch.emplace_back(static_cast<int>(row), Describe(summary));
        }
        if (std::chrono::steady_clock::now() - lastFlush >= kDescribedInterval) {
            flush();
            lastFlush = std::chrono::steady_clock::now();
        }
    }
    flush();
    if (stop.stop_requested()) return;
    Post(generation, [this] {
        m_listing = false;
        emit done();
    });

    // Thumbnails, as the list wants them, until the choice changes or the dialog goes.
    while (true) {
        size_t row = 0;
        {
            std::unique_lock lock(wanted.mutex);
            if (!wanted.changed.wait(lock, stop, [&] { return !wanted.rows.empty(); })) return;
            row = static_cast<size_t>(wanted.rows.front());
            wanted.rows.pop_front();
        }
        if (row >= plan.recordings.size()) continue;
        PlannedRecording recording = plan.recordings[row];
        if (ReadOnlyWhenConverted(recording)) continue;
        recording.listed = true;
        const Thumbnail thumb = DecodeThumbnail(recording, m_thumbnailBox.width(), m_thumbnailBox.height(), stop);
        QImage picture;
        QString reason;
        switch (thumb.outcome) {
            case ThumbnailOutcome::Decoded:
                // Copied: the image must not point into the thumbnail's bytes once they are gone.
                picture =
                    QImage(thumb.rgb.data(), thumb.width, thumb.height, thumb.width * 3, QImage::Format_RGB888).copy();
                break;
            case ThumbnailOutcome::NoPicture:
                reason = QStringLiteral("no picture of it decodes");
                break;
            case ThumbnailOutcome::Stopped:
                return;
            case ThumbnailOutcome::NoDecoder:
            case ThumbnailOutcome::Unreadable:
                reason = Q(thumb.reason);
                break;
        }
        // Without a decoder no recording gets a picture: every row says so at once.
        if (thumb.outcome == ThumbnailOutcome::NoDecoder) {
            Post(generation, [this, reason] { emit noThumbnails(reason); });
            return;
        }
        Post(generation, [this, row, picture, reason] { emit thumbnail(static_cast<int>(row), picture, reason); });
    }
}

}  // namespace vardel
