// The real prompts: Qt message boxes captioned with the application's name. The notice's folder
// is opened by the desktop's file manager.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <functional>

#include "gui/UserPrompts.h"

namespace vardel {

class QtUserPrompts : public UserPrompts {
public:
    // Hands a folder to the desktop, and calls the second argument (at once or later) when
    // nothing could show it.
    using FolderOpener = std::function<void(const QUrl& folder, std::function<void()> failed)>;

    // `openFolder` defaults to the desktop's file manager; tests give their own, to see the
    // address without starting one.
    explicit QtUserPrompts(FolderOpener openFolder = {});

    void ShowNotice(QWidget* parent, const Notice& notice) override;
    bool ConfirmStop(QWidget* parent) override;
    void WithdrawStop() override;
    void OpenMp4(QWidget* parent, const QString& path) override;

private:
    FolderOpener m_openFolder;
    QPointer<QMessageBox> m_stopQuestion;  // while ConfirmStop waits for its answer
};

}  // namespace vardel
