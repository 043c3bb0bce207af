/*
 * Starts outside programs for the tests, collects what they print, and turns the text of ffmpeg
 * and ffprobe into values a test can compare. Run and RunOnTerminal differ in where standard error
 * goes, a pipe or a pseudo-terminal; both hand their descriptors to Collect, which spawns the
 * program, reads it to the end and reaps it. X264Stream and SpeechPcm run their tools through
 * MustRun inside CachedFixture, which keeps the result in the build tree under a name hashed from
 * the inputs. The process environment is shared state: a sanitized build extends it during static
 * initialization, and Collect passes it on by default.
 */
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "support/AnnexB.h"

#ifndef VARDEL_BUILD_DIR
#error "VARDEL_BUILD_DIR must name the build tree"
#endif

extern char** environ;

namespace vardel::testing {
namespace fs = std::filesystem;

namespace {

#ifdef VARDEL_SANITIZED
// Programs started by the tests (vardel above all) report a sanitizer error with an exit status
// of their own, so that it cannot pass for a recording that failed (status 1).
const bool kSanitizerOptionsSet = [] {
    // The sanitizers let the last of several equal options win, so this goes behind what the
    // caller has set; the leading colon separates the two and does no harm when nothing was set.
    const std::string own = ":exitcode=" + std::to_string(kSanitizerExitStatus);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* given = std::getenv(name);
        const std::string options = std::string(given != nullptr ? given : "") + own +
                                    (std::string(name) == "UBSAN_OPTIONS" ? ":print_stacktrace=1" : "");
        setenv(name, options.c_str(), 1);
    }
    return true;
}();
#endif

}  // namespace

// Builds `sh -c 'LIMITS exec "$@"' sh PREFIX ARGV`. The limits are set in the shell and survive
// exec, which also leaves no shell between the test and the program's exit status. Without
// sanitizers, 10 seconds, 512 MB and 100 KB give "ulimit -v 524288; ulimit -f 200; " and the
// prefix `timeout -s KILL 10`. The second "sh" becomes $0, so "$@" begins with the first real word
// and arguments need no quoting.
std::vector<std::string> Bounded(const std::vector<std::string>& argv, const RunBounds& bounds) {
    std::string script;
    std::vector<std::string> prefix;
    if (bounds.addressSpaceMb > 0 && kSanitized) {
        const char* given = std::getenv("ASAN_OPTIONS");
        // env replaces the whole variable, so the present value is repeated in front; without it
        // the exit status set above would be lost.
        prefix = {"env", "ASAN_OPTIONS=" + std::string(given != nullptr ? given : "") +
                             ":max_allocation_size_mb=" + std::to_string(bounds.addressSpaceMb)};
    } else if (bounds.addressSpaceMb > 0) {
        script += "ulimit -v " + std::to_string(bounds.addressSpaceMb * 1024) + "; ";
    }
    // sh counts file sizes in blocks of 512 bytes.
    if (bounds.fileSizeKb > 0) script += "ulimit -f " + std::to_string(bounds.fileSizeKb * 2) + "; ";
    if (bounds.seconds > 0) prefix.insert(prefix.end(), {"timeout", "-s", "KILL", std::to_string(bounds.seconds)});
    std::vector<std::string> bounded = {"sh", "-c", script + "exec \"$@\"", "sh"};
    bounded.insert(bounded.end(), prefix.begin(), prefix.end());
    bounded.insert(bounded.end(), argv.begin(), argv.end());
    return bounded;
}

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp writes the six characters over the X's in place, so it needs a writable string,
    // which afterwards holds the real name.
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The overloads that take an error code do not throw for file system errors, which must not
    // leave a destructor; an error that ends the walk turns the iterator into the end iterator.
    std::error_code ignored;
    // A test may have taken permissions away; give them back so everything can go.
    for (auto it = fs::recursive_directory_iterator(m_path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // The iterator enters a folder only on the next increment, so a folder gets its
        // permissions back before it has to be read.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

DeepWorkingDirectory::DeepWorkingDirectory(const fs::path& root, size_t length)
    : m_before(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    constexpr size_t kLongestName = 200;
    if (m_before < 0 || chdir(root.c_str()) != 0) throw std::runtime_error("cannot enter " + root.string());
    // With 10 bytes reached and a length of 300, the names are 200 and 88 bytes long: 10 + 1 + 200
    // = 211, then 211 + 1 + 88 = 300. A step needs at least two bytes, one for the slash and one
    // for the name. The start is measured after entering `root`, so a relative `root` counts with
    // its absolute length.
    for (size_t reached = fs::current_path().string().size(); reached + 1 < length;) {
        const std::string name(std::min(kLongestName, length - reached - 1), 'd');
        if (mkdirat(AT_FDCWD, name.c_str(), 0755) != 0 || chdir(name.c_str()) != 0) {
            throw std::runtime_error("cannot make a folder " + std::to_string(reached) + " bytes deep");
        }
        reached += 1 + name.size();
    }
}

DeepWorkingDirectory::~DeepWorkingDirectory() {
    if (m_before < 0) return;
    // Going back through the descriptor needs no path. The folders made stay behind for the owner
    // of `root` to remove.
    const int returned = fchdir(m_before);
    close(m_before);
    // A test that could not go back would run its next steps in the deep folder.
    if (returned != 0) std::abort();
}

std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> entries;
    // Folders are entries just as files are. An unreadable folder throws, so a partial set is not
    // returned.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.insert(fs::relative(entry.path(), root).string());
    }
    return entries;
}

