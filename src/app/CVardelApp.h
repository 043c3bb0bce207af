// The application: Qt set up with Vardel's name and icon, running the main dialog until the user
// closes it. Nothing is read from or written to any settings store.
#pragma once

#include <QApplication>

namespace vardel {

class CVardelApp : public QApplication {
public:
    CVardelApp(int& argc, char** argv);

    // Runs the main dialog modally; returns the process's exit status once it has been closed.
    int InitInstance();
};

}  // namespace vardel
