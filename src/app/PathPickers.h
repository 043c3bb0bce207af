// How the dialog asks the user for a recording or a folder. An interface, so that tests can
// answer in place of the real file dialogs.
#pragma once

#include <string>

class QWidget;

namespace vardel {

class PathPickers {
public:
    virtual ~PathPickers() = default;

    // The full path of the chosen file, as the file system spells it; "" when the user cancelled.
    virtual std::string ChooseFile(QWidget* parent) = 0;
    // The chosen folder's path as the file system spells it, with no "/" added; "" when the user
    // cancelled.
    virtual std::string ChooseFolder(QWidget* parent) = 0;
};

}  // namespace vardel
