// The question and the notice the dialog puts to the user in message boxes. An interface, so
// that tests can see and answer them without a real message box.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace vardel {

// What the notice at the end of a batch says.
struct Notice {
    enum class Tone {
        Plain,        // nothing was there to convert
        Information,  // something was converted
        Warning,      // something was tried and nothing converted
    };

    QString text;         // the words users know it by
    QString informative;  // what came of it, in a line or two
    QString detailed;     // each recording that failed or warned, and why; "" when none did
    Tone tone = Tone::Plain;
    QUrl folder;  // where the new MP4 files are; empty when none was written
};

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // Tells that a batch is over; returns when the user has acknowledged it (or asked for the
    // folder to be opened).
    virtual void ShowNotice(QWidget* parent, const Notice& notice) = 0;
    // Asked when the user wants to leave while a batch runs: true to stop it and leave; false
    // to go on, and also when the question was withdrawn.
    virtual bool ConfirmStop(QWidget* parent) = 0;
    // The batch ended while the stop question was open: its words ("is not written") are no
    // longer true, so the question goes at once, unanswered. Nothing when no question is open.
    virtual void WithdrawStop() = 0;
    // Opens a converted MP4 file with the desktop's player; tells the user where it is when no
    // player could be started.
    virtual void OpenMp4(QWidget* parent, const QString& path) = 0;
};

}  // namespace vardel
