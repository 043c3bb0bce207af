// Reading the command line: options anywhere among the paths, values given either way, and
// the usage errors that end a run with status 2.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

// Stands in for main: the program's name goes in front, where argv has it, so the cases list only
// what the user types. The vector has no null pointer after its last element, as a real argv
// would, so the parser must stop by the count. The arguments are taken by value because the
// insertion would otherwise change the caller's list.
CommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vardel");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// The folder "out" stands between two paths and must go to -o alone; were it not consumed as the
// value, it would turn up among the paths.
TEST(CommandLineTest, TakesOptionsAnywhereAndKeepsThePathsInOrder) {
    const CommandLine line = Parse({"dirA", "-q", "b.264", "--faststart", "-o", "out", "dirB"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.paths, (std::vector<std::string>{"dirA", "b.264", "dirB"}));
    EXPECT_TRUE(line.quiet);
    EXPECT_TRUE(line.faststart);
    EXPECT_EQ(line.outputFolder, "out");
    EXPECT_EQ(line.aacCopyPath, "");
    EXPECT_FALSE(line.showHelp);
}

// A folder or file that the arguments do not set is expected as an empty string, so each case also
// shows that one option's value does not land in the other's field.
struct ValueCase {
    std::vector<const char*> args;
    std::string outputFolder;
    std::string aacCopyPath;
};

class OptionValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OptionValueTest, ReadsTheValueInEveryForm) {
    const CommandLine line = Parse(GetParam().args);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.outputFolder, GetParam().outputFolder);
    EXPECT_EQ(line.aacCopyPath, GetParam().aacCopyPath);
    // Exactly one path must be left: a value that was not consumed would be a second one, and an
    // option that took too much would swallow the recording.
    EXPECT_EQ(line.paths, (std::vector<std::string>{"a.264"}));
}

// Only the first "=" parts name from value, so "--output-dir=a=b" gives "a=b". A repeated option
// replaces its earlier value, so "two" wins over "one". No name generator is given, so GoogleTest
// numbers the cases from 0 in this order, and a new case put in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Forms, OptionValueTest,
                         ::testing::Values(ValueCase{{"-o", "out", "a.264"}, "out", ""},
                                           ValueCase{{"-oout", "a.264"}, "out", ""},
                                           ValueCase{{"--output-dir", "out", "a.264"}, "out", ""},
                                           ValueCase{{"--output-dir=out", "a.264"}, "out", ""},
                                           ValueCase{{"--output-dir=a=b", "a.264"}, "a=b", ""},
                                           ValueCase{{"-o", "-x", "a.264"}, "-x", ""},  // a value is taken as it is
                                           ValueCase{{"-o", "one", "-o", "two", "a.264"}, "two", ""},
                                           ValueCase{{"--aac-copy", "x.aac", "a.264"}, "", "x.aac"},
                                           ValueCase{{"a.264", "--aac-copy=/tmp/x.aac"}, "", "/tmp/x.aac"}));

struct JobsCase {
    std::vector<const char*> args;
    unsigned jobs;  // 0: one per core
};

class JobsOptionTest : public ::testing::TestWithParam<JobsCase> {};

TEST_P(JobsOptionTest, ReadsTheNumberInEveryForm) {
    const CommandLine line = Parse(GetParam().args);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.jobs, GetParam().jobs);
    EXPECT_EQ(line.paths, (std::vector<std::string>{"a.264"}));
}

// Without -j the number is 0, the same as an explicit -j0. Digits are read as decimal whatever
// zeros lead them: the long "00...064" is 64, where octal would make it 52, and the limit applies
// to the value, not to the length of the text. 64 itself is still accepted; 65 is among the errors
// below.
INSTANTIATE_TEST_SUITE_P(Forms, JobsOptionTest,
                         ::testing::Values(JobsCase{{"a.264"}, 0}, JobsCase{{"-j", "4", "a.264"}, 4},
                                           JobsCase{{"-j4", "a.264"}, 4}, JobsCase{{"--jobs", "16", "a.264"}, 16},
                                           JobsCase{{"a.264", "--jobs=2"}, 2}, JobsCase{{"-j0", "a.264"}, 0},
                                           JobsCase{{"-j", "007", "a.264"}, 7},
                                           JobsCase{{"-j", "1", "-j", "3", "a.264"}, 3},
                                           JobsCase{{"--jobs=64", "a.264"}, 64},
                                           JobsCase{{"-j", "00000000000000000000064", "a.264"}, 64}));

TEST(CommandLineTest, DoubleDashEndsTheOptions) {
    const CommandLine line = Parse({"--", "-q", "--faststart", "-"});
    EXPECT_EQ(line.error, "");
    // The "--" itself is dropped and does not become a path, while everything after it does, even
    // a lone "-".
    EXPECT_EQ(line.paths, (std::vector<std::string>{"-q", "--faststart", "-"}));
    EXPECT_FALSE(line.quiet);
    EXPECT_FALSE(line.faststart);
}

TEST(CommandLineTest, HelpAndVersionNeedNoPath) {
    EXPECT_TRUE(Parse({"-h"}).showHelp);
    EXPECT_TRUE(Parse({"--help"}).showHelp);
    EXPECT_TRUE(Parse({"--version"}).showVersion);
    // An empty command line is refused for having no path; asking for the version must not run
    // into that error.
    EXPECT_EQ(Parse({"--version"}).error, "");
}

