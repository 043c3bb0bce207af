/*
 * Turns the program's arguments into a plain result in one pass from left to right, and builds the
 * help text; neither function prints, exits or looks at the file system, so acting on the result
 * is left to the caller.
 */
#include "gui/GuiCommandLine.h"

namespace vardel {

GuiCommandLine ParseGuiCommandLine(int argc, const char* const* argv) {
    GuiCommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument counts as a path too, and the length test runs before arg[0] is read.
        // After "--" everything lands here: "-- -h --" gives the paths "-h" and "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            // Reading goes on, so "--help -x" sets both showHelp and error.
            line.showHelp = true;
        } else if (arg == "--version") {
            line.showVersion = true;
        } else {
            // Qt's own options (-platform, -style, ...) are not taken either: its environment
            // variables do the same, and a stray one must not pass for a recording's name.
            line.error = "unknown option '" + arg + "'";
            // Paths read so far stay in the result: "a.264 -x b.264" returns a.264 with the error.
            return line;
        }
    }
    return line;
}

std::string GuiUsageText(const std::string& program) {
    return "Usage: " + program +
           " [OPTIONS] [PATH...]\n"
           "Opens the Vardel window, which converts recordings (*.264) into MP4 files written\n"
           "beside them. One PATH that is a file is chosen as the single file, one that is a\n"
           "folder as the folder; several PATHs are all chosen and converted as one batch, as\n"
           "vardel converts them: up to one recording per core at once, the MP4 files and the\n"
           "results those of the order given. Nothing is converted before OK is pressed.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "  --             take every argument after it as a PATH\n"
           "\n"
           "The manual page says more: man vardel-gui once installed; before that, in the\n"
           "source tree, man -l build/doc/vardel-gui.1 (after scripts/build.sh).\n";
}

}  // namespace vardel
