/*
 * Builds a large recording and starts, watches and reaps child processes, so that a test can
 * interrupt a program at work and look at what remains. A process from StartInBackground can be
 * polled with HoldsFileLargerThan while it runs, and WaitForExit then collects it. The process
 * checks rely on Linux: /proc for open files and O_TMPFILE for unnamed ones.
 */
#include "support/FaultInjection.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/AnnexB.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

// POSIX leaves this declaration to the program. Passing it on gives the child the test's own
// environment.
extern char** environ;

namespace vardel::testing {

std::vector<uint8_t> LongRecording(size_t megabytes) {
    const std::string stream = X264Stream({"-t", "4", "-g", "25", "-x264-params", "repeat-headers=1"});
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    RecordingBuilder builder;
    builder.Video(units[0].bytes, 25);
    std::vector<uint8_t> filler = {0, 0, 0, 1, 0x01};
    // The size includes the five bytes already there, so four frames make exactly 1 MiB. 0x55 is
    // never zero, so no start code can arise inside.
    filler.resize(256 << 10, 0x55);
    for (size_t i = 0; i < megabytes * 4; ++i) builder.Video(filler);
    return builder.Data();
}

std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

pid_t StartInBackground(const std::vector<std::string>& argv, const std::string& standardError,
                        const std::string& workingDir) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order: a relative standardError is opened from the test's directory,
    // before the change to workingDir.
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = -1;
    // posix_spawn returns an error number and does not search PATH, so argv[0] has to be a path.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A process ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool HoldsFileLargerThan(pid_t pid, uint64_t bytes) {
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (auto it = std::filesystem::directory_iterator(fds, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        struct stat file {};
        // stat follows the /proc link to the open file itself, even one without a name. A
        // descriptor closed meanwhile just fails here and is passed over.
        if (stat(it->path().c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
            static_cast<uint64_t>(file.st_size) > bytes) {
            return true;
        }
    }
    return false;
}

bool HasUnnamedFiles(const std::filesystem::path& dir) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::vector<std::string> AsOrdinaryUser(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

}  // namespace vardel::testing
