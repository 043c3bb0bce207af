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
    std::vector<std::string> argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                                  BuiltProgram("vardel-gui")};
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
        GuiArgumentsCase{"QtOption", {"-platform", "offscreen"}, 2, "",
                         "vardel-gui: unknown option '-platform'\n" + kTryHelp},
        GuiArgumentsCase{"OptionAfterAPath", {"a.264", "--faststart"}, 2, "",
                         "vardel-gui: unknown option '--faststart'\n" + kTryHelp},
        // After "--" an argument that looks like an option is a path; --help still answers
        // before it.
        GuiArgumentsCase{"AfterDoubleDash", {"--help", "--", "-x.264"}, 0, "Usage: vardel-gui", ""}),
    [](const ::testing::TestParamInfo<GuiArgumentsCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardel
