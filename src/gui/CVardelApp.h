// The application: Qt set up with Vardel's name and icon, running the main dialog until the user
// closes it. Nothing is read from or written to any settings store.
#pragma once

#include <QApplication>
#include <string>
#include <vector>

namespace vardel {

class CVardelApp : public QApplication {
public:
    CVardelApp(int& argc, char** argv);

    // Runs the main dialog modally, with `paths` chosen when there are any; returns the process's
    // exit status once it has been closed.
    int InitInstance(const std::vector<std::string>& paths = {});
};

}  // namespace vardel
