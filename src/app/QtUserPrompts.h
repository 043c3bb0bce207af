// The real prompts: Qt message boxes captioned with the application's name.
#pragma once

#include "app/UserPrompts.h"

namespace vardel {

class QtUserPrompts : public UserPrompts {
public:
    void ShowNotice(QWidget* parent, const QString& text) override;
    bool ConfirmStop(QWidget* parent) override;
};

}  // namespace vardel
