/*
 * Tells whether a path leads to the file that standard output or standard error is open on.
 * OwnStreamOf compares the file behind the path with those behind the two descriptors, so other
 * names and links make no difference. Only when both streams are one file does DescriptorNamed
 * read the path itself to choose between them.
 */
#include "cli/OwnStream.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <optional>

namespace vardel {
namespace {

// An inode number is unique only within its device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The descriptor `path` names by its number, following links to it: "/dev/stderr" is a link to
// "/proc/self/fd/2". Nothing for a path that reaches a file by a name of its own.
std::optional<int> DescriptorNamed(std::string path) {
    const std::array<std::string, 4> folders = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                                "/proc/" + std::to_string(getpid()) + "/fd/"};
    constexpr int kMostLinks = 40;  // as many as the system follows
    for (int link = 0; link < kMostLinks; ++link) {
        for (const std::string& folder : folders) {
            if (!path.starts_with(folder)) continue;
            const std::string number = path.substr(folder.size());
            // Nine digits at most keep the number within an int, so std::stoi cannot throw.
            if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
                return std::nullopt;
            }
            return std::stoi(number);
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        // readlink adds no closing null and cuts a long target silently, so a full buffer is
        // refused. It fails on a path that is no link, which ends the search.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
        const std::filesystem::path next(std::string(target, static_cast<size_t>(length)));
        // A relative target counts from the link's own folder: "fd/2" in a link in /dev becomes
        // "/dev/fd/2".
        path = next.is_absolute() ? next.string() : (std::filesystem::path(path).parent_path() / next).string();
    }
    return std::nullopt;
}

}  // namespace

std::string OwnStreamOf(const std::string& path) {
    struct stat file {};
    // A path that cannot be looked up, such as a file yet to be created, counts as neither stream.
    if (stat(path.c_str(), &file) != 0) return "";
    if (S_ISCHR(file.st_mode) && file.st_rdev == makedev(1, 3)) return "";
    struct stat out {};
    struct stat err {};
    const bool isOut = fstat(STDOUT_FILENO, &out) == 0 && SameFile(out, file);
    const bool isErr = fstat(STDERR_FILENO, &err) == 0 && SameFile(err, file);
    if (isOut && isErr) {
        const std::optional<int> named = DescriptorNamed(path);
        if (named == STDOUT_FILENO) return "standard output";
        if (named == STDERR_FILENO) return "standard error";
        return "standard output and standard error";
    }
    if (isOut) return "standard output";
    if (isErr) return "standard error";
    return "";
}

}  // namespace vardel
