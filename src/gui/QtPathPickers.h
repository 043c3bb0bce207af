// The real pickers: Qt's file dialogs.
#pragma once

#include "gui/PathPickers.h"

namespace vardel {

class QtPathPickers : public PathPickers {
public:
    std::string ChooseFile(QWidget* parent) override;
    std::string ChooseFolder(QWidget* parent) override;
};

}  // namespace vardel
