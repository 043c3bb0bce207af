// The command line's options and paths, read from argv, and the help text that describes them.
#pragma once

#include <string>
#include <vector>

namespace vardel {

struct CommandLine {
    std::vector<std::string> paths;  // recordings and folders, in the order given
    std::string outputFolder;        // -o/--output-dir; empty: beside each recording
    std::string aacCopyPath;         // --aac-copy; empty: no ADTS copy
    unsigned jobs = 0;               // -j/--jobs; 0 (also when not given): one per core
    bool faststart = false;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
    bool info = false;  // --info: describe the recordings instead of converting them
    bool json = false;  // --json: the description as one JSON document
    std::string error;  // a usage error: unknown option, missing value, no path
};

// Options may stand anywhere among the paths; "--" ends them. A value follows its option as the
// next argument, or is attached ("-oDIR", "--output-dir=DIR").
[[nodiscard]] CommandLine ParseCommandLine(int argc, const char* const* argv);

// The help text, with the program name as it was called.
std::string UsageText(const std::string& program);

// The exit status of a run that ends with a usage error.
constexpr int kUsageErrorStatus = 2;

// What every usage error prints on standard error, as GNU tools do: the problem in one line, then
// where to read more ("Try 'vardel --help' for more information."), never the whole help text.
std::string UsageErrorText(const std::string& program, const std::string& problem);

}  // namespace vardel
