#include "gui/QtPathPickers.h"

#include <QFile>
#include <QFileDialog>
#include <QString>

namespace vardel {

std::string FileSystemBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string QtPathPickers::ChooseFile(QWidget* parent) {
    // Recordings do not always carry the ".264" suffix, so every file may be chosen.
    return FileSystemBytes(QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                        QStringLiteral("All Files (*)")));
}

std::string QtPathPickers::ChooseFolder(QWidget* parent) {
    return FileSystemBytes(QFileDialog::getExistingDirectory(parent, QString()));
}

}  // namespace vardel
