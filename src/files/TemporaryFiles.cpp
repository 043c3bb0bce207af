#include "files/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace vardel::files {
namespace {

constexpr std::string_view kPrefix = ".vardel-";
constexpr std::string_view kSuffix = ".tmp";

bool IsNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Exactly the form TemporaryName gives: ".vardel-<digits>-<digits>.tmp".
bool IsTemporaryName(std::string_view name) {
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view numbers = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const size_t dash = numbers.find('-');
    return dash != std::string_view::npos && IsNumber(numbers.substr(0, dash)) && IsNumber(numbers.substr(dash + 1));
}

bool StartsWithTheMark(int fd) {
    uint8_t start[kTemporaryMarkSize] = {};
    ssize_t got = 0;
    while ((got = pread(fd, start, sizeof start, 0)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof start) && std::memcmp(start, kTemporaryMark, sizeof start) == 0;
}

// A lock over the whole file, of the given type.
[[nodiscard]] bool LockWholeFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Removes `name` when nobody writes it and it is a temporary: it carries the mark. The read lock
// taken first conflicts with a writer's lock both ways: while it is held, a writer that created
// the file a moment ago cannot lock it either, and notices (see TemporaryFile::OpenNamed); the
// name is checked to still lead to the locked file, so that a file created under the same name in
// the meantime is never the one removed.
void RemoveIfStale(int folderFd, const char* name) {
    const int fd = openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockWholeFile(fd, F_RDLCK) && StartsWithTheMark(fd) &&
        fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlinkat(folderFd, name, 0);
    }
    close(fd);
}

}  // namespace

std::string TemporaryName(unsigned serial) {
    return std::string(kPrefix) + std::to_string(getpid()) + "-" + std::to_string(serial) + std::string(kSuffix);
}

Status HoldWriterLock(int fd) {
    if (LockWholeFile(fd, F_WRLCK)) return {};
    return Status::FromErrno(errno, "cannot lock the file being written");
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        if (IsTemporaryName(entry->d_name)) RemoveIfStale(dirfd(listing), entry->d_name);
    }
    closedir(listing);
}

void RemoveStaleTemporariesOnce(const std::string& folder) {
    // Keyed by the resolved path, so that a folder named two ways is read once (an inode number
    // may come back for a new folder). A folder too deep for its resolved path to be opened is
    // keyed and read by the path given, which leads to it as long as the working directory stays
    // where it is (no front end moves it).
    char resolved[PATH_MAX];
    std::string key;
    if (realpath(folder.c_str(), resolved) != nullptr) {
        key = resolved;
    } else if (errno == ENAMETOOLONG) {
        key = folder;
    } else {
        return;
    }
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!cleaned.insert(key).second) return;
    }
    RemoveStaleTemporaries(key);
}

}  // namespace vardel::files
