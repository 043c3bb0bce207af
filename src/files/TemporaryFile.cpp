#include "files/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "files/FileSystemNames.h"
#include "files/TemporaryFileRegistry.h"
#include "files/TemporaryFiles.h"

namespace vardel::files {
namespace {

constexpr int kNameAttempts = 100;
// What the copy between two files reads at a time where the kernel cannot copy.
constexpr size_t kCopyChunk = size_t{1} << 20;

// Every temporary name this process hands out is new, across all its outputs.
unsigned NextSerial() {
    static std::atomic<unsigned> serial{0};
    return serial++;
}

Status Ending(const std::string& what) { return {StatusCode::Stopped, what + ": the program is ending"}; }

}  // namespace

bool TemporaryFile::OpenUnnamed(const std::string& folder, const std::string& target) {
    Close(true);
    // The file is named by linking /proc/self/fd/N (or, for root, the descriptor itself): without
    // /proc, a user other than root could not name it when it is complete.
    if (geteuid() != 0 && access("/proc/self/fd", X_OK) != 0) return false;
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Nobody else can reach the file before it is linked, just before it is put in place: a lock
    // the file system refuses costs nothing here.
    static_cast<void>(HoldWriterLock(fd));
    m_fd = fd;
    m_target = target;
    m_folder = folder;
    return true;
}

Status TemporaryFile::OpenNamed(const std::string& folder, const std::string& target) {
    Close(true);
    m_target = target;
    m_folder = folder;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = folder + "/" + TemporaryName(NextSerial());
        // A terminating signal waits until the name is registered (or closed again).
        const TemporaryFileRegistry::Creating creating;
        if (!creating.Allowed()) return Ending("cannot create " + target);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return Status::FromErrno(errno, "cannot create " + target);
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
        m_path = path;
        TemporaryFileRegistry::Add(m_path);
        return {};
    }
    return {StatusCode::Other, "cannot create a temporary file beside " + target};
}

Status TemporaryFile::WriteMark() {
    m_head = KeptHead();
    m_offset = 0;
    if (pwrite(m_fd, kTemporaryMark, kTemporaryMarkSize, 0) != static_cast<ssize_t>(kTemporaryMarkSize)) {
        return WriteFailed(errno);
    }
    return {};
}

Status TemporaryFile::Put(std::span<iovec> pieces) {
    if (m_offset < kTemporaryMarkSize) {
        m_offset = m_head.TakeFrom(pieces, m_offset);
        if (lseek(m_fd, static_cast<off_t>(m_offset), SEEK_SET) < 0) return WriteFailed(errno);
    }
    while (!pieces.empty()) {
        const ssize_t n = writev(m_fd, pieces.data(), static_cast<int>(pieces.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return WriteFailed(errno);
        }
        m_offset += static_cast<uint64_t>(n);
        // Step over what was written; a short write leaves the rest of a piece.
        auto left = static_cast<size_t>(n);
        while (!pieces.empty() && left >= pieces.front().iov_len) {
            left -= pieces.front().iov_len;
            pieces = pieces.subspan(1);
        }
        if (!pieces.empty()) {
            pieces.front().iov_base = static_cast<uint8_t*>(pieces.front().iov_base) + left;
            pieces.front().iov_len -= left;
        }
    }
    return {};
}

Status TemporaryFile::Write(const uint8_t* data, size_t size) {
    iovec piece = {const_cast<uint8_t*>(data), size};
    return Put({&piece, 1});
}

Status TemporaryFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The head is kept aside while the mark stands in its place.
    const size_t kept = m_head.TakeFrom(bytes, size, offset);
    bytes += kept;
    size -= kept;
    offset += kept;
    while (size > 0) {
        const ssize_t n = pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return WriteFailed(errno);
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return {};
}

Status TemporaryFile::Skip(uint64_t size) {
    if (lseek(m_fd, static_cast<off_t>(size), SEEK_CUR) < 0) return WriteFailed(errno);
    m_offset += size;
    return {};
}

Status TemporaryFile::Truncate(uint64_t size) {
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0 || lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0) {
        return WriteFailed(errno);
    }
    m_offset = size;
    // A head cut short reads as zeros when the file grows again; the mark stays whole.
    if (size < kTemporaryMarkSize) {
        m_head.Cut(size);
        if (pwrite(m_fd, kTemporaryMark, kTemporaryMarkSize, 0) != static_cast<ssize_t>(kTemporaryMarkSize)) {
            return WriteFailed(errno);
        }
    }
    return {};
}

