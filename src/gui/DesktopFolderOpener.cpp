#include "gui/DesktopFolderOpener.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace vardel {

void OpenFolderOnDesktop(const QString& folder, std::function<void()> failed) {
    // No parent, and gone only once xdg-open has ended: destroying a running QProcess kills it,
    // and with it a file manager the user has just opened. Nothing is read from the program: a
    // file manager that writes to a pipe nobody reads any more would die of it.
    auto* process = new QProcess();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto tell = std::make_shared<std::function<void()>>(std::move(failed));
    QObject::connect(process, &QProcess::finished, process, [process, tell](int status, QProcess::ExitStatus how) {
        if (how != QProcess::NormalExit || status != 0) (*tell)();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // a crash ends in finished() as well
        (*tell)();
        process->deleteLater();
    });
    // The folder is one argument of its own, never read by a shell; it is an absolute path.
    process->start(QStringLiteral("xdg-open"), QStringList{folder});
}

}  // namespace vardel