namespace {

// Runs argv[0] (searched in PATH) with standard error on `errWrite` and standard output on a
// pipe, reading both (standard error back through `errRead`) until the program has closed them.
// `environment` replaces the test's own when given.
CommandResult Collect(const std::vector<std::string>& argv, const std::string& workingDir, int errRead, int errWrite,
                      char* const* environment = environ) {
    int outPipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copies that dup2
    // makes at 1 and 2 lose the flag and stay open. An inherited write end would hold back the end
    // of output when the program closes its standard output early.
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
    // Reading standard input gives end of file at once, so a program that asks for input cannot
    // hang the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    std::vector<char*> args;
    // The pointers lead into `argv`, which outlives the spawn; the list must end with a null
    // pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see the end. Collect
    // owns both descriptors it was given and has closed them whenever it returns.
    close(outPipe[1]);
    close(errWrite);
    CommandResult result;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errRead);
        // The exit status stays at -1 here, which no program that ran can yield.
        result.err = "cannot start " + argv[0];
        return result;
    }
    // Both streams are read as data arrives: reading one to its end first would deadlock with a
    // program blocked on the other's full pipe.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // An interrupted poll is simply tried again.
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN, because a closed writer may be reported as
            // POLLHUP alone.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {  // end of a pipe, or EIO once a terminal's last user is gone
                close(fds[i].fd);
                // poll passes over negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage{};
    // Reaping comes after reading, when the program can no longer block on output. wait4 reports
    // the usage of this child, where RUSAGE_CHILDREN would give the largest of all children so
    // far.
    wait4(pid, &status, 0, &usage);
    result.peakMemoryKb = usage.ru_maxrss;
    // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

CommandResult Run(const std::vector<std::string>& argv, const std::string& workingDir) {
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    return Collect(argv, workingDir, errPipe[0], errPipe[1]);
}

bool PseudoTerminalsAvailable() {
    int master = -1;
    int terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return false;
    close(master);
    close(terminal);
    return true;
}

CommandResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& workingDir, unsigned short columns,
                            const std::optional<std::string>& term) {
    // The changed environment is a copy for the child, so the test's own TERM stays as it is.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // The equals sign belongs to the match: TERMINFO and the like are kept.
        if (!std::string_view(*variable).starts_with("TERM=")) variables.emplace_back(*variable);
    }
    if (term) variables.push_back("TERM=" + *term);
    std::vector<char*> environment;
    // Pointers are taken only once the list is complete, since growing it could move the strings.
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    int master = -1;
    int terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    // openpty has no close-on-exec flag, so it is set afterwards, for the same reason as on the
    // pipes.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    // The master side takes the place of the pipe's read end; standard output remains a pipe.
    return Collect(argv, workingDir, master, terminal, environment.data());
}

