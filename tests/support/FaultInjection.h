// What the tests of faults share: a recording long enough to be interrupted, a look at what a
// folder holds afterwards, and a run as an ordinary user, for whom permissions count.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vardel::testing {

// A recording of about `megabytes` MB: one real key frame (320 x 240), then large filler frames,
// 4 per MB. It converts to 1 + 4 x megabytes video samples.
std::vector<uint8_t> LongRecording(size_t megabytes);

// The names in `dir`, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& dir);

// Starts argv[0] (a path) with the arguments in the background, in `workingDir` (empty: the
// test's own), its standard output thrown away and its standard error written to the file
// `standardError`, and returns its process id.
pid_t StartInBackground(const std::vector<std::string>& argv, const std::string& standardError = "/dev/null",
                        const std::string& workingDir = "");
// Waits for a program started so: its exit status, or 128 + the number of the signal that ended it.
int WaitForExit(pid_t pid);

// Whether process `pid` holds a regular file of more than `bytes` bytes open, named or not: its
// output, well on its way.
bool HoldsFileLargerThan(pid_t pid, uint64_t bytes);

// Whether the file system of `dir` has unnamed files (O_TMPFILE), of which a killed writer leaves
// nothing behind.
bool HasUnnamedFiles(const std::filesystem::path& dir);

// `argv` run as user and group 65534 (nobody) when the tests run as root, for whom permission
// bits mean nothing; unchanged otherwise.
std::vector<std::string> AsOrdinaryUser(std::vector<std::string> argv);

}  // namespace vardel::testing