// The text is compared whole, so a change of wording in the parser has to be made here as well.
struct ErrorCase {
    std::vector<const char*> args;
    std::string error;
};

class UsageErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UsageErrorTest, NamesTheProblem) { EXPECT_EQ(Parse(GetParam().args).error, GetParam().error); }

// Short options do not combine ("-qh" is unknown), long ones cannot be abbreviated ("--output"),
// and an empty value after "=" counts as none. Numbers are refused by their value, not by what is
// left after wrapping: 4294967297 is 2^32 + 1 and would pass as 1 in 32 bits. What clashes with
// --info is refused on either side of it, so that check cannot be made while --info may still
// follow.
INSTANTIATE_TEST_SUITE_P(
    Errors, UsageErrorTest,
    ::testing::Values(
        ErrorCase{{}, "no recording or folder given"}, ErrorCase{{"-q", "--faststart"}, "no recording or folder given"},
        ErrorCase{{"--bogus", "a.264"}, "unknown option '--bogus'"}, ErrorCase{{"a.264", "-x"}, "unknown option '-x'"},
        ErrorCase{{"-qh", "a.264"}, "unknown option '-qh'"},
        ErrorCase{{"--output", "out", "a.264"}, "unknown option '--output'"},
        ErrorCase{{"a.264", "-o"}, "option '-o' needs a folder"},
        ErrorCase{{"a.264", "--output-dir="}, "option '--output-dir' needs a folder"},
        ErrorCase{{"a.264", "--aac-copy"}, "option '--aac-copy' needs a file"},
        ErrorCase{{"--quiet=yes", "a.264"}, "option '--quiet' takes no value"},
        ErrorCase{{"a.264", "-j"}, "option '-j' needs a number"},
        ErrorCase{{"--jobs=", "a.264"}, "option '--jobs' needs a number"},
        // A shell glob right after -j: the first recording must not vanish into it.
        ErrorCase{{"-j", "a.264", "b.264"}, "option '-j' needs a whole number, not 'a.264'"},
        ErrorCase{{"-jx", "a.264"}, "option '-j' needs a whole number, not 'x'"},
        ErrorCase{{"-j", "-1", "a.264"}, "option '-j' needs a whole number, not '-1'"},
        ErrorCase{{"-j", "+2", "a.264"}, "option '-j' needs a whole number, not '+2'"},
        ErrorCase{{"-j", " 2", "a.264"}, "option '-j' needs a whole number, not ' 2'"},
        ErrorCase{{"--jobs=2x", "a.264"}, "option '--jobs' needs a whole number, not '2x'"},
        // More than the batch ever runs at once, also past what any integer holds.
        ErrorCase{{"-j", "65", "a.264"}, "option '-j' takes at most 64 recordings at once, not '65'"},
        ErrorCase{{"-j999", "a.264"}, "option '-j' takes at most 64 recordings at once, not '999'"},
        ErrorCase{{"--jobs=4294967297", "a.264"},
                  "option '--jobs' takes at most 64 recordings at once, not '4294967297'"},
        ErrorCase{{"-j", "99999999999999999999", "a.264"},
                  "option '-j' takes at most 64 recordings at once, not '99999999999999999999'"},
        // --info writes nothing: the options for writing would be ignored in silence.
        ErrorCase{{"--json", "a.264"}, "option '--json' goes with '--info'"},
        ErrorCase{{"--info", "--json"}, "no recording or folder given"},
        // Named as the user wrote it, which is what they look for on their line.
        ErrorCase{{"--info", "-o", "out", "a.264"}, "option '-o' does not go with '--info', which writes nothing"},
        ErrorCase{{"-o", "out", "a.264", "--info"}, "option '-o' does not go with '--info', which writes nothing"},
        ErrorCase{{"--info", "--output-dir=out", "a.264"},
                  "option '--output-dir' does not go with '--info', which writes nothing"},
        ErrorCase{{"--info", "-oout", "a.264"}, "option '-o' does not go with '--info', which writes nothing"},
        ErrorCase{{"--info", "--aac-copy=x.aac", "a.264"},
                  "option '--aac-copy' does not go with '--info', which writes nothing"},
        ErrorCase{{"a.264", "--faststart", "--info"},
                  "option '--faststart' does not go with '--info', which writes nothing"},
        ErrorCase{{"--info", "-j2", "a.264"},
                  "option '-j' does not go with '--info', which reads one recording at a time"},
        ErrorCase{{"--info", "--jobs", "2", "a.264"},
                  "option '--jobs' does not go with '--info', which reads one recording at a time"},
        ErrorCase{{"--info", "-q", "a.264"},
                  "option '-q' does not go with '--info', whose description is all it prints"},
        ErrorCase{{"--info", "--quiet", "a.264"},
                  "option '--quiet' does not go with '--info', whose description is all it prints"},
        ErrorCase{{"--info=yes", "a.264"}, "option '--info' takes no value"}));

TEST(CommandLineTest, InfoTakesJsonAndPaths) {
    // Here --json comes before the --info it depends on, so its error may be raised only once the
    // whole line has been read.
    const CommandLine line = Parse({"a.264", "--json", "--info", "dir"});
    EXPECT_EQ(line.error, "");
    EXPECT_TRUE(line.info);
    EXPECT_TRUE(line.json);
    EXPECT_EQ(line.paths, (std::vector<std::string>{"a.264", "dir"}));
}

}  // namespace
}  // namespace vardel
