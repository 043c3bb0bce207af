// What vardel-gui is started with: the recordings and folders to choose (a desktop's "Open with"
// hands them over), or a request for help or the version. Read before Qt is started, so that
// these answers and usage errors need no display.
#pragma once

#include <string>
#include <vector>

namespace vardel {

struct GuiCommandLine {
    std::vector<std::string> paths;  // in the order given, as given
    bool showHelp = false;
    bool showVersion = false;
    std::string error;  // a usage error: an option vardel-gui does not know
};

// "--" ends the options, so that a recording named "-x.264" can be given; "-" alone is a path.
[[nodiscard]] GuiCommandLine ParseGuiCommandLine(int argc, const char* const* argv);

std::string GuiUsageText(const std::string& program);

}  // namespace vardel
