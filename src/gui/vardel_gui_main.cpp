// vardel-gui: the desktop dialog that converts one chosen recording, a folder of them, or the
// recordings and folders it is started with.
#include <cstdio>
#include <optional>
#include <string>

#include "frontend/AllocatorSettings.h"
#include "frontend/TerminationCleanup.h"
#include "gui/CVardelApp.h"
#include "gui/DisplayCheck.h"
#include "gui/GuiCommandLine.h"

namespace {

constexpr const char* kProgram = "vardel-gui";

}  // namespace

int main(int argc, char** argv) {
    vardel::SetUpAllocatorForManyRecordings();
    const vardel::GuiCommandLine line = vardel::ParseGuiCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, line.error.c_str(), kProgram);
        return 2;
    }
    if (line.showHelp) {
        std::fputs(vardel::GuiUsageText(kProgram).c_str(), stdout);
        return 0;
    }
    if (line.showVersion) {
        std::printf("%s %s\n", kProgram, VARDEL_VERSION);
        return 0;
    }
    if (const std::string missing = vardel::MissingDisplay(); !missing.empty()) {
        std::fprintf(stderr, "%s: cannot open a window: no display (%s)\n", kProgram, missing.c_str());
        return 1;
    }
    vardel::InstallTerminationCleanup();
    // Qt sees no argument of ours: a path after "--" must never be taken for one of its options.
    int qtArgc = 1;
    std::optional<vardel::PlatformFailureExits> platformFailureExits(kProgram);
    vardel::CVardelApp app(qtArgc, argv);
    platformFailureExits.reset();
    return app.InitInstance(line.paths);
}
