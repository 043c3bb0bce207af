// How the dialog asks the user for a recording or a folder. An interface, so that tests can
// answer in place of the real file dialogs.
#pragma once

#include <string>

class QString;
class QWidget;

namespace vardel {

// A path as the bytes the file system uses, the form the conversion core takes paths in.
std::string FileSystemBytes(const QString& path);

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
