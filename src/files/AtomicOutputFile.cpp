#include "files/AtomicOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "files/TemporaryFileRegistry.h"
#include "files/TemporaryFiles.h"

namespace vardel::files {
namespace {

// Large enough that a 10-minute recording costs a few hundred system calls, small enough to
// keep the memory of a conversion low.
constexpr size_t kBufferSize = size_t{1} << 20;
// Referenced pieces are flushed at this size even without being asked, and pieces below the
// smallest reference are copied: for a few bytes a copy is cheaper than an entry in the list.
constexpr size_t kFlushSize = size_t{1} << 20;
constexpr size_t kSmallestReference = 512;
constexpr size_t kMostPieces = 512;  // well below IOV_MAX
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Every temporary name this process hands out is new, across all its outputs.
unsigned NextSerial() {
    static std::atomic<unsigned> serial{0};
    return serial++;
}

// An earlier file at `target` that this user could not write himself is not replaced either,
// as a copy over it would refuse to (root may, as root's copy may).
bool IsReadOnlyForUs(const std::string& target) {
    struct stat existing {};
    return lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
           faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// The errors by which file systems refuse the bytes of a name: vfat and exfat give EINVAL, FUSE
// drivers of them EPERM, file systems that hold names in one encoding EILSEQ.
bool RefusesName(int errorNumber) { return errorNumber == EINVAL || errorNumber == EPERM || errorNumber == EILSEQ; }

// The characters of `name` that FAT long names cannot hold (the file systems of memory cards and
// sticks), as the user is told them: "':'", "'*'", ..., and "control characters" for them all.
std::vector<std::string> CharactersFatRefuses(const std::string& name) {
    std::vector<std::string> refused;
    bool control = false;
    for (const char c : name) {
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

// Whether a name may be one that FAT refuses: it holds a character FAT long names cannot hold, or
// one beyond printable ASCII, which FAT holds only in the encoding its driver was mounted with
// (DEL and bytes that are no UTF-8 are refused by some).
bool FatMayRefuse(const std::string& name) {
    return !CharactersFatRefuses(name).empty() ||
           std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x7F; });
}

// `target` cannot be written under its name, which the file system refused with `errorNumber`.
Status NameNotAllowed(const std::string& target, int errorNumber) {
    const std::vector<std::string> refused = CharactersFatRefuses(target.substr(target.rfind('/') + 1));
    std::string message = "cannot write " + target + ": the file system does not allow this name";
    if (!refused.empty()) {
        std::string words;
        for (size_t i = 0; i < refused.size(); ++i) {
            if (i > 0) words += i + 1 == refused.size() ? " and " : ", ";
            words += refused[i];
        }
        const bool one = refused.size() == 1 && refused.front().starts_with('\'');
        message += " (" + words + (one ? " is" : " are") + " not allowed on it)";
    }
    return {StatusCode::NameNotAllowed, message, errorNumber};
}

}  // namespace

bool AtomicOutputFile::Fail(Status failure) {
    if (m_failure.Ok()) m_failure = std::move(failure);
    return false;
}

bool AtomicOutputFile::Create(const std::string& target) {
    Discard();
    m_failure = Status();
    m_target = target;
    m_folder = FolderOf(target);
    m_size = 0;
    if (IsReadOnlyForUs(target)) {
        return Fail({StatusCode::NotAllowed, "cannot replace " + target + ": it is read-only"});
    }
    // What is known before the first byte is written fails at once, not after the whole
    // recording was read: a folder in the way, and a name or path longer than the file system
    // takes (its own limits, no smaller one of ours).
    struct stat existing {};
    if (lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return FailWith("cannot replace " + target, EISDIR);
    }
    const size_t slash = target.rfind('/');
    const size_t nameLength = target.size() - (slash == std::string::npos ? 0 : slash + 1);
    const long longestName = pathconf(m_folder.c_str(), _PC_NAME_MAX);
    if (target.size() >= PATH_MAX || nameLength > static_cast<size_t>(longestName > 0 ? longestName : NAME_MAX)) {
        return FailWith("cannot create " + target, ENAMETOOLONG);
    }
    RemoveStaleTemporariesOnce(m_folder);
    if (!CreateUnnamed(m_folder)) {
        if (!CreateNamed(m_folder)) return false;
        if (!TakesTargetName()) {
            Discard();
            return false;
        }
    }
    std::memset(m_head, 0, sizeof m_head);
    if (pwrite(m_fd, kTemporaryMark, kTemporaryMarkSize, 0) != static_cast<ssize_t>(kTemporaryMarkSize)) {
        FailWith("cannot write " + m_target, errno);
        Discard();
        return false;
    }
    m_buffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    m_bufferUsed = 0;
    m_pending.clear();
    m_pendingBytes = 0;
    return true;
}

bool AtomicOutputFile::CreateUnnamed(const std::string& folder) {
    // The file is named by linking /proc/self/fd/N (or, for root, the descriptor itself): without
    // /proc, a user other than root could not name it when it is complete.
    if (geteuid() != 0 && access("/proc/self/fd", X_OK) != 0) return false;
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;  // the file system has no unnamed files: the named path tells why not
    // Nobody else can reach the file before it is linked, just before it is put in place: a lock
    // the file system refuses costs nothing here.
    static_cast<void>(HoldWriterLock(fd));
    m_fd = fd;
    m_tempPath.clear();
    return true;
}

bool AtomicOutputFile::CreateNamed(const std::string& folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = folder + "/" + TemporaryName(NextSerial());
        // A terminating signal waits until the name is registered (or closed again).
        const TemporaryFileRegistry::Creating creating;
        if (!creating.Allowed()) {
            return Fail({StatusCode::Stopped, "cannot create " + m_target + ": the program is ending"});
        }
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return FailWith("cannot create " + m_target, errno);
        // Between the creation and the lock, another vardel clearing stale files may be looking
        // at the file: it then holds the file's lock (and leaves the file, which has no mark yet).
        // A name that no longer leads to the file was removed by an older vardel, which took any
        // such name for a temporary.
        struct stat opened {};
        struct stat named {};
        const Status lock = HoldWriterLock(fd);
        const bool locked = lock.Ok() || lock.ErrorNumber() != EAGAIN;
        const bool stillNamed = fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
                                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        if (!locked || !stillNamed) {
            if (stillNamed) unlink(path.c_str());
            close(fd);
            continue;
        }
        m_fd = fd;
        m_tempPath = path;
        TemporaryFileRegistry::Add(m_tempPath);
        return true;
    }
    return Fail({StatusCode::Other, "cannot create a temporary file beside " + m_target});
}

bool AtomicOutputFile::TakesTargetName() {
    // Only a new name that FAT may refuse is tried: any other is one such file systems take, and
    // an existing one was taken.
    struct stat existing {};
    if (!FatMayRefuse(m_target.substr(m_target.rfind('/') + 1)) || lstat(m_target.c_str(), &existing) == 0) return true;
    // The name exists only between these two calls: a terminating signal waits until it is gone.
    const TemporaryFileRegistry::Creating creating;
    if (!creating.Allowed()) return Fail({StatusCode::Stopped, "cannot create " + m_target + ": the program is ending"});
    const int fd = open(m_target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The folder took the temporary's name a moment ago: a refusal now is this name's.
        // Anything else (a file of that name come meanwhile) is for the rename to meet.
        const int error = errno;
        return !RefusesName(error) || Fail(NameNotAllowed(m_target, error));
    }
    struct stat made {};
    struct stat named {};
    if (fstat(fd, &made) == 0 && lstat(m_target.c_str(), &named) == 0 && made.st_dev == named.st_dev &&
        made.st_ino == named.st_ino) {
        unlink(m_target.c_str());
    }
    close(fd);
    return true;
}

bool AtomicOutputFile::LinkUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = m_folder + "/" + TemporaryName(NextSerial());
        const TemporaryFileRegistry::Creating creating;
        if (!creating.Allowed()) {
            return Fail({StatusCode::Stopped, "cannot write " + m_target + ": the program is ending"});
        }
        int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = linkat(m_fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_tempPath = path;
            TemporaryFileRegistry::Add(m_tempPath);
            return true;
        }
        if (errno != EEXIST) return FailWith("cannot write " + m_target, errno);
    }
    return Fail({StatusCode::Other, "cannot name a temporary file beside " + m_target});
}

