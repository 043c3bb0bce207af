#include "plan/AacCopyTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "plan/FileIdentity.h"

namespace vardel {
namespace {

Status Refused(const char* why) { return {StatusCode::Refused, why}; }

// What an existing file holds that the copy would cut away: nothing to lose when it is empty or
// an ADTS stream (an earlier copy, which starts with the 12-bit sync word FFF).
Status RefuseContent(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int openError = errno;  // before the message is put together
        return Status::FromErrno(openError, "cannot be read");
    }
    uint8_t start[2] = {};
    ssize_t got = 0;
    while ((got = read(fd, start, sizeof start)) < 0 && errno == EINTR) {
    }
    const int readError = errno;
    close(fd);
    if (got < 0) return Status::FromErrno(readError, "cannot be read");
    if (got == 0) return {};
    if (got == 2 && start[0] == 0xFF && (start[1] & 0xF0) == 0xF0) return {};
    return Refused("holds something other than an ADTS stream (an existing copy must be empty or ADTS)");
}

// Where the copy lands when it is written through `path`: its links followed to their end, also
// when that is not there yet (the copy would create it, where an MP4 file may come later).
std::string WrittenPath(std::string path) {
    constexpr int kMostLinks = 40;  // as the system follows them
    for (int link = 0; link < kMostLinks; ++link) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) break;
        target.resize(static_cast<size_t>(length));
        path = target.starts_with('/') ? target : (std::filesystem::path(path).parent_path() / target).string();
    }
    return path;
}

}  // namespace

Status RefuseAacCopy(const std::string& path, const std::vector<PlannedRecording>& recordings) {
    FileIdentifier files;
    const FileIdentity copy = files.Identify(path);
    const FileIdentity written = files.Identify(WrittenPath(path));
    const auto isCopy = [&](const std::string& other) {
        const FileIdentity file = files.Identify(other);
        return SameFile(copy, file) || SameFile(written, file);
    };
    for (const PlannedRecording& recording : recordings) {
        if (isCopy(recording.path)) return Refused("is a recording of this run");
    }
    for (const PlannedRecording& recording : recordings) {
        if (isCopy(recording.outputPath)) return Refused("is an MP4 file this run writes");
    }
    // A shell glob such as "--aac-copy *.264" makes the first recording the copy's file.
    if (path.ends_with(".264")) return Refused("is named like a recording (*.264), never like an audio copy");
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};  // a new file: nothing to lose
    if (S_ISDIR(status.st_mode)) return Refused("is a folder");
    if (S_ISBLK(status.st_mode)) return Refused("is a disk device");
    // A pipe or a terminal keeps nothing that could be lost.
    if (!S_ISREG(status.st_mode)) return {};
    return RefuseContent(path);
}

}  // namespace vardel
