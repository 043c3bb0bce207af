// Tells whether two paths name one file, so that a run never writes over a file it reads: the
// same folder entry however its path is spelt ("." and "..", links among the folders, the case of
// its letters in a folder that ignores case), or, where both exist, the same file reached another
// way (a symbolic or a hard link).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

namespace vardel {

struct FileIdentity {
    // The folder entry, with the folders' path resolved where they exist, and the name in one case
    // where the folder ignores case.
    std::string entry;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Identifies files, resolving each folder once: the recordings of a folder all share it, and a
// folder of 20,000 of them would otherwise be resolved, link by link, 20,000 times. Meant for one
// planning, not to be kept: a folder moved later would still be taken for where it was.
class FileIdentifier {
public:
    [[nodiscard]] FileIdentity Identify(const std::string& path);

private:
    struct Folder {
        std::string real;  // resolved ("" not there)
        bool ignoresCase = false;
    };
    std::map<std::string, Folder> m_folders;  // as given -> what it is
};

// One file on its own.
[[nodiscard]] FileIdentity IdentifyFile(const std::string& path);

[[nodiscard]] bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Values kept under files, found again through any path to the same file. Lookups cost a
// logarithm, so that a run of 20,000 recordings is planned without comparing each with each.
template <typename Value>
class FileMap {
public:
    // Keeps `value` under `file` unless something is kept under it already.
    void Insert(const FileIdentity& file, const Value& value) {
        if (Find(file) != nullptr) return;
        m_byEntry.emplace(file.entry, value);
        if (file.exists) m_byInode.emplace(std::make_pair(file.device, file.inode), value);
    }

    const Value* Find(const FileIdentity& file) const {
        if (const auto found = m_byEntry.find(file.entry); found != m_byEntry.end()) return &found->second;
        if (!file.exists) return nullptr;
        const auto found = m_byInode.find(std::make_pair(file.device, file.inode));
        return found == m_byInode.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, Value> m_byEntry;
    std::map<std::pair<dev_t, ino_t>, Value> m_byInode;
};

}  // namespace vardel
