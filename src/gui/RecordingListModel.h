// The rows of the dialog's list: one recording each, with its thumbnail, length, picture size,
// sound, size on disk and a check box to leave it out; during a batch, how its conversion goes.
// Rows are data only: the view draws just the ones in sight, so a folder of thousands costs
// little.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/ConversionReport.h"
#include "gui/RecordingLister.h"

namespace vardel {

class RecordingListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Picture, Length, Size, Video, Sound, State, ColumnCount };

    explicit RecordingListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // What the lister found.
    void SetRecordings(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes);
    void SetDetails(int row, const RecordingDetails& details);
    void SetThumbnail(int row, const QImage& picture, const QString& reason);
    void SetNoThumbnails(const QString& reason);

    // The recordings the user unchecked, by path.
    std::set<std::string> LeftOut() const;

    // A batch over the rows starts: the checked ones wait, the others are left out, and the
    // check boxes are locked until it ends.
    void BatchStarted();
    void RecordingStarted(uint32_t index, const std::string& path, uint64_t size);
    void BytesDone(uint32_t index, uint64_t bytes);
    void RecordingFinished(const RecordingResult& result);
    void BatchFinished();

    // A state as long as those of most rows get ("converted, 2 damaged regions skipped"): the
    // room the State column is given; longer ones show whole in the row's tooltip.
    static QString RoomyState();

    // The MP4 file of a row whose recording was converted by the last batch.
    std::optional<std::string> ConvertedMp4(int row) const;

signals:
    // A row came into sight without its thumbnail: asked once a row.
    void thumbnailWanted(int row);

private:
    enum class Progress { Idle, Waiting, Converting, Converted, Failed, LeftOut };
    struct Row {
        std::string path;
        QString name;
        uint64_t size = 0;
        bool checked = true;
        bool described = false;
        RecordingDetails details;
        QImage thumbnail;
        QString thumbnailNote;  // why there is none; "" while it may still come
        mutable bool thumbnailWanted = false;
        Progress progress = Progress::Idle;
        uint64_t sizeConverting = 0;  // as the batch measured it
        int percent = 0;
        QString outcome;  // what the conversion said: the reason it failed, damage skipped
        std::string mp4;
    };

    QString StateText(const Row& row) const;
    // Asks for the thumbnail of `row` the first time it is drawn.
    void WantThumbnail(int row) const;
    void RowChanged(int row);

    std::vector<Row> m_rows;
    std::unordered_map<std::string, int> m_rowOfPath;
    std::unordered_map<uint32_t, int> m_rowOfIndex;  // the batch's recordings under way
    bool m_batchRunning = false;
};

}  // namespace vardel
