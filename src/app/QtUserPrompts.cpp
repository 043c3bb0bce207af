#include "app/QtUserPrompts.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vardel {

void QtUserPrompts::ShowNotice(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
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
    box.setEscapeButton(goOn);
    box.exec();
    return box.clickedButton() == stop;
}

}  // namespace vardel
