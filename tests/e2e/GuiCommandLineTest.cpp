// vardel-gui's own arguments, answered before any window is opened: help and version on standard
// output and usage errors on standard error, all with no display to connect to.
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using testing::BuiltProgram;
using testing::CommandResult;
using testing::Run;

// vardel-gui with `args` where no display can be reached: a program that tried to open a window
// would fail.
CommandResult GuiWithoutDisplay(const std::vector<std::string>& args) {
    std::vector<std::string> argv{
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb", BuiltProgram("vardel-gui")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

struct GuiArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::string outStart;  // what standard output starts with
    std::string err;       // all of standard error
};

class GuiArgumentsTest : public ::testing::TestWithParam<GuiArgumentsCase> {};

TEST_P(GuiArgumentsTest, AreAnsweredWithoutADisplay) {
    const CommandResult r = GuiWithoutDisplay(GetParam().args);

    EXPECT_EQ(r.exitStatus, GetParam().exitStatus) << r.err;
    EXPECT_TRUE(r.out.starts_with(GetParam().outStart)) << r.out;
    EXPECT_EQ(r.err, GetParam().err);
    if (GetParam().outStart.empty()) {
        EXPECT_EQ(r.out, "");
    }
}

const std::string kTryHelp = "Try 'vardel-gui --help' for more information.\n";

INSTANTIATE_TEST_SUITE_P(
    Arguments, GuiArgumentsTest,
    ::testing::Values(
        GuiArgumentsCase{"Help", {"--help"}, 0, "Usage: vardel-gui [OPTIONS] [PATH...]\n", ""},
        GuiArgumentsCase{"ShortHelp", {"a.264", "-h"}, 0, "Usage: vardel-gui", ""},
        GuiArgumentsCase{"Version", {"--version"}, 0, "vardel-gui " VARDEL_TEST_VERSION "\n", ""},
        GuiArgumentsCase{"UnknownOption", {"-x", "a.264"}, 2, "", "vardel-gui: unknown option '-x'\n" + kTryHelp},
        // Qt's own options are no more ours than any other.
        GuiArgumentsCase{
            "QtOption", {"-platform", "offscreen"}, 2, "", "vardel-gui: unknown option '-platform'\n" + kTryHelp},
        GuiArgumentsCase{"OptionAfterAPath",
                         {"a.264", "--faststart"},
                         2,
                         "",
                         "vardel-gui: unknown option '--faststart'\n" + kTryHelp},
        // After "--" an argument that looks like an option is a path; --help still answers
        // before it.
        GuiArgumentsCase{"AfterDoubleDash", {"--help", "--", "-x.264"}, 0, "Usage: vardel-gui", ""}),
    [](const ::testing::TestParamInfo<GuiArgumentsCase>& p) { return std::string(p.param.name); });

// Started with no display to open its window on, vardel-gui says so in one line and ends with
// status 1 (Qt alone would abort, blaming the installation); a platform chosen that needs no
// display still starts.
struct GuiDisplayCase {
    const char* name;
    std::vector<std::string> env;  // NAME=VALUE, where no display variable is set
    int exitStatus;                // 124: still running when timeout(1) ended it
    std::string lastLine;          // of standard error; "" for any
    bool onlyLine;                 // nothing else on standard error
};

class GuiDisplayTest : public ::testing::TestWithParam<GuiDisplayCase> {};

TEST_P(GuiDisplayTest, IsToldInOneLine) {
    std::vector<std::string> argv{"timeout",
                                  "5",
                                  "env",
                                  "-u",
                                  "DISPLAY",
                                  "-u",
                                  "WAYLAND_DISPLAY",
                                  "-u",
                                  "WAYLAND_SOCKET",
                                  "-u",
                                  "XDG_RUNTIME_DIR",
                                  "-u",
                                  "QT_QPA_PLATFORM"};
    argv.insert(argv.end(), GetParam().env.begin(), GetParam().env.end());
    argv.push_back(BuiltProgram("vardel-gui"));
    const CommandResult r = testing::Run(argv);

    EXPECT_EQ(r.exitStatus, GetParam().exitStatus) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
    if (GetParam().onlyLine) {
        EXPECT_EQ(r.err, GetParam().lastLine + "\n");
    } else if (!GetParam().lastLine.empty()) {
        EXPECT_TRUE(r.err.ends_with("\n" + GetParam().lastLine + "\n")) << r.err;
    }
}

const std::string kNoDisplay = "vardel-gui: cannot open a window: no display (";
const std::string kNeitherSet = " needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set)";

INSTANTIATE_TEST_SUITE_P(
    Display, GuiDisplayTest,
    ::testing::Values(
        GuiDisplayCase{"NoneAtAll", {}, 1, kNoDisplay + "neither DISPLAY nor WAYLAND_DISPLAY is set)", true},
        GuiDisplayCase{
            "EmptyDisplay", {"DISPLAY="}, 1, kNoDisplay + "neither DISPLAY nor WAYLAND_DISPLAY is set)", true},
        GuiDisplayCase{"X11ChosenWithoutDisplay",
                       {"QT_QPA_PLATFORM=xcb"},
                       1,
                       kNoDisplay + "QT_QPA_PLATFORM=xcb" + kNeitherSet,
                       true},
        GuiDisplayCase{"PlatformListWithoutDisplay",
                       {"QT_QPA_PLATFORM=wayland;xcb"},
                       1,
                       kNoDisplay + "QT_QPA_PLATFORM=wayland;xcb" + kNeitherSet,
                       true},
        // Named, but nothing answers there (a display left behind by an ended session): Qt's
        // own warnings say why, then one line of ours.
        GuiDisplayCase{"DisplayThatIsNotThere",
                       {"DISPLAY=:97", "QT_QPA_PLATFORM=xcb"},
                       1,
                       "vardel-gui: cannot open a window: the display could not be reached (the reason above)",
                       false},
        // A platform that needs no display opens the window (and waits until timeout ends it).
        GuiDisplayCase{"OffscreenNeedsNone", {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=/tmp"}, 124, "", false}),
    [](const ::testing::TestParamInfo<GuiDisplayCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardel
