// What end-to-end tests need around them: temporary folders, running programs (ours and the
// ffmpeg/ffprobe oracles), and H.264 fixtures made by libx264 on first use and cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vardel::testing {

#ifdef VARDEL_SANITIZED
constexpr bool kSanitized = true;  // built with AddressSanitizer and UndefinedBehaviorSanitizer
#else
constexpr bool kSanitized = false;
#endif
// The exit status of a program of the sanitized build that a sanitizer ended (a memory error,
// undefined behaviour, a leak): unlike the sanitizers' default 1, never one of vardel's own.
constexpr int kSanitizerExitStatus = 86;

// A fresh folder removed with everything in it when the object goes away; its name in the
// system's temporary folder is `prefix` and six characters.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vardel-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A working directory deeper than any path can name: folders of names of at most 200 bytes, each
// made inside the one before and entered (mkdirat and chdir, one step at a time), below `root`,
// until the absolute path of the deepest is `length` bytes long. It is the process's working
// directory, and so that of the programs it starts, until the object goes; the one before is
// taken up again then. Paths relative to it are the only ones that reach it past PATH_MAX.
class DeepWorkingDirectory {
public:
    DeepWorkingDirectory(const std::filesystem::path& root, size_t length);
    ~DeepWorkingDirectory();
    DeepWorkingDirectory(const DeepWorkingDirectory&) = delete;
    DeepWorkingDirectory& operator=(const DeepWorkingDirectory&) = delete;

private:
    int m_before = -1;  // the working directory before, open
};

// Everything below `root`, as paths relative to it.
std::set<std::string> Tree(const std::filesystem::path& root);

struct CommandResult {
    int exitStatus = -1;  // 128 + signal number when a signal ended it
    std::string out;
    std::string err;
    long peakMemoryKb = 0;  // the program's largest resident set
};

// Bounds for one run of a program, so that a fault shows as a failed run instead of a stuck or
// swapping test machine.
struct RunBounds {
    int seconds = 0;          // killed with SIGKILL after this long (exit status 137); 0: no bound
    long addressSpaceMb = 0;  // 0: no bound
    long fileSizeKb = 0;      // writes past it fail as on a full disk; 0: no bound
};

// `argv` run under `bounds`. The sanitizers reserve terabytes of address space, so under them
// the memory bound applies to each single allocation instead: an allocation past it ends the
// program with kSanitizerExitStatus, which still fails a run that allocates a damaged length.
std::vector<std::string> Bounded(const std::vector<std::string>& argv, const RunBounds& bounds);

// Runs argv[0] (searched in PATH) with the arguments, without a shell, and collects its output.
CommandResult Run(const std::vector<std::string>& argv, const std::string& workingDir = "");
// Whether this system can hand out a pseudo-terminal (a bare chroot without /dev/pts cannot).
bool PseudoTerminalsAvailable();
// The same with standard error on a pseudo-terminal of `columns` columns, as when a person runs
// it; `err` then holds what the terminal received (its line discipline turns "\n" into "\r\n").
// TERM is `term` (as a terminal emulator sets it), or unset when there is none.
CommandResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& workingDir = "",
                            unsigned short columns = 100, const std::optional<std::string>& term = "xterm");

// Makes `name` in the fixture cache of the build tree with `make(temporaryPath)` unless it is
// there already, and returns its path.
std::string CachedFixture(const std::string& name, const std::function<void(const std::string&)>& make);

// The built programs (build/vardel, build/make-recording).
std::string BuiltProgram(const std::string& name);
// The built vardel followed by `args`, ready for Run.
std::vector<std::string> VardelCommand(std::vector<std::string> args);
// Runs the built vardel with `args` in `workingDir` (empty: the test's own).
CommandResult Vardel(std::vector<std::string> args, const std::string& workingDir = "");

constexpr const char* kTestPictures = "testsrc2=size=320x240:rate=25";

// An H.264 Annex-B stream encoded by libx264 from an ffmpeg source (lavfi syntax; ffmpeg's test
// pictures unless told) with the given ffmpeg output options (for example {"-s", "320x240",
// "-t", "2", "-x264-params", "slices=4"}). Without B-frames unless the options ask for them.
// Made once per distinct source and option list and cached in the build tree.
std::string X264Stream(const std::vector<std::string>& ffmpegOptions, const std::string& source = kTestPictures);

// A source of pictures that carry their own number (counted from `first`) as eight bars across
// them, bar k bright when bit k is set: which picture a player shows can be read off it.
std::string NumberedPictures(const std::string& size, int rate, int first = 0);

// Spoken words (espeak-ng) as 8 kHz mono 16-bit PCM, cached like the streams.
std::vector<int16_t> SpeechPcm(const std::string& words);

// Per-frame MD5 of the decoded pictures of a file's first video stream (ffmpeg -f framemd5).
std::vector<std::string> DecodedFrameHashes(const std::string& mediaPath, const std::string& inputFormat = "");

struct ProbedPacket {
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;
    int64_t size = 0;
};

struct ProbedStream {
    std::string codec;
    int width = 0;
    int height = 0;
    std::string sampleAspectRatio;  // "12:11"; "1:1" or "0:1" when square or not stated
    std::string timeBase;
    std::vector<ProbedPacket> packets;
};

// What ffprobe says about `mp4` itself when it reads every box and every packet (with its exit
// status when it fails); "" for a file that reads cleanly. What the H.264 parser and decoder say
// about the pictures is left out: damage inside recorded frames is copied faithfully, since
// vardel does not re-encode, and is no fault of the file.
std::string ProbeComplaints(const std::string& mp4);

// ffprobe's view of stream `index`; `warnings` receives what ffprobe printed on stderr.
ProbedStream ProbeStream(const std::string& mediaPath, int index, std::string* warnings = nullptr);

}  // namespace vardel::testing
