// The command line's options and paths, read from argv.
#pragma once

#include <string>
#include <vector>

namespace vardel {

struct CommandLine {
    std::vector<std::string> paths;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
    std::string error;  // a usage error: unknown option, missing value, no path
};

CommandLine ParseCommandLine(int argc, char** argv);

// The help text, with the program name as it was called.
std::string UsageText(const std::string& program);

}  // namespace vardel
