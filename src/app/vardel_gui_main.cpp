// vardel-gui: the desktop dialog that converts one chosen recording or a folder of them.
#include "app/CVardelApp.h"
#include "app/TerminationCleanup.h"

int main(int argc, char** argv) {
    vardel::InstallTerminationCleanup();
    vardel::CVardelApp app(argc, argv);
    return app.InitInstance();
}
