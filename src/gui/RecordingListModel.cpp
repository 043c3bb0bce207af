/*
 * Turns rows of recordings into the cells a table view asks for, and moves each row along as news
 * of it arrives. SetRecordings replaces the rows; details and thumbnails then come in by row
 * number. During a batch, a recording is found by path when it starts and when its result comes,
 * and by the batch's own number for the bytes in between. BatchStarted locks the check boxes and
 * BatchFinished unlocks them. Nothing here takes a lock, so the calls that change rows belong on
 * the thread the view reads them from.
 */
#include "gui/RecordingListModel.h"

#include <QByteArray>
#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <filesystem>

#include "frontend/Quantities.h"
#include "frontend/ResultLine.h"

namespace vardel {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A name as the list shows it: a control character must not break the row. A folder that is
// gone by the time it is listed (its path ends in "/") has no name of its own: the path shows.
QString ShownName(const std::string& path) {
    // "/rec/a.264" gives "a.264"; "/rec/day/" gives an empty file name, so the whole path is used.
    const std::string name = std::filesystem::path(path).filename().string();
    return QFile::decodeName(QByteArray::fromStdString(ShownPath(name.empty() ? path : name, "")));
}

constexpr uint64_t kPercentBeforeTheResult = 99;

// Shared by RoomyState and RecordingFinished, so the sample that sizes the State column is worded
// like the real outcomes.
QString DamageSkipped(uint32_t regions) {
    return Q(FormatCount(regions, "damaged region", "damaged regions") + " skipped");
}

}  // namespace

QString RecordingListModel::RoomyState() { return tr("converted, %1").arg(DamageSkipped(2)); }

RecordingListModel::RecordingListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The table is flat: a valid parent is a cell, and cells have no children.
int RecordingListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RecordingListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant RecordingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name:
            return tr("Recording");
        // The column names and the captions cross here: Picture is headed "Thumbnail", while Video
        // is headed "Picture".
        case Picture:
            return tr("Thumbnail");
        case Length:
            return tr("Length");
        case Size:
            return tr("Size");
        case Video:
            return tr("Picture");
        case Sound:
            return tr("Sound");
        case State:
            return tr("State");
        default:
            return {};
    }
}

Qt::ItemFlags RecordingListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A batch converts what was checked when it started.
    if (index.column() == Name && !m_batchRunning) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// What the last batch said wins over the check box, so unchecking a converted row still shows
// "converted". Only an Idle row falls through to the check box, and then to what the lister found.
QString RecordingListModel::StateText(const Row& row) const {
    switch (row.progress) {
        case Progress::Waiting:
            return tr("waiting");
        case Progress::Converting:
            return tr("converting %1%").arg(row.percent);
        case Progress::Converted:
            return row.outcome.isEmpty() ? tr("converted") : tr("converted, %1").arg(row.outcome);
        case Progress::Failed:
            return tr("failed: %1").arg(row.outcome);
        case Progress::LeftOut:
            return tr("left out");
        case Progress::Idle:
            break;
    }
    if (!row.checked) return tr("left out");
    if (!row.described) return tr("reading...");
    return row.details.note;
}

QVariant RecordingListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    const int column = index.column();
    // Drawing is what triggers the loading: a row the view never asks about never has its
    // thumbnail decoded. Other roles, such as the tooltip, do not count as drawing.
    if (column == Picture && (role == Qt::DisplayRole || role == Qt::DecorationRole)) WantThumbnail(index.row());
    if (role == Qt::CheckStateRole && column == Name) return row.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DecorationRole && column == Picture && !row.thumbnail.isNull()) return row.thumbnail;
    if (role == Qt::ToolTipRole) {
        if (column == Name) return QFile::decodeName(QByteArray::fromStdString(ShownPath(row.path, "")));
        if (column == Picture) return row.thumbnailNote;
        if (column == State) return StateText(row);
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (column) {
        case Name:
            return row.name;
        case Picture:
            // The cell stays blank while a thumbnail may still come; the words appear once there
            // is a reason, which the tooltip gives in full.
            return row.thumbnail.isNull() && !row.thumbnailNote.isEmpty() ? tr("no thumbnail") : QString();
        case Length:
            return row.details.length;
        case Size:
            return Q(FormatBytes(row.size));
        case Video:
            return row.details.picture;
        case Sound:
            return row.details.sound;
        case State:
            return StateText(row);
        default:
            return {};
    }
}

bool RecordingListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != Name || role != Qt::CheckStateRole || m_batchRunning) return false;
    Row& row = m_rows[static_cast<size_t>(index.row())];
    row.checked = value.value<Qt::CheckState>() == Qt::Checked;
    // Checked again after a batch, a row that was left out goes back to showing the lister's note.
    // Converted and failed rows keep their result.
    if (row.progress == Progress::LeftOut && row.checked) row.progress = Progress::Idle;
    RowChanged(index.row());
    return true;
}

void RecordingListModel::WantThumbnail(int row) const {
    const Row& wanted = m_rows[static_cast<size_t>(row)];
    if (wanted.thumbnailWanted || !wanted.thumbnail.isNull() || !wanted.thumbnailNote.isEmpty()) return;
    // Set before the signal is queued, so that repaints in the meantime do not ask again. It is
    // mutable because data(), which leads here, is const.
    wanted.thumbnailWanted = true;
    // Told after the drawing that asked: a view must not be answered while it reads the model.
    auto* self = const_cast<RecordingListModel*>(this);
    QMetaObject::invokeMethod(
        self, [self, row] { emit self->thumbnailWanted(row); }, Qt::QueuedConnection);
}