std::string BuiltProgram(const std::string& name) { return std::string(VARDEL_BUILD_DIR) + "/" + name; }

std::vector<std::string> VardelCommand(std::vector<std::string> args) {
    args.insert(args.begin(), BuiltProgram("vardel"));
    return args;
}

CommandResult Vardel(std::vector<std::string> args, const std::string& workingDir) {
    return Run(VardelCommand(std::move(args)), workingDir);
}

// Parallel test processes may race, so each makes its own temporary file and renames it into
// place.
std::string CachedFixture(const std::string& name, const std::function<void(const std::string&)>& make) {
    const fs::path dir = fs::path(VARDEL_BUILD_DIR) / "fixtures";
    fs::create_directories(dir);
    const fs::path target = dir / name;
    // Only the name decides: a changed recipe under an old name still yields the old file, so a
    // name must cover whatever shapes the content.
    if (fs::exists(target)) return target.string();
    const std::string temporary = (dir / (name + ".part" + std::to_string(getpid()))).string();
    make(temporary);
    // The temporary file lies in the same folder, so the rename is atomic and replaces a file
    // another process finished meanwhile. If `make` throws, the target does not appear and the
    // next call tries again.
    fs::rename(temporary, target);
    return target.string();
}

namespace {

std::string Key(const std::vector<std::string>& parts) {
    std::string joined;
    // The separator after each part keeps {"ab", "c"} and {"a", "bc"} apart.
    for (const std::string& p : parts) joined += p + "\x1f";
    std::ostringstream key;
    key << std::hex << std::hash<std::string>{}(joined);
    return key.str();
}

// Throwing here leaves CachedFixture before its rename, so a failed tool's output does not enter
// the cache.
void MustRun(const std::vector<std::string>& argv) {
    const CommandResult r = Run(argv);
    if (r.exitStatus != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

}  // namespace

std::string X264Stream(const std::vector<std::string>& ffmpegOptions, const std::string& source) {
    // The key of the test pictures is that of the options alone, as it always was.
    std::vector<std::string> keyParts = ffmpegOptions;
    if (source != kTestPictures) keyParts.push_back(source);
    return CachedFixture("x264-" + Key(keyParts) + ".h264", [&](const std::string& out) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                         "-f",     "lavfi",        "-i",        source};
        argv.insert(argv.end(), {"-c:v", "libx264", "-bf", "0"});
        // The caller's options follow the defaults, so a "-bf" among them wins over the 0.
        argv.insert(argv.end(), ffmpegOptions.begin(), ffmpegOptions.end());
        // The temporary name ends in ".part" and a process id, so ffmpeg cannot tell the format
        // from it.
        argv.insert(argv.end(), {"-f", "h264", out});
        MustRun(argv);
    });
}

// geq computes bar k as floor(X*8/W) and tests bit k of N + first: luma is 235 when set, 16 when
// not. At 320 pixels wide each bar takes 40, and picture 5 (binary 101) is bright at 0-39 and
// 80-119 only. Eight bits repeat after 256 pictures. The backslashes keep commas inside the
// expression from ending the filter.
std::string NumberedPictures(const std::string& size, int rate, int first) {
    return "color=c=black:s=" + size + ":r=" + std::to_string(rate) + ",format=yuv420p,geq=lum='if(bitand(N+" +
           std::to_string(first) + "\\,pow(2\\,floor(X*8/W)))\\,235\\,16)':cb=128:cr=128";
}

