/*
 * Puts notices and the stop question to the user in modal Qt message boxes. Each method builds its
 * box, blocks in exec() until it is closed, and reads the answer from clickedButton().
 */
#include "app/QtUserPrompts.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vardel {
namespace {

QMessageBox::Icon IconOf(Notice::Tone tone) {
    switch (tone) {
        case Notice::Tone::Information: return QMessageBox::Information;
        case Notice::Tone::Warning: return QMessageBox::Warning;
        case Notice::Tone::Plain: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// An empty opener falls back to the desktop's own handling of URLs.
QtUserPrompts::QtUserPrompts(UrlOpener openUrl)
    : m_openUrl(openUrl ? std::move(openUrl) : UrlOpener(&QDesktopServices::openUrl)) {}

void QtUserPrompts::ShowNotice(QWidget* parent, const Notice& notice) {
    QMessageBox box(IconOf(notice.tone), QGuiApplication::applicationDisplayName(), notice.text,
                    QMessageBox::Ok, parent);
    box.setInformativeText(notice.informative);
    box.setDetailedText(notice.detailed);
    QPushButton* openFolder = nullptr;
    if (!notice.folder.isEmpty()) {
        openFolder = box.addButton(QObject::tr("Open folder"), QMessageBox::ActionRole);
    }
    // With "Open folder" beside it, OK is named for both Enter and Escape, so that neither opens
    // the folder.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    if (!notice.detailed.isEmpty()) {
        // The box opens with the reasons in view: they are what the user has to act on.
        for (QAbstractButton* button : box.buttons()) {
            // Qt adds its own button for unfolding the detailed text, also with ActionRole;
            // excluding "Open folder" leaves just that one to click.
            if (box.buttonRole(button) == QMessageBox::ActionRole && button != openFolder) button->click();
        }
    }
    box.exec();
    // The null test matters for a notice without a folder: a null clickedButton() would otherwise
    // match.
    if (openFolder != nullptr && box.clickedButton() == openFolder) m_openUrl(notice.folder);
}

bool QtUserPrompts::ConfirmStop(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    QObject::tr("Recordings are being converted. Stop and close?"),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(QObject::tr("The recording being converted now is not written; "
                                       "its earlier MP4 file, if any, is kept."));
    QPushButton* stop = box.addButton(QObject::tr("Stop"), QMessageBox::AcceptRole);
    // Going on is the safe answer to a stray Enter: nothing is lost.
    QPushButton* goOn = box.addButton(QObject::tr("Continue"), QMessageBox::RejectRole);
    box.setDefaultButton(goOn);
    // Escape and the close box therefore count as Continue, and only a press of Stop returns true.
    box.setEscapeButton(goOn);
    box.exec();
    return box.clickedButton() == stop;
}

}  // namespace vardel
