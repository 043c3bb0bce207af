/*
 * Turns argv into a CommandLine in one pass from left to right, driven by a table that ties each
 * option's spellings to the member it fills. The parser looks an argument up there, writes through
 * the pointer to member it finds, and stops at the first argument it must refuse, with the reason
 * in `error`. Conflicts between options are checked after the loop, since options may come in any
 * order. Nothing here prints or exits: the help and error texts are returned as strings. The help
 * text is written by hand, so a new table row needs its lines there too.
 */
#include "cli/CommandLine.h"

#include <cstddef>
#include <iterator>
#include <optional>

#include "convert/ParallelBatch.h"

namespace vardel {
namespace {

// One row of the table. Exactly one of `flag`, `value` and `count` is set, and which one decides
// how the parser goes on. `valueName` ends the message "needs ...", so it carries its article, and
// it must be set in every row that takes a value.
struct Option {
    const char* shortName;  // nullptr: long form only
    const char* longName;
    bool CommandLine::*flag;          // set by a switch
    std::string CommandLine::*value;  // filled by an option that takes a value
    const char* valueName;
    // Last and defaulted, so that rows for switches and text options can leave it out.
    unsigned CommandLine::*count = nullptr;  // filled by an option that takes a number

    bool TakesValue() const { return value != nullptr || count != nullptr; }
};

// A row's index is what FindOption returns and what Spellings is indexed by, so the rows may stand
// in any order. A short name must be a dash and one character, because the parser cuts an attached
// value off after two.
constexpr Option kOptions[] = {
    {"-o", "--output-dir", nullptr, &CommandLine::outputFolder, "a folder"},
    {nullptr, "--aac-copy", nullptr, &CommandLine::aacCopyPath, "a file"},
    {"-j", "--jobs", nullptr, nullptr, "a number", &CommandLine::jobs},
    {nullptr, "--faststart", &CommandLine::faststart, nullptr, nullptr},
    {"-q", "--quiet", &CommandLine::quiet, nullptr, nullptr},
    {"-h", "--help", &CommandLine::showHelp, nullptr, nullptr},
    {nullptr, "--version", &CommandLine::showVersion, nullptr, nullptr},
    {nullptr, "--info", &CommandLine::info, nullptr, nullptr},
    {nullptr, "--json", &CommandLine::json, nullptr, nullptr},
};

// Digits only: no sign, no blank, nothing after them.
bool IsWholeNumber(const std::string& text) {
    // The test for empty is needed: a search for a non-digit finds none in an empty string either.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The number of jobs `text` asks for, or nothing past kMaxJobs: a count taken in silence as less
// than it says would leave the user believing it ran so many. Counting stops past the cap, so
// that no number of digits overflows.
std::optional<unsigned> ParseJobCount(const std::string& text) {
    // Expects digits only, which the caller checks first with IsWholeNumber. With a cap of 64,
    // "640" goes 6, 64, 640 and is refused at the third digit, while "007" gives 7.
    unsigned value = 0;
    for (const char digit : text) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > kMaxJobs) return std::nullopt;
    }
    return value;
}

constexpr size_t kOptionCount = std::size(kOptions);

// Each option as the user last wrote it ("-o" or "--output-dir"), so that a refusal names the
// option the user will look for on the line; empty for one not given.
using Spellings = std::string[kOptionCount];

// The row whose short or long name is exactly `name`, or kOptionCount when there is none, which a
// caller must rule out before indexing. A null short name is skipped first, since a std::string
// must not be compared with a null pointer.
size_t FindOption(const std::string& name) {
    for (size_t i = 0; i < kOptionCount; ++i) {
        const Option& option = kOptions[i];
        if ((option.shortName != nullptr && name == option.shortName) || name == option.longName) return i;
    }
    return kOptionCount;
}

// --info reads and writes nothing but its description: the options that say how to write MP4
// files have nothing to act on, and taking them silently would leave the user believing they did.
std::string InfoOptionsError(const CommandLine& line, const Spellings& spelled) {
    // Call it only with a long name from the table and for an option that was given: "-j 4" is
    // then quoted as '-j', but an option not given would be quoted as ''.
    const auto as = [&](const char* longName) { return "option '" + spelled[FindOption(longName)] + "'"; };
    // Comes before the early return below, because this is the one conflict that arises without
    // --info.
    if (line.json && !line.info) return as("--json") + " goes with '--info'";
    if (!line.info) return "";
    if (!line.outputFolder.empty()) return as("--output-dir") + " does not go with '--info', which writes nothing";
    if (!line.aacCopyPath.empty()) return as("--aac-copy") + " does not go with '--info', which writes nothing";
    if (line.faststart) return as("--faststart") + " does not go with '--info', which writes nothing";
    // Zero is also the default, so "--info -j 0" passes as if no number had been given.
    if (line.jobs != 0) return as("--jobs") + " does not go with '--info', which reads one recording at a time";
    if (line.quiet) return as("--quiet") + " does not go with '--info', whose description is all it prints";
    return "";
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    Spellings spelled;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "-" alone is a path like any other, as is everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            // An empty argument comes here too and is kept as a path.
            line.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        // Unset when nothing was attached, but set and empty for "--output-dir=", so that such an
        // option is refused instead of taking the next argument.
        std::optional<std::string> attached;
        if (arg.starts_with("--")) {
            // Only the first '=' divides: "--output-dir=a=b" names the folder "a=b".
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                attached = arg.substr(equals + 1);
            }
        } else if (arg.size() > 2) {
            // Short options take no '=': "-o=DIR" gives the value "=DIR". Nor can switches be
            // bundled, so "-qh" is refused as unknown.
            name = arg.substr(0, 2);
            attached = arg.substr(2);
        }
        const size_t found = FindOption(name);
        // A switch with something glued to it ("-qx") is no option we know.
        if (found == kOptionCount || (!kOptions[found].TakesValue() && attached && !arg.starts_with("--"))) {
            line.error = "unknown option '" + arg + "'";
            return line;
        }
        const Option& option = kOptions[found];
        spelled[found] = name;
        if (!option.TakesValue()) {
            // Only a long switch gets this far with a value, as in "--quiet=1"; the check above
            // has turned away "-qx".
            if (attached) {
                line.error = "option '" + name + "' takes no value";
                return line;
            }
            line.*(option.flag) = true;
            continue;
        }
        // The next argument is taken whatever it looks like, so "-o -q" names a folder "-q".
        // Advancing `i` keeps the loop from reading it again as an option or path.
        if (!attached && i + 1 < argc) attached = argv[++i];
        // An empty value is refused because an empty string in CommandLine means that the option
        // was not given.
        if (!attached || attached->empty()) {
            line.error = "option '" + name + "' needs " + option.valueName;
            return line;
        }
        if (option.count != nullptr) {
            if (!IsWholeNumber(*attached)) {
                line.error = "option '" + name + "' needs a whole number, not '" + *attached + "'";
                return line;
            }
            const std::optional<unsigned> count = ParseJobCount(*attached);
            if (!count) {
                line.error = "option '" + name + "' takes at most " + std::to_string(kMaxJobs) +
                             " recordings at once, not '" + *attached + "'";
                return line;
            }
            line.*(option.count) = *count;
            continue;
        }
        // A repeated option overwrites the earlier value, so the last one counts.
        line.*(option.value) = *attached;
    }
    if (line.paths.empty() && !line.showHelp && !line.showVersion) {
        line.error = "no recording or folder given";
    }
    // Runs only while there is no error, since the assignment would replace an earlier one, even
    // with the empty string that means no conflict.
    if (line.error.empty() && !line.showHelp && !line.showVersion) line.error = InfoOptionsError(line, spelled);
    return line;
}