std::vector<int16_t> SpeechPcm(const std::string& words) {
    const std::string path = CachedFixture("speech-" + Key({words}) + ".s16", [&](const std::string& out) {
        const std::string wav = out + ".wav";
        MustRun({"espeak-ng", "-w", wav, words});
        MustRun({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav, "-ar", "8000", "-ac", "1", "-f",
                 "s16le", out});
        fs::remove(wav);
    });
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives 65535, which the cast turns
        // into -1.
        samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

std::vector<std::string> DecodedFrameHashes(const std::string& mediaPath, const std::string& inputFormat) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error"};
    // Placed before -i, the format applies to the input.
    if (!inputFormat.empty()) argv.insert(argv.end(), {"-f", inputFormat});
    // Each picture at the size it was coded with, also where the size changes.
    argv.insert(argv.end(), {"-i", mediaPath, "-map", "0:v:0", "-autoscale", "0", "-f", "framemd5", "-"});
    const CommandResult r = Run(argv);
    if (r.exitStatus != 0) throw std::runtime_error("ffmpeg cannot decode " + mediaPath + ": " + r.err);
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last column and is kept untrimmed: "0, 1, 1, 1, 115200, ab12" yields "
        // ab12" with its blank.
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

std::string ProbeComplaints(const std::string& mp4) {
    const CommandResult probe = Run({"ffprobe", "-v", "error", "-show_streams", "-show_packets", "-show_format", mp4});
    std::string complaints = probe.exitStatus == 0 ? "" : "ffprobe failed (" + std::to_string(probe.exitStatus) + ")\n";
    std::istringstream lines(probe.err);
    for (std::string line; std::getline(lines, line);) {
        // "[NULL @ ...]" is the parser's voice: it has no codec context of its own.
        const bool aboutThePictures = line.rfind("[h264 @ ", 0) == 0 || line.rfind("[NULL @ ", 0) == 0 ||
                                      line.rfind("    Last message repeated", 0) == 0;
        // Repeat notices are dropped whatever they repeat; a complaint's first line has been kept
        // by then.
        if (!aboutThePictures) complaints += line + "\n";
    }
    return complaints;
}

ProbedStream ProbeStream(const std::string& mediaPath, int index, std::string* warnings) {
    const std::string select = std::to_string(index);
    const CommandResult header = Run({"ffprobe", "-v", "warning", "-select_streams", select, "-show_entries",
                                      "stream=codec_name,width,height,sample_aspect_ratio,time_base", "-of",
                                      "default=noprint_wrappers=1", mediaPath});
    const CommandResult packets = Run({"ffprobe", "-v", "warning", "-select_streams", select, "-show_entries",
                                       "packet=pts,dts,duration,flags,size", "-of", "csv=p=0", mediaPath});
    // Both runs open the file, so one warning can appear twice.
    if (warnings != nullptr) *warnings = header.err + packets.err;
    ProbedStream stream;
    std::istringstream fields(header.out);
    for (std::string line; std::getline(fields, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "codec_name")
            stream.codec = value;
        else if (key == "width")
            stream.width = std::atoi(value.c_str());
        else if (key == "height")
            stream.height = std::atoi(value.c_str());
        else if (key == "time_base")
            stream.timeBase = value;
        else if (key == "sample_aspect_ratio")
            stream.sampleAspectRatio = value;
    }
    std::istringstream rows(packets.out);
    for (std::string row; std::getline(rows, row);) {
        ProbedPacket packet;
        std::istringstream cells(row);
        // ffprobe writes the columns in its own order, size before flags, whatever order was asked
        // for. "0,0,3600,1234,K__" is a key packet of 1234 bytes; "N/A" or a missing cell becomes
        // 0.
        std::string pts, dts, duration, size, flags;
        std::getline(cells, pts, ',');
        std::getline(cells, dts, ',');
        std::getline(cells, duration, ',');
        std::getline(cells, size, ',');
        std::getline(cells, flags, ',');
        packet.pts = std::atoll(pts.c_str());
        packet.dts = std::atoll(dts.c_str());
        packet.duration = std::atoll(duration.c_str());
        packet.size = std::atoll(size.c_str());
        packet.key = !flags.empty() && flags[0] == 'K';
        stream.packets.push_back(packet);
    }
    return stream;
}

}  // namespace vardel::testing
