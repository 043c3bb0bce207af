/*
 * Finds out whether a folder accepts a name before a long write depends on it, and words the
 * refusal. The last path component is scanned first, so ordinary names cost no system call. Only a
 * doubtful name that lstat does not find is tried, by creating an empty file and removing it
 * again.
 */
#include "files/FileSystemNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "files/TemporaryFileRegistry.h"

namespace vardel::files {

bool RefusesName(int errorNumber) { return errorNumber == EINVAL || errorNumber == EPERM || errorNumber == EILSEQ; }

std::vector<std::string> CharactersFatRefuses(const std::string& name) {
    std::vector<std::string> refused;
    bool control = false;
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and count
        // as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            control = true;
        } else if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) {
            const std::string quoted = std::string("'") + c + "'";
            if (std::find(refused.begin(), refused.end(), quoted) == refused.end()) refused.push_back(quoted);
        }
    }
    if (control) refused.push_back("control characters");
    return refused;
}

bool FatMayRefuse(const std::string& name) {
    return !CharactersFatRefuses(name).empty() ||
           std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x7F; });
}

Status NameNotAllowed(const std::string& target, int errorNumber) {
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole target is taken as the
    // name.
    const std::vector<std::string> refused = CharactersFatRefuses(target.substr(target.rfind('/') + 1));
    std::string message = "cannot write " + target + ": the file system does not allow this name";
    if (!refused.empty()) {
        std::string words;
        for (size_t i = 0; i < refused.size(); ++i) {
            if (i > 0) words += i + 1 == refused.size() ? " and " : ", ";
            words += refused[i];
        }
        // "control characters" alone still needs "are"; only a single quoted character, such as
        // ':', takes "is".
        const bool one = refused.size() == 1 && refused.front().starts_with('\'');
        message += " (" + words + (one ? " is" : " are") + " not allowed on it)";
    }
    return {StatusCode::NameNotAllowed, message, errorNumber};
}

Status FolderTakesName(const std::string& target) {
    struct stat existing {};
    // lstat does not follow links, so a dangling symbolic link counts as an existing name.
    if (!FatMayRefuse(target.substr(target.rfind('/') + 1)) || lstat(target.c_str(), &existing) == 0) return {};
    // The name exists only between these two calls: a terminating signal waits until it is gone.
    const TemporaryFileRegistry::Creating creating;
    if (!creating.Allowed()) return {StatusCode::Stopped, "cannot create " + target + ": the program is ending"};
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The folder took the temporary's name a moment ago: a refusal now is this name's.
        // Anything else (a file of that name come meanwhile) is for the rename to meet.
        const int error = errno;
        return RefusesName(error) ? NameNotAllowed(target, error) : Status();
    }
    struct stat made {};
    struct stat named {};
    // Device and inode show whether the name still leads to the file made here; one that another
    // process put there meanwhile stays.
    if (fstat(fd, &made) == 0 && lstat(target.c_str(), &named) == 0 && made.st_dev == named.st_dev &&
        made.st_ino == named.st_ino) {
        unlink(target.c_str());
    }
    close(fd);
    return {};
}

}  // namespace vardel::files