void RecordingListModel::RowChanged(int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); }

void RecordingListModel::SetRecordings(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes) {
    beginResetModel();
    m_rows.clear();
    m_rowOfPath.clear();
    m_rowOfIndex.clear();
    m_rows.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        Row row;
        row.path = paths[i];
        row.name = ShownName(paths[i]);
        // A path without a matching size is listed with size 0.
        row.size = i < sizes.size() ? sizes[i] : 0;
        m_rows.push_back(std::move(row));
        // The same recording named twice keeps its first row; the batch converts it once too.
        m_rowOfPath.emplace(paths[i], static_cast<int>(i));
    }
    endResetModel();
}

void RecordingListModel::SetDetails(int row, const RecordingDetails& details) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    m_rows[static_cast<size_t>(row)].details = details;
    // This ends "reading..." even when the note is empty; the State cell is then blank.
    m_rows[static_cast<size_t>(row)].described = true;
    RowChanged(row);
}

void RecordingListModel::SetThumbnail(int row, const QImage& picture, const QString& reason) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    m_rows[static_cast<size_t>(row)].thumbnail = picture;
    m_rows[static_cast<size_t>(row)].thumbnailNote = reason;
    RowChanged(row);
}

// The reason also stops WantThumbnail from asking for these rows again. Thumbnails already decoded
// stay.
void RecordingListModel::SetNoThumbnails(const QString& reason) {
    for (Row& row : m_rows) {
        if (row.thumbnail.isNull()) row.thumbnailNote = reason;
    }
    if (!m_rows.empty()) emit dataChanged(index(0, Picture), index(static_cast<int>(m_rows.size()) - 1, Picture));
}

// One unchecked row is enough to put its path in the set, even if another row with the same path
// is checked.
std::set<std::string> RecordingListModel::LeftOut() const {
    std::set<std::string> leftOut;
    for (const Row& row : m_rows) {
        if (!row.checked) leftOut.insert(row.path);
    }
    return leftOut;
}

void RecordingListModel::BatchStarted() {
    m_batchRunning = true;
    m_rowOfIndex.clear();
    for (Row& row : m_rows) {
        row.progress = row.checked ? Progress::Waiting : Progress::LeftOut;
        row.percent = 0;
        row.outcome.clear();
        row.mp4.clear();
    }
    // The whole table is announced, so that the view also picks up the check boxes' changed flags.
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, ColumnCount - 1));
}

void RecordingListModel::RecordingStarted(uint32_t index, const std::string& path, uint64_t size) {
    const auto found = m_rowOfPath.find(path);
    if (found == m_rowOfPath.end()) return;  // added to the folder after it was listed
    m_rowOfIndex[index] = found->second;
    Row& row = m_rows[static_cast<size_t>(found->second)];
    row.progress = Progress::Converting;
    row.sizeConverting = size;
    row.percent = 0;
    RowChanged(found->second);
}

void RecordingListModel::BytesDone(uint32_t index, uint64_t bytes) {
    const auto found = m_rowOfIndex.find(index);
    if (found == m_rowOfIndex.end()) return;
    Row& row = m_rows[static_cast<size_t>(found->second)];
    // Bytes reported after the result must not alter the row, and a size of 0 would divide by
    // zero.
    if (row.progress != Progress::Converting || row.sizeConverting == 0) return;
    // All its bytes read, a recording may still fail (its end unreadable, the MP4 not written):
    // only its result says converted, so the percentage stops short of 100.
    const int percent = static_cast<int>(std::min<uint64_t>(bytes * 100 / row.sizeConverting, kPercentBeforeTheResult));
    // Repaints only when the shown number changes: for a recording of 1,000,000 bytes, once every
    // 10,000 bytes at most.
    if (percent == row.percent) return;
    row.percent = percent;
    RowChanged(found->second);
}

void RecordingListModel::RecordingFinished(const RecordingResult& result) {
    const auto found = m_rowOfPath.find(result.inputPath);
    if (found == m_rowOfPath.end()) return;
    Row& row = m_rows[static_cast<size_t>(found->second)];
    if (result.status == RecordingResult::Outcome::Converted) {
        row.progress = Progress::Converted;
        row.mp4 = result.outputPath;
        row.outcome = result.damagedRegions > 0 ? DamageSkipped(result.damagedRegions) : QString();
    } else {
        row.progress = Progress::Failed;
        // A stopped recording counts as failed, with "stopped" in place of a failure message.
        row.outcome = result.status == RecordingResult::Outcome::Stopped ? tr("stopped") : Q(result.failure.Message());
    }
    RowChanged(found->second);
}

void RecordingListModel::BatchFinished() {
    m_batchRunning = false;
    m_rowOfIndex.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Never reached: the batch was stopped before them.
        if (m_rows[i].progress == Progress::Waiting || m_rows[i].progress == Progress::Converting) {
            m_rows[i].progress = Progress::Failed;
            m_rows[i].outcome = tr("not converted");
        }
    }
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, ColumnCount - 1));
}

// BatchStarted clears both the progress and the MP4 path, so a file from an earlier batch is not
// returned. A row number out of range, such as -1 for no selection, gives nothing.
std::optional<std::string> RecordingListModel::ConvertedMp4(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return std::nullopt;
    const Row& chosen = m_rows[static_cast<size_t>(row)];
    if (chosen.progress != Progress::Converted || chosen.mp4.empty()) return std::nullopt;
    return chosen.mp4;
}

}  // namespace vardel
