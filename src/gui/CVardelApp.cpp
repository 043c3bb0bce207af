#include "gui/CVardelApp.h"

#include "gui/AppIcon.h"
#include "gui/CVardelDlg.h"
#include "gui/QtPathPickers.h"
#include "gui/QtUserPrompts.h"

namespace vardel {

CVardelApp::CVardelApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("vardel"));
    // The title of the message boxes, and the name desktops show for the program.
    setApplicationDisplayName(QStringLiteral("Vardel"));
    setApplicationVersion(QStringLiteral(VARDEL_VERSION));
    // Lets desktops match the window to vardel.desktop and its icon.
    setDesktopFileName(QStringLiteral("vardel"));
    setWindowIcon(AppIcon());
}

int CVardelApp::InitInstance(const std::vector<std::string>& paths) {
    QtPathPickers pickers;
    QtUserPrompts prompts;
    CVardelDlg dialog(pickers, prompts);
    if (!paths.empty()) dialog.TakeGivenPaths(paths);
    // How the dialog ended (cancel or the close box) makes no difference.
    dialog.exec();
    return 0;
}

}  // namespace vardel
