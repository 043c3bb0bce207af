#include "gui/QtUserPrompts.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <algorithm>

#include "gui/DesktopFolderOpener.h"

namespace vardel {
namespace {

constexpr qsizetype kLinesMeasured = 200;  // enough to find the usual width, cheap for 20,000
constexpr int kWidestColumns = 100;

QMessageBox::Icon IconOf(Notice::Tone tone) {
    switch (tone) {
        case Notice::Tone::Information:
            return QMessageBox::Information;
        case Notice::Tone::Warning:
            return QMessageBox::Warning;
        case Notice::Tone::Plain:
            break;
    }
    return QMessageBox::NoIcon;
}

// A reason is one long line: room for it (as far as the message box lets a box grow on the
// screen) rather than a line broken after every few words.
void WidenForDetails(QMessageBox& box, const QString& detailed) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    const QFontMetrics metrics(box.font());
    int widest = 0;
    const QStringList lines = detailed.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && i < kLinesMeasured; ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(lines[i]));
    }
    const int width = std::min(widest + metrics.averageCharWidth() * 4, metrics.averageCharWidth() * kWidestColumns);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The counts and figures are short lines read at a glance: a line broken inside "(1.4 MB/s)"
// reads as two figures. The box is made as wide as the longest of them.
void WidenForInformative(QMessageBox& box, const QString& informative) {
    if (informative.isEmpty()) return;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() != informative) continue;
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString& line : informative.split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        // A character more: the label's own rounding must not wrap the longest line.
        label->setMinimumWidth(widest + metrics.averageCharWidth());
    }
}

// Without a file manager (or xdg-open) the desktop cannot show the folder: the user is told
// where it is, so that nothing seems to have been lost.
void TellFolderNotOpened(QWidget* parent, const QUrl& folder) {
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                    QObject::tr("The folder could not be opened."), QMessageBox::Ok, parent);
    box.setInformativeText(QObject::tr("No file manager could be started to show it. The MP4 files are in:") +
                           QLatin1Char('\n') + folder.toLocalFile());
    box.exec();
}

// As for the folder: the user is told where the file is, so that nothing seems to have been lost.
void TellMp4NotOpened(QWidget* parent, const QString& path) {
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                    QObject::tr("The MP4 file could not be opened."), QMessageBox::Ok, parent);
    box.setInformativeText(QObject::tr("No player could be started to show it. The file is:") + QLatin1Char('\n') +
                           path);
    box.exec();
}

}  // namespace

void QtUserPrompts::OpenMp4(QWidget* parent, const QString& path) {
    // xdg-open hands a file to the program the desktop plays its kind with, as a folder to the
    // file manager.
    m_openFolder(QUrl::fromLocalFile(path),
                 [parent = QPointer<QWidget>(parent), path] { TellMp4NotOpened(parent, path); });
}

QtUserPrompts::QtUserPrompts(FolderOpener openFolder) : m_openFolder(std::move(openFolder)) {
    if (m_openFolder) return;
    m_openFolder = [](const QUrl& folder, std::function<void()> failed) {
        OpenFolderOnDesktop(folder.isLocalFile() ? folder.toLocalFile() : folder.toString(), std::move(failed));
    };
}

void QtUserPrompts::ShowNotice(QWidget* parent, const Notice& notice) {
    QMessageBox box(IconOf(notice.tone), QGuiApplication::applicationDisplayName(), notice.text, QMessageBox::Ok,
                    parent);
    box.setInformativeText(notice.informative);
    box.setDetailedText(notice.detailed);
    QPushButton* openFolder = nullptr;
    if (!notice.folder.isEmpty()) {
        openFolder = box.addButton(QObject::tr("Open folder"), QMessageBox::ActionRole);
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    WidenForInformative(box, notice.informative);
    if (!notice.detailed.isEmpty()) {
        // The box opens with the reasons in view: they are what the user has to act on.
        for (QAbstractButton* button : box.buttons()) {
            if (box.buttonRole(button) == QMessageBox::ActionRole && button != openFolder) button->click();
        }
        WidenForDetails(box, notice.detailed);
    }
    box.exec();
    if (openFolder != nullptr && box.clickedButton() == openFolder) {
        // The dialog may be gone by the time the desktop says it could not show the folder.
        m_openFolder(notice.folder, [parent = QPointer<QWidget>(parent), folder = notice.folder] {
            TellFolderNotOpened(parent, folder);
        });
    }
}

bool QtUserPrompts::ConfirmStop(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    QObject::tr("Recordings are being converted. Stop and close?"), QMessageBox::NoButton, parent);
    // Up to one recording per core is being converted: the words hold for one or several.
    box.setInformativeText(
        QObject::tr("Every recording being converted now is left unwritten; "
                    "an earlier MP4 file of each is kept."));
    QPushButton* stop = box.addButton(QObject::tr("Stop"), QMessageBox::AcceptRole);
    // Going on is the safe answer to a stray Enter: nothing is lost.
    QPushButton* goOn = box.addButton(QObject::tr("Continue"), QMessageBox::RejectRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(goOn);
    m_stopQuestion = &box;
    box.exec();
    m_stopQuestion = nullptr;
    return box.clickedButton() == stop;
}

void QtUserPrompts::WithdrawStop() {
    // Closed with no button clicked: ConfirmStop then answers false.
    if (m_stopQuestion) m_stopQuestion->done(QDialog::Rejected);
}

}  // namespace vardel
