// vardel under valgrind's memcheck, converting recordings with audio (and damage at the end):
// no invalid read or write, no use of uninitialised memory, no memory definitely lost.
// libavcodec and the system libraries are checked with it; nothing is suppressed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/AnnexB.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

#ifndef VARDEL_VALGRIND_SHIM
#error "VARDEL_VALGRIND_SHIM must name the preloaded timer shim"
#endif

namespace vardel::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Without a status of its own, valgrind would pass on the program's, and a conversion with memory
// errors could still end in 0.
constexpr int kValgrindErrors = 99;

// The first flags line decides for all processors. An unreadable file or one without such a line
// counts as not announced, which leads to the shim being preloaded.
bool ProcessorAnnouncesRdtscp() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) == 0) return line.find(" rdtscp") != std::string::npos;
    }
    return false;
}

struct MemcheckCase {
    const char* name;
    // The word COPY stands for a path in the test's temporary folder, which is not known until the
    // test runs.
    std::vector<std::string> options;
    bool damagedTail;  // cut inside the last record, after a record of impossible length
};

void PrintTo(const MemcheckCase& c, std::ostream* os) { *os << c.name; }

class MemcheckTest : public ::testing::TestWithParam<MemcheckCase> {};

TEST_P(MemcheckTest, ConversionWithAudioIsClean) {
    if (kSanitized) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    const MemcheckCase& c = GetParam();
    TempDir dir;
    Bytes codes(16000);
    // 16000 codes are 2 s at G.711's 8000 a second, as long as the video. Each value lasts 7
    // codes: the first seven are 0xD5, the next seven 0xD4.
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(0xD5 ^ (i / 7 % 64));
    const std::vector<AccessUnit> units =
        SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "2", "-g", "25", "-x264-params", "repeat-headers=1"})));
    Bytes recording = BuildRecording(units, codes, 25, RecordingLayout{});
    if (c.damagedTail) {
        // The builder's first 512 bytes are dropped, so only what follows them goes in, 5 bytes
        // before the end of the recording.
        const Bytes tail = RecordingBuilder().RecordClaiming(11, 0xFFFFFFF0u, {0, 0, 0, 1}).Data();
        recording.insert(recording.end() - 5, tail.begin() + 512, tail.end());
    }
    WriteFileBytes(dir / "ch01.264", recording);

    std::vector<std::string> argv = {"valgrind", "-q", "--error-exitcode=" + std::to_string(kValgrindErrors),
                                     "--leak-check=full", "--errors-for-leak-kinds=definite"};
    // env goes in front of valgrind, so the program run under it inherits LD_PRELOAD.
    if (!ProcessorAnnouncesRdtscp())
        argv.insert(argv.begin(), {"env", std::string("LD_PRELOAD=") + VARDEL_VALGRIND_SHIM});
    argv.push_back(BuiltProgram("vardel"));
    for (const std::string& option : c.options) argv.push_back(option == "COPY" ? dir / "copy.aac" : option);
    argv.push_back(dir / "ch01.264");
    const CommandResult run = testing::Run(argv);
    EXPECT_EQ(run.exitStatus, 0) << "99: memcheck found errors\n" << run.err;
    // Memcheck starts its messages with the process number between == signs and -q silences the
    // rest, so this also catches messages that leave the exit status alone.
    EXPECT_EQ(run.err.find("=="), std::string::npos) << run.err;
    // 2 s at 25 frames a second make 50; the damaged case must reach the same figures, so its tail
    // may cost neither frames nor audio.
    EXPECT_NE(run.err.find("50 video frames, 2.0 s of audio"), std::string::npos) << run.err;
    EXPECT_EQ(ProbeComplaints(dir / "ch01.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(Conversions, MemcheckTest,
                         ::testing::Values(MemcheckCase{"Plain", {}, false},
                                           MemcheckCase{"IndexFirstWithAdtsCopyAndDamagedTail",
                                                        {"--faststart", "--aac-copy", "COPY"},
                                                        true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