// The limit of 64 jobs is spelled out in this text, while the parser's refusal prints kMaxJobs: a
// change of the cap must be made here as well.
std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [OPTIONS] PATH...\n"
           "Converts recordings (*.264) into MP4 files. A PATH that is a file is converted on its\n"
           "own; a PATH that is a folder has every *.264 file directly inside it converted, in\n"
           "name order. Each MP4 file is written beside its recording: ch01.264 becomes ch01.mp4;\n"
           "a name met twice in a run gets -2, -3, ... added. No MP4 file replaces a recording.\n"
           "\n"
           "Options:\n"
           "  -o, --output-dir DIR  write the MP4 files into DIR instead (for recordings on\n"
           "                        read-only media)\n"
           "      --faststart       put the index in front of the media data, so that players\n"
           "                        and browsers can start before they have read the whole file\n"
           "      --aac-copy FILE   also write the audio as a plain ADTS stream to FILE, cut\n"
           "                        at the first video or audio record of every recording\n"
           "                        whose MP4 file is begun (so they are converted one at a\n"
           "                        time); FILE may not be named *.264, nor be a recording\n"
           "                        or an MP4 file of the run, a folder, a disk, or standard\n"
           "                        output or error; an existing FILE must be empty or ADTS\n"
           "  -j, --jobs N          convert up to N recordings at once (default, and 0: one per\n"
           "                        core; at most 64); the MP4 files and the lines are the\n"
           "                        same whatever N\n"
           "  -q, --quiet           print only errors and warnings: nothing at all when\n"
           "                        every recording was converted without a warning\n"
           "      --info            convert nothing: describe each recording on standard\n"
           "                        output (length, frame rate, picture size, profile, sound,\n"
           "                        records, damaged regions); takes no option that writes\n"
           "      --json            with --info: one JSON document instead of the text\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "When converting, standard error shows a progress bar (on a terminal), one line per\n"
           "recording and a summary; standard output carries only the converter's own diagnostics.\n"
           "With --info, standard output holds the description and standard error a line for each\n"
           "path that cannot be described. Usage errors go to standard error; --help and --version\n"
           "print on standard output.\n"
           "Ctrl-C stops the run: the recordings being converted are not written, the lines of\n"
           "those that ended still come; a second Ctrl-C ends it at once.\n"
           "\n"
           "Exit status: 0 every recording converted, 1 a PATH missing or a recording failed,\n"
           "2 a usage error (nothing is converted then), 130 stopped by Ctrl-C. With --info:\n"
           "0 every recording could be converted, 1 a PATH missing or no recording.\n"
           "\n"
           "The manual page says more: man vardel once installed; before that, in the source\n"
           "tree, man -l build/doc/vardel.1 (after scripts/build.sh).\n";
}

// `problem` comes without a newline or the program's name, both of which are added here.
std::string UsageErrorText(const std::string& program, const std::string& problem) {
    return program + ": " + problem + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace vardel