Status TemporaryFile::AppendFrom(TemporaryFile& source, uint64_t offset, uint64_t size) {
    auto inOffset = static_cast<off_t>(offset);
    uint64_t left = size;
    // copy_file_range keeps the bytes inside the kernel; a plain loop covers file systems and
    // kernels that refuse it, and the heads of the two files, which the marks stand in for.
    const bool headInvolved = offset < kTemporaryMarkSize || m_offset < kTemporaryMarkSize;
    while (left > 0 && !headInvolved) {
        const ssize_t n = copy_file_range(source.m_fd, &inOffset, m_fd, nullptr, left, 0);
        if (n <= 0) break;
        m_offset += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
    }
    std::vector<uint8_t> chunk;
    while (left > 0) {
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(left, kCopyChunk)));
        const ssize_t n = source.Read(chunk.data(), chunk.size(), static_cast<uint64_t>(inOffset));
        if (n <= 0) return Status::FromErrno(n < 0 ? errno : EIO, "cannot read back the media data of " + m_target);
        if (Status written = Write(chunk.data(), static_cast<size_t>(n)); !written.Ok()) return written;
        inOffset += n;
        left -= static_cast<uint64_t>(n);
    }
    return {};
}

ssize_t TemporaryFile::Read(uint8_t* data, size_t size, uint64_t offset) {
    ssize_t n = 0;
    while ((n = pread(m_fd, data, size, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    if (n > 0) m_head.Overlay(data, static_cast<size_t>(n), offset);
    return n;
}

Status TemporaryFile::PutHeadInPlace(uint64_t fileSize) {
    const std::span<const uint8_t> head = m_head.For(fileSize);
    if (pwrite(m_fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        (fileSize < kTemporaryMarkSize && ftruncate(m_fd, static_cast<off_t>(fileSize)) != 0)) {
        return WriteFailed(errno);
    }
    return {};
}

Status TemporaryFile::SyncData() { return fdatasync(m_fd) == 0 ? Status() : WriteFailed(errno); }

Status TemporaryFile::CloseDuplicate() { return close(dup(m_fd)) == 0 ? Status() : WriteFailed(errno); }

void TemporaryFile::TakePermissions(mode_t mode) { fchmod(m_fd, mode); }

Status TemporaryFile::Name() {
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = m_folder + "/" + TemporaryName(NextSerial());
        const TemporaryFileRegistry::Creating creating;
        if (!creating.Allowed()) return Ending("cannot write " + m_target);
        int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = linkat(m_fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_path = path;
            TemporaryFileRegistry::Add(m_path);
            return {};
        }
        if (errno != EEXIST) return WriteFailed(errno);
    }
    return {StatusCode::Other, "cannot name a temporary file beside " + m_target};
}

Status TemporaryFile::RenameOverTarget(bool replacing) {
    if (rename(m_path.c_str(), m_target.c_str()) == 0) return {};
    const int error = errno;
    return !replacing && RefusesName(error) ? NameNotAllowed(m_target, error)
                                            : Status::FromErrno(error, "cannot replace " + m_target);
}

void TemporaryFile::Close(bool removeTemporary) {
    if (m_fd < 0 && m_path.empty()) return;
    if (removeTemporary && !m_path.empty()) unlink(m_path.c_str());
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    TemporaryFileRegistry::Remove(m_path);
    m_path.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this == &other) return *this;
    Close(true);
    m_fd = std::exchange(other.m_fd, -1);
    m_target = std::move(other.m_target);
    m_folder = std::move(other.m_folder);
    m_path = std::exchange(other.m_path, {});
    m_offset = other.m_offset;
    m_head = other.m_head;
    return *this;
}

}  // namespace vardel::files