bool AtomicOutputFile::WriteAll(const uint8_t* data, size_t size, uint64_t position) {
    iovec piece = {const_cast<uint8_t*>(data), size};
    return WritePending(&piece, 1, position);
}

bool AtomicOutputFile::KeepHeadAside(iovec*& pieces, size_t& count, uint64_t position) {
    while (count > 0 && position < kTemporaryMarkSize) {
        const size_t n = std::min<size_t>(pieces->iov_len, kTemporaryMarkSize - position);
        std::memcpy(m_head + position, pieces->iov_base, n);
        position += n;
        pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + n;
        pieces->iov_len -= n;
        if (pieces->iov_len == 0) {
            ++pieces;
            --count;
        }
    }
    if (lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) {
        return FailWith("cannot write " + m_target, errno);
    }
    return true;
}

ssize_t AtomicOutputFile::ReadContent(uint8_t* data, size_t size, uint64_t offset) {
    ssize_t n = 0;
    while ((n = pread(m_fd, data, size, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    for (ssize_t i = 0; i < n && offset + static_cast<uint64_t>(i) < kTemporaryMarkSize; ++i) {
        data[i] = m_head[offset + static_cast<uint64_t>(i)];
    }
    return n;
}

bool AtomicOutputFile::PutHeadInPlace() {
    const auto size = static_cast<size_t>(std::min<uint64_t>(m_size, kTemporaryMarkSize));
    if (pwrite(m_fd, m_head, size, 0) != static_cast<ssize_t>(size) ||
        (m_size < kTemporaryMarkSize && ftruncate(m_fd, static_cast<off_t>(m_size)) != 0)) {
        return FailWith("cannot write " + m_target, errno);
    }
    return true;
}

bool AtomicOutputFile::WritePending(iovec* pieces, size_t count, uint64_t position) {
    if (position < kTemporaryMarkSize && !KeepHeadAside(pieces, count, position)) return false;
    while (count > 0) {
        const ssize_t n = writev(m_fd, pieces, static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailWith("cannot write " + m_target, errno);
        }
        // Step over what was written; a short write leaves the rest of a piece.
        auto left = static_cast<size_t>(n);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

bool AtomicOutputFile::Flush() {
    if (m_pending.empty()) return !Failed();
    const bool ok = !Failed() && WritePending(m_pending.data(), m_pending.size(), m_size - m_pendingBytes);
    m_pending.clear();
    m_pendingBytes = 0;
    m_bufferUsed = 0;
    return ok;
}

bool AtomicOutputFile::Write(const void* data, size_t size) {
    if (!Writable()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= kBufferSize) {
        // A large block goes to the system directly rather than through the buffer.
        if (!Flush()) return false;
        m_size += size;
        return WriteAll(bytes, size, m_size - size);
    }
    if ((m_bufferUsed + size > kBufferSize || m_pending.size() >= kMostPieces) && !Flush()) return false;
    uint8_t* at = m_buffer.get() + m_bufferUsed;
    std::memcpy(at, bytes, size);
    m_bufferUsed += size;
    // Bytes that follow the previous copy extend its piece.
    iovec* last = m_pending.empty() ? nullptr : &m_pending.back();
    if (last != nullptr && static_cast<uint8_t*>(last->iov_base) + last->iov_len == at) {
        last->iov_len += size;
    } else {
        m_pending.push_back({at, size});
    }
    m_pendingBytes += size;
    m_size += size;
    return true;
}

bool AtomicOutputFile::WriteReferenced(const void* data, size_t size) {
    if (size < kSmallestReference) return Write(data, size);
    if (!Writable()) return false;
    if (m_pending.size() >= kMostPieces && !Flush()) return false;
    m_pending.push_back({const_cast<void*>(data), size});
    m_pendingBytes += size;
    m_size += size;
    return m_pendingBytes < kFlushSize || Flush();
}

bool AtomicOutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (!Writable() || !Flush()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The head is kept aside while the mark stands in its place.
    while (size > 0 && offset < kTemporaryMarkSize) {
        m_head[offset++] = *bytes++;
        --size;
    }
    while (size > 0) {
        const ssize_t n = pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailWith("cannot write " + m_target, errno);
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool AtomicOutputFile::Skip(uint64_t size) {
    if (!Writable() || !Flush()) return false;
    if (lseek(m_fd, static_cast<off_t>(size), SEEK_CUR) < 0) {
        return FailWith("cannot write " + m_target, errno);
    }
    m_size += size;
    return true;
}

bool AtomicOutputFile::AppendFrom(AtomicOutputFile& source, uint64_t offset, uint64_t size) {
    if (!Writable() || !Flush()) return false;
    if (!source.Flush()) return Fail(source.Failure());
    const int in = source.m_fd;
    auto inOffset = static_cast<off_t>(offset);
    uint64_t left = size;
    uint64_t position = m_size;
    // copy_file_range keeps the bytes inside the kernel; a plain loop covers file systems and
    // kernels that refuse it, and the heads of the two files, which the marks stand in for.
    const bool headInvolved = offset < kTemporaryMarkSize || position < kTemporaryMarkSize;
    while (left > 0 && !headInvolved) {
        const ssize_t n = copy_file_range(in, &inOffset, m_fd, nullptr, left, 0);
        if (n <= 0) break;
        left -= static_cast<uint64_t>(n);
    }
    std::vector<uint8_t> chunk;
    while (left > 0) {
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(left, kBufferSize)));
        const ssize_t n = source.ReadContent(chunk.data(), chunk.size(), static_cast<uint64_t>(inOffset));
        if (n <= 0) return FailWith("cannot read back the media data of " + m_target, n < 0 ? errno : EIO);
        if (!WriteAll(chunk.data(), static_cast<size_t>(n), position + (size - left))) break;
        inOffset += n;
        left -= static_cast<uint64_t>(n);
    }
    m_size += size;
    return !Failed();
}

bool AtomicOutputFile::Truncate(uint64_t size) {
    if (!Writable() || !Flush()) return false;
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0 || lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0) {
        return FailWith("cannot write " + m_target, errno);
    }
    // A head cut short reads as zeros when the file grows again; the mark stays whole.
    if (size < kTemporaryMarkSize) {
        std::memset(m_head + size, 0, kTemporaryMarkSize - static_cast<size_t>(size));
        if (pwrite(m_fd, kTemporaryMark, kTemporaryMarkSize, 0) != static_cast<ssize_t>(kTemporaryMarkSize)) {
            return FailWith("cannot write " + m_target, errno);
        }
    }
    m_size = size;
    return true;
}

bool AtomicOutputFile::Finish() {
    if (m_fd < 0) return Fail({StatusCode::Refused, "no output file was created"});
    if (m_finished) return true;
    bool ok = Flush() && !Failed();
    // When an earlier file is replaced, the new one must be on disk before the rename: a power
    // failure right after it must not leave an empty file where a good one stood. A new name
    // risks nothing of the kind, and is spared the wait (it would double the time on most disks).
    // A named file keeps the mark until it is put in place, so that a run killed before then
    // still leaves a file the next run knows for a temporary; an unnamed file, which nobody can
    // reach before it is named, puts its head in place now.
    const bool named = !m_tempPath.empty();
    struct stat existing {};
    const bool replacing = lstat(m_target.c_str(), &existing) == 0;
    if (ok && !named) ok = PutHeadInPlace();
    if (ok && replacing) ok = fdatasync(m_fd) == 0 || FailWith("cannot write " + m_target, errno);
    m_bodySynced = ok && replacing;
    // Closing a descriptor is when network file systems report what failed to reach the server;
    // a second one is closed, so that this one keeps the writer's lock until the rename.
    if (ok && close(dup(m_fd)) != 0) ok = FailWith("cannot write " + m_target, errno);
    if (!ok) {
        Close(true);
        return false;
    }
    m_finished = true;
    m_buffer.reset();  // a finished file may wait a while to be put in place: it holds no memory
    m_pending.clear();
    m_pending.shrink_to_fit();
    return true;
}

bool AtomicOutputFile::PutInPlace(const std::stop_token& stop) {
    if (m_fd < 0) return Fail({StatusCode::Refused, "no output file was created"});
    if (!m_finished) return Fail({StatusCode::Refused, "cannot replace " + m_target + ": the file is not complete"});
    bool ok = true;
    // Looked at again: the target may have come or gone since the file was finished.
    struct stat existing {};
    const bool replacing = lstat(m_target.c_str(), &existing) == 0;
    if (IsReadOnlyForUs(m_target)) {
        ok = Fail({StatusCode::NotAllowed, "cannot replace " + m_target + ": it is read-only"});
    }
    // The permission bits of the file replaced, not those a new file would get: a recording's
    // MP4 kept private stays private. (A file system without them, vfat, refuses; it does not
    // matter there.)
    if (ok && replacing && S_ISREG(existing.st_mode)) fchmod(m_fd, existing.st_mode & 0777);
    if (ok && replacing && !m_bodySynced && fdatasync(m_fd) != 0) ok = FailWith("cannot write " + m_target, errno);
    // A named file's head follows alone, once everything else is on disk.
    const bool named = !m_tempPath.empty();
    if (ok && named) ok = PutHeadInPlace();
    if (ok && named && replacing && fdatasync(m_fd) != 0) ok = FailWith("cannot write " + m_target, errno);
    if (ok && named && close(dup(m_fd)) != 0) ok = FailWith("cannot write " + m_target, errno);
    if (ok && stop.stop_requested()) ok = Fail({StatusCode::Stopped, "stopped before the file was put in place"});
    if (ok && m_tempPath.empty()) ok = LinkUnnamed();
    if (ok && rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        // Where nothing of that name was there to replace, such a refusal is the name's.
        const int error = errno;
        ok = !replacing && RefusesName(error) ? Fail(NameNotAllowed(m_target, error))
                                              : FailWith("cannot replace " + m_target, error);
    }
    Close(!ok);
    return ok;
}

void AtomicOutputFile::Close(bool removeTemporary) {
    if (removeTemporary && !m_tempPath.empty()) unlink(m_tempPath.c_str());
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    TemporaryFileRegistry::Remove(m_tempPath);
    m_tempPath.clear();
    m_finished = false;
    m_bodySynced = false;
    m_buffer.reset();
    m_pending.clear();
    m_pendingBytes = 0;
    m_bufferUsed = 0;
}

void AtomicOutputFile::Discard() {
    if (m_fd >= 0 || !m_tempPath.empty()) Close(true);
}

AtomicOutputFile& AtomicOutputFile::operator=(AtomicOutputFile&& other) noexcept {
    if (this == &other) return *this;
    Discard();
    m_fd = std::exchange(other.m_fd, -1);
    m_target = std::move(other.m_target);
    m_folder = std::move(other.m_folder);
    m_tempPath = std::exchange(other.m_tempPath, {});
    m_failure = std::move(other.m_failure);
    m_pending = std::move(other.m_pending);  // its pieces point into the buffer, which moves whole
    m_pendingBytes = std::exchange(other.m_pendingBytes, 0);
    m_buffer = std::move(other.m_buffer);
    m_bufferUsed = std::exchange(other.m_bufferUsed, 0);
    m_size = other.m_size;
    std::memcpy(m_head, other.m_head, sizeof m_head);
    m_finished = std::exchange(other.m_finished, false);
    m_bodySynced = std::exchange(other.m_bodySynced, false);
    return *this;
}

}  // namespace vardel::files
