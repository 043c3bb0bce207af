/*
 * Sorts argv into flags and paths in a single pass, and words the help text. Nothing is printed
 * here and the process is not ended: a usage error travels back as text in `error`.
 */
#include "app/CommandLine.h"

namespace vardel {

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument and a lone "-" count as paths, as does whatever follows "--": `-- -q`
        // yields the path "-q".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            line.paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.showHelp = true;
        } else if (arg == "--version") {
            line.showVersion = true;
        } else if (arg == "-q" || arg == "--quiet") {
            line.quiet = true;
        } else {
            line.error = "unknown option '" + arg + "'";
            // Later arguments go unread, while flags and paths already taken stay in the result.
            return line;
        }
    }
    // Help and version requests are complete without a path.
    if (line.paths.empty() && !line.showHelp && !line.showVersion) line.error = "no recording given";
    return line;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program + " [OPTIONS] FILE...\n"
           "Converts recordings (*.264) into MP4 files written beside them.\n"
           "\n"
           "Options:\n"
           "  -q, --quiet    print only errors and warnings on standard error\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Exit status: 0 every recording converted, 1 a recording missing or failed,\n"
           "2 a usage error.\n";
}

}  // namespace vardel
