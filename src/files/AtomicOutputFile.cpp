#include "files/AtomicOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "files/FileSystemNames.h"
#include "files/TemporaryFiles.h"

namespace vardel::files {
namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// An earlier file at `target` that this user could not write himself is not replaced either,
// as a copy over it would refuse to (root may, as root's copy may).
bool IsReadOnlyForUs(const std::string& target) {
    struct stat existing {};
    return lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
           faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

Status ReadOnly(const std::string& target) {
    return {StatusCode::NotAllowed, "cannot replace " + target + ": it is read-only"};
}

Status NoFile() { return {StatusCode::Refused, "no output file was created"}; }

}  // namespace

bool AtomicOutputFile::Fail(Status failure) {
    m_failure.Update(std::move(failure));
    return false;
}

bool AtomicOutputFile::Create(const std::string& target) {
    Discard();
    m_failure = Status();
    m_target = target;
    const std::string folder = FolderOf(target);
    m_size = 0;
    if (IsReadOnlyForUs(target)) return Fail(ReadOnly(target));
    // What is known before the first byte is written fails at once, not after the whole
    // recording was read: a folder in the way, and a name or path longer than the file system
    // takes (its own limits, no smaller one of ours).
    struct stat existing {};
    if (lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return Fail(Status::FromErrno(EISDIR, "cannot replace " + target));
    }
    const size_t slash = target.rfind('/');
    const size_t nameLength = target.size() - (slash == std::string::npos ? 0 : slash + 1);
    const long longestName = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (target.size() >= PATH_MAX || nameLength > static_cast<size_t>(longestName > 0 ? longestName : NAME_MAX)) {
        return Fail(Status::FromErrno(ENAMETOOLONG, "cannot create " + target));
    }
    RemoveStaleTemporariesOnce(folder);
    if (!m_file.OpenUnnamed(folder, target)) {
        // Where the temporary is named, the target's name is tried before anything is written.
        if (!Keep(m_file.OpenNamed(folder, target))) return false;
        if (!Keep(FolderTakesName(target))) {
            Discard();
            return false;
        }
    }
    if (!Keep(m_file.WriteMark())) {
        Discard();
        return false;
    }
    return true;
}

bool AtomicOutputFile::Flush() {
    if (Failed()) {
        m_gather.Drop();
        return false;
    }
    return Keep(m_gather.Flush(m_file));
}

bool AtomicOutputFile::Write(const void* data, size_t size) {
    if (!Writable() || !Keep(m_gather.Copy(m_file, data, size))) return false;
    m_size += size;
    return true;
}

bool AtomicOutputFile::WriteReferenced(const void* data, size_t size) {
    if (!Writable()) return false;
    m_size += size;
    return Keep(m_gather.Reference(m_file, data, size));
}

bool AtomicOutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    return Writable() && Flush() && Keep(m_file.WriteAt(offset, data, size));
}

bool AtomicOutputFile::Skip(uint64_t size) {
    if (!Writable() || !Flush() || !Keep(m_file.Skip(size))) return false;
    m_size += size;
    return true;
}

bool AtomicOutputFile::AppendFrom(AtomicOutputFile& source, uint64_t offset, uint64_t size) {
    if (!Writable() || !Flush()) return false;
    if (!source.Flush()) return Fail(source.Failure());
    const bool ok = Keep(m_file.AppendFrom(source.m_file, offset, size));
    m_size += size;
    return ok;
}

bool AtomicOutputFile::Truncate(uint64_t size) {
    if (!Writable() || !Flush() || !Keep(m_file.Truncate(size))) return false;
    m_size = size;
    return true;
}

bool AtomicOutputFile::Finish() {
    if (!m_file.IsOpen()) return Fail(NoFile());
    if (m_finished) return true;
    bool ok = Flush() && !Failed();
    // When an earlier file is replaced, the new one must be on disk before the rename: a power
    // failure right after it must not leave an empty file where a good one stood. A new name
    // risks nothing of the kind, and is spared the wait (it would double the time on most disks).
    // A named file keeps the mark until it is put in place, so that a run killed before then
    // still leaves a file the next run knows for a temporary; an unnamed file, which nobody can
    // reach before it is named, puts its head in place now.
    const bool named = !m_file.Path().empty();
    struct stat existing {};
    const bool replacing = lstat(m_target.c_str(), &existing) == 0;
    if (ok && !named) ok = Keep(m_file.PutHeadInPlace(m_size));
    if (ok && replacing) ok = Keep(m_file.SyncData());
    m_bodySynced = ok && replacing;
    // A second descriptor is closed, so that the file keeps the writer's lock until the rename.
    if (ok) ok = Keep(m_file.CloseDuplicate());
    if (!ok) {
        Close(true);
        return false;
    }
    m_finished = true;
    m_gather.Release();  // a finished file may wait a while to be put in place: it holds no memory
    return true;
}

bool AtomicOutputFile::PutInPlace(const std::stop_token& stop) {
    if (!m_file.IsOpen()) return Fail(NoFile());
    if (!m_finished) return Fail({StatusCode::Refused, "cannot replace " + m_target + ": the file is not complete"});
    bool ok = true;
    // Looked at again: the target may have come or gone since the file was finished.
    struct stat existing {};
    const bool replacing = lstat(m_target.c_str(), &existing) == 0;
    if (IsReadOnlyForUs(m_target)) ok = Fail(ReadOnly(m_target));
    // The permission bits of the file replaced, not those a new file would get: a recording's
    // MP4 kept private stays private.
    if (ok && replacing && S_ISREG(existing.st_mode)) m_file.TakePermissions(existing.st_mode & 0777);
    if (ok && replacing && !m_bodySynced) ok = Keep(m_file.SyncData());
    // A named file's head follows alone, once everything else is on disk.
    const bool named = !m_file.Path().empty();
    if (ok && named) ok = Keep(m_file.PutHeadInPlace(m_size));
    if (ok && named && replacing) ok = Keep(m_file.SyncData());
    if (ok && named) ok = Keep(m_file.CloseDuplicate());
    if (ok && stop.stop_requested()) ok = Fail({StatusCode::Stopped, "stopped before the file was put in place"});
    if (ok && !named) ok = Keep(m_file.Name());
    if (ok) ok = Keep(m_file.RenameOverTarget(replacing));
    Close(!ok);
    return ok;
}

void AtomicOutputFile::Close(bool removeTemporary) {
    m_file.Close(removeTemporary);
    m_finished = false;
    m_bodySynced = false;
    m_gather.Release();
}

void AtomicOutputFile::Discard() {
    if (m_file.IsOpen() || !m_file.Path().empty()) Close(true);
}

AtomicOutputFile& AtomicOutputFile::operator=(AtomicOutputFile&& other) noexcept {
    if (this == &other) return *this;
    Discard();
    m_file = std::move(other.m_file);
    m_gather = std::move(other.m_gather);
    m_target = std::move(other.m_target);
    m_failure = std::move(other.m_failure);
    m_size = other.m_size;
    m_finished = std::exchange(other.m_finished, false);
    m_bodySynced = std::exchange(other.m_bodySynced, false);
    return *this;
}

}  // namespace vardel::files
