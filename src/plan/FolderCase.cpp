#include "plan/FolderCase.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>

namespace vardel {
namespace {

constexpr uint32_t kZfsMagic = 0x2FC12FC1;  // not in the kernel's list

enum class Kind { IgnoresCase, ComparesBytes, Unknown };

// What the file system's type says about every folder on it. The kernel's vfat and exfat fold
// case always; the common Linux file systems never, except in folders marked for it (asked
// before this). Others (FUSE, network file systems) depend on what is behind them.
Kind KindOfFileSystem(int folderFd) {
    struct statfs system {};
    if (fstatfs(folderFd, &system) != 0) return Kind::Unknown;
    switch (static_cast<uint32_t>(system.f_type)) {
        case MSDOS_SUPER_MAGIC:
        case EXFAT_SUPER_MAGIC:
            return Kind::IgnoresCase;
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:  // containers
        case kZfsMagic:
            return Kind::ComparesBytes;
        default:
            return Kind::Unknown;
    }
}

bool HasCaseFoldingFlag(int folderFd) {
    int flags = 0;
    return ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

std::string SwapCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

// An entry of the folder looked up with the case of its letters swapped: found, though no entry
// has that name, means the file system ignores case (the inode numbers cannot tell: a FUSE file
// system may give each spelling a number of its own). Nothing when no entry has a letter.
std::optional<bool> LookUpAnEntryInOtherCase(int folderFd) {
    const int listingFd = dup(folderFd);
    if (listingFd < 0) return std::nullopt;
    DIR* listing = fdopendir(listingFd);
    if (listing == nullptr) {
        close(listingFd);
        return std::nullopt;
    }
    std::set<std::string> names;
    while (const dirent* entry = readdir(listing)) names.insert(entry->d_name);
    closedir(listing);
    for (const std::string& name : names) {
        const std::string swapped = SwapCase(name);
        if (swapped == name) continue;
        if (names.contains(swapped)) return false;  // two entries, two files
        struct stat found {};
        if (fstatat(folderFd, swapped.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) return true;
        if (errno == ENOENT) return false;
    }
    return std::nullopt;
}

// The folder's entries first, then those of the folders above it on the same file system.
std::optional<bool> LookUpAnEntryInOtherCaseFrom(int folderFd) {
    struct stat start {};
    if (fstat(folderFd, &start) != 0) return std::nullopt;
    struct stat current = start;
    int fd = dup(folderFd);
    std::optional<bool> ignores;
    while (fd >= 0) {
        ignores = LookUpAnEntryInOtherCase(fd);
        if (ignores) break;
        const int aboveFd = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = aboveFd;
        struct stat above {};
        if (fd < 0 || fstat(fd, &above) != 0 || above.st_dev != start.st_dev || above.st_ino == current.st_ino) break;
        current = above;
    }
    if (fd >= 0) close(fd);
    return ignores;
}

}  // namespace

bool FolderIgnoresCase(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ignores = HasCaseFoldingFlag(fd);
    if (!ignores) {
        const Kind kind = KindOfFileSystem(fd);
        ignores =
            kind == Kind::IgnoresCase || (kind == Kind::Unknown && LookUpAnEntryInOtherCaseFrom(fd).value_or(true));
    }
    close(fd);
    return ignores;
}

std::string FoldCase(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

}  // namespace vardel
