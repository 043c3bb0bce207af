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
    using UrlOpener = std::function<bool(const QUrl& url)>;

    // `openUrl` hands a folder to the desktop; tests give their own, to see the address without
    // starting a file manager.
    explicit QtUserPrompts(UrlOpener openUrl = {});

    void ShowNotice(QWidget* parent, const Notice& notice) override;
    bool ConfirmStop(QWidget* parent) override;
    void WithdrawStop() override;

private:
    UrlOpener m_openUrl;
    QPointer<QMessageBox> m_stopQuestion;  // while ConfirmStop waits for its answer
};

}  // namespace vardel
