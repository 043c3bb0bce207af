// The file an output is written under until it is put in place: in the target's folder, unnamed
// (O_TMPFILE) where the file system has such files, under a temporary's name where it has not
// (vfat, exfat), registered for the signal clean-up and locked as being written. Its first bytes
// on disk are the temporary mark until its head is put in place; its own are kept aside
// (KeptHead), and every write and read here goes around them. Each step returns its Status; the
// output file that owns it keeps the first failure and decides the order of the steps.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/Status.h"
#include "files/GatherWriter.h"
#include "files/KeptHead.h"

namespace vardel::files {

class TemporaryFile final : public PieceSink {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&& other) noexcept { *this = std::move(other); }
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile() { Close(true); }

    // Opens an unnamed file in `folder`, to become `target`. False where the file system has no
    // such files, or where this user could not name it when it is complete (no /proc): the named
    // kind tells why not.
    [[nodiscard]] bool OpenUnnamed(const std::string& folder, const std::string& target);
    // Creates a file of a new temporary name in `folder`, to become `target`, locked and
    // registered.
    Status OpenNamed(const std::string& folder, const std::string& target);
    // Writes the mark over the first bytes, as a new file's first step.
    Status WriteMark();

    bool IsOpen() const { return m_fd >= 0; }
    // Whether the file has a name in its folder (empty while it is unnamed).
    const std::string& Path() const { return m_path; }

    // Appends at the end (PieceSink).
    Status Put(std::span<iovec> pieces) override;
    // Overwrites bytes already written.
    Status WriteAt(uint64_t offset, const void* data, size_t size);
    // Moves the end `size` bytes on without writing them.
    Status Skip(uint64_t size);
    // Cuts the file back to its first `size` bytes; writes go on from there.
    Status Truncate(uint64_t size);
    // Copies `size` bytes starting at `offset` of `source` to the end.
    Status AppendFrom(TemporaryFile& source, uint64_t offset, uint64_t size);

    // Writes the file's own first bytes over the mark; `fileSize` is the whole file's.
    Status PutHeadInPlace(uint64_t fileSize);
    // Makes the file's bytes durable.
    Status SyncData();
    // Closes a second descriptor of the file: when network file systems report what failed to
    // reach the server, while this one keeps the writer's lock.
    Status CloseDuplicate();
    // Gives the file the permission bits `mode` (those of the file it replaces). A file system
    // without them (vfat) refuses; it does not matter there.
    void TakePermissions(mode_t mode);
    // Gives an unnamed file a temporary name in its folder, so that it can be renamed over the
    // target.
    Status Name();
    // Renames the named file over the target; `replacing` says whether a file of that name was
    // there (where none was, a refusal is the name's).
    Status RenameOverTarget(bool replacing);
    // Closes the file; `removeTemporary` removes its temporary name too (all but the rename that
    // put it in place).
    void Close(bool removeTemporary);

private:
    // Reads content at `offset`, the head included.
    [[nodiscard]] ssize_t Read(uint8_t* data, size_t size, uint64_t offset);
    Status Write(const uint8_t* data, size_t size);
    Status WriteFailed(int errorNumber) const { return Status::FromErrno(errorNumber, "cannot write " + m_target); }

    int m_fd = -1;  // holds the writer's lock (see HoldWriterLock) until the file is in place
    std::string m_target;
    std::string m_folder;
    std::string m_path;     // the temporary's name; empty while the file is unnamed
    uint64_t m_offset = 0;  // where the descriptor stands in the content: the end written so far
    KeptHead m_head;
};

}  // namespace vardel::files
