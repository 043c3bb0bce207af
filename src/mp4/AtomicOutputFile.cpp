#include "mp4/AtomicOutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mp4/TemporaryFileRegistry.h"

namespace vardel::mp4 {
namespace {

// Large enough that a 10-minute recording costs a few hundred system calls, small enough to
// keep the memory of a conversion low.
constexpr size_t kBufferSize = size_t{1} << 20;
// Referenced pieces are flushed at this size even without being asked, and pieces below the
// smallest reference are copied: for a few bytes a copy is cheaper than an entry in the list.
constexpr size_t kFlushSize = size_t{1} << 20;
constexpr size_t kSmallestReference = 512;
constexpr size_t kMostPieces = 512;  // well below IOV_MAX

constexpr const char* kTempSuffix = ".vardel-tmp";

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.<pid>-<n>.vardel-tmp" beside the target: hidden, and never matched as a recording.
std::string TemporaryPathFor(const std::string& target, long pid, unsigned serial) {
    std::string dir = DirectoryOf(target);
    std::string prefix = (target.find('/') == std::string::npos) ? "" : dir + "/";
    return prefix + "." + NameOf(target) + "." + std::to_string(pid) + "-" +
           std::to_string(serial) + kTempSuffix;
}

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

}  // namespace

bool AtomicOutputFile::Fail(const std::string& what) {
    if (m_error.empty()) m_error = what;
    return false;
}

bool AtomicOutputFile::Create(const std::string& target) {
    Discard();
    m_error.clear();
    m_target = target;
    m_size = 0;
    RemoveStaleTemporaries(target);
    static std::atomic<unsigned> serial{0};
    const long pid = static_cast<long>(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = TemporaryPathFor(target, pid, serial++);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = path;
            TemporaryFileRegistry::Add(m_tempPath);
            m_buffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
            m_bufferUsed = 0;
            m_pending.clear();
            m_pendingBytes = 0;
            return true;
        }
        if (errno != EEXIST) return Fail(SystemError("cannot create " + target, errno));
    }
    return Fail("cannot create a temporary file beside " + target);
}

bool AtomicOutputFile::WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(SystemError("cannot write " + m_target, errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicOutputFile::WritePending(iovec* pieces, size_t count) {
    while (count > 0) {
        const ssize_t n = writev(m_fd, pieces, static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(SystemError("cannot write " + m_target, errno));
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
    const bool ok = !Failed() && WritePending(m_pending.data(), m_pending.size());
    m_pending.clear();
    m_pendingBytes = 0;
    m_bufferUsed = 0;
    return ok;
}

bool AtomicOutputFile::Write(const void* data, size_t size) {
    if (m_fd < 0 || Failed()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= kBufferSize) {
        // A large block goes to the system directly rather than through the buffer.
        if (!Flush()) return false;
        m_size += size;
        return WriteAll(bytes, size);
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
    if (m_fd < 0 || Failed()) return false;
    if (m_pending.size() >= kMostPieces && !Flush()) return false;
    m_pending.push_back({const_cast<void*>(data), size});
    m_pendingBytes += size;
    m_size += size;
    return m_pendingBytes < kFlushSize || Flush();
}

bool AtomicOutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (m_fd < 0 || Failed() || !Flush()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(SystemError("cannot write " + m_target, errno));
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool AtomicOutputFile::Skip(uint64_t size) {
    if (m_fd < 0 || Failed() || !Flush()) return false;
    if (lseek(m_fd, static_cast<off_t>(size), SEEK_CUR) < 0) {
        return Fail(SystemError("cannot write " + m_target, errno));
    }
    m_size += size;
    return true;
}

bool AtomicOutputFile::AppendFrom(AtomicOutputFile& source, uint64_t offset, uint64_t size) {
    if (m_fd < 0 || Failed() || !Flush()) return false;
    if (!source.Flush()) return Fail(source.Error());
    // The source was opened write-only; read it again through its path.
    const int in = open(source.m_tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(SystemError("cannot read " + source.m_tempPath, errno));
    auto inOffset = static_cast<off_t>(offset);
    uint64_t left = size;
    // copy_file_range keeps the bytes inside the kernel; a plain loop covers file systems and
    // kernels that refuse it.
    while (left > 0) {
        const ssize_t n = copy_file_range(in, &inOffset, m_fd, nullptr, left, 0);
        if (n <= 0) break;
        left -= static_cast<uint64_t>(n);
    }
    std::vector<uint8_t> chunk;
    while (left > 0) {
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(left, kBufferSize)));
        const ssize_t n = pread(in, chunk.data(), chunk.size(), inOffset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(in);
            return Fail(SystemError("cannot read " + source.m_tempPath, n < 0 ? errno : EIO));
        }
        if (!WriteAll(chunk.data(), static_cast<size_t>(n))) break;
        inOffset += n;
        left -= static_cast<uint64_t>(n);
    }
    close(in);
    m_size += size;
    return !Failed();
}

bool AtomicOutputFile::Commit() {
    if (m_fd < 0) return Fail("no output file was created");
    bool ok = Flush() && !Failed();
    // When an earlier file is replaced, the new one must be on disk before the rename: a power
    // failure right after it must not leave an empty file where a good one stood. A new name
    // risks nothing of the kind, and is spared the wait (it would double the time on most disks).
    struct stat existing {};
    const bool replacing = lstat(m_target.c_str(), &existing) == 0;
    if (ok && replacing && fdatasync(m_fd) != 0) ok = Fail(SystemError("cannot write " + m_target, errno));
    if (close(m_fd) != 0 && ok) ok = Fail(SystemError("cannot write " + m_target, errno));
    m_fd = -1;
    if (ok && rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        ok = Fail(SystemError("cannot replace " + m_target, errno));
    }
    if (!ok) unlink(m_tempPath.c_str());
    TemporaryFileRegistry::Remove(m_tempPath);
    m_tempPath.clear();
    m_buffer.reset();
    m_pending.clear();
    return ok;
}

void AtomicOutputFile::Discard() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        TemporaryFileRegistry::Remove(m_tempPath);
        m_tempPath.clear();
    }
    m_buffer.reset();
    m_pending.clear();
    m_pendingBytes = 0;
}

void AtomicOutputFile::RemoveStaleTemporaries(const std::string& target) {
    const std::string dir = DirectoryOf(target);
    const std::string prefix = "." + NameOf(target) + ".";
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return;
    const size_t suffixLength = std::strlen(kTempSuffix);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffixLength || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffixLength, suffixLength, kTempSuffix) != 0) {
            continue;
        }
        // The middle is "<pid>-<serial>"; only a file whose writer is gone is stale.
        const std::string middle =
            name.substr(prefix.size(), name.size() - prefix.size() - suffixLength);
        char* end = nullptr;
        const long pid = std::strtol(middle.c_str(), &end, 10);
        if (end == middle.c_str() || *end != '-' || pid <= 0) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        unlink((dir + "/" + name).c_str());
    }
    closedir(listing);
}

}  // namespace vardel::mp4
