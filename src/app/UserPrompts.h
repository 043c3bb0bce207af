// The two questions and notices the dialog puts to the user in message boxes. An interface, so
// that tests can see and answer them without a real message box.
#pragma once

class QString;
class QWidget;

namespace vardel {

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // Tells that a batch is over; returns when the user has acknowledged it.
    virtual void ShowNotice(QWidget* parent, const QString& text) = 0;
    // Asked when the user wants to leave while a batch runs: true to stop it and leave.
    virtual bool ConfirmStop(QWidget* parent) = 0;
};

}  // namespace vardel
