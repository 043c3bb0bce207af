#include "gui/QtPathPickers.h"

#include <QFile>
#include <QFileDialog>
#include <QString>

namespace vardel {

std::string FileSystemBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string QtPathPickers::ChooseFile(QWidget* parent) {
    // Recordings first, as they usually are named; but they do not always carry the ".264"
    // suffix, so every file may be chosen too.
    return FileSystemBytes(QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                        QStringLiteral("Recordings (*.264);;All Files (*)")));
}

std::string QtPathPickers::ChooseFolder(QWidget* parent) {
    return FileSystemBytes(QFileDialog::getExistingDirectory(parent, QString()));
}

}  // namespace vardel
