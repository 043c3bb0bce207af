#include "plan/FileIdentity.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "plan/AbsolutePath.h"
#include "plan/FolderCase.h"

namespace vardel {
namespace fs = std::filesystem;
namespace {

// The folder's real path, links and ".." resolved by the system; empty when it does not exist.
std::string RealFolder(const fs::path& folder) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.empty() ? "." : folder.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

FileIdentity FileIdentifier::Identify(const std::string& path) {
    FileIdentity identity;
    const fs::path given(path);
    const fs::path name = given.filename();
    // The entry itself is not resolved: a link is an entry of its own, and the folder entry is
    // what a rename replaces. Its identity as a file is the inode below.
    const Folder* folder = nullptr;
    if (!name.empty() && name != "." && name != "..") {
        const std::string parent = given.parent_path().string();
        auto [known, isNew] = m_folders.try_emplace(parent);
        if (isNew) {
            known->second.real = RealFolder(parent);
            known->second.ignoresCase = !known->second.real.empty() && FolderIgnoresCase(known->second.real);
        }
        folder = &known->second;
    }
    if (folder != nullptr && !folder->real.empty()) {
        identity.entry =
            (fs::path(folder->real) / (folder->ignoresCase ? FoldCase(name.string()) : name.string())).string();
    } else {
        // Only a key, never opened: absolute whatever its length, as the resolved folders are,
        // so that two spellings of one new file in a deep folder still meet.
        identity.entry = AbsoluteKey(given).value_or(given).lexically_normal().string();
    }
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

FileIdentity IdentifyFile(const std::string& path) { return FileIdentifier().Identify(path); }

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.entry == b.entry) return true;
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace vardel
