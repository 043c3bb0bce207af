// An output file that appears under its name only when it is complete: it is written in the
// target's folder as an unnamed file where the file system has them (O_TMPFILE), under a hidden
// temporary name where it has not (vfat, exfat), and put in place over the target by Commit, or
// in two steps: Finish (complete and on disk) and, maybe much later, PutInPlace.
// The first failure is kept (Failure(): its cause, the system's error number and message); a file
// that is never committed is removed, and an unnamed one leaves nothing behind even when the
// process is killed. Until it is put in place the file starts with the temporary mark, its own
// first bytes kept aside: a named one left by a killed run is known by it as a temporary (see
// RemoveStaleTemporaries).
// This class says in which order the steps go; the bytes are gathered by GatherWriter, the
// temporary is a TemporaryFile, and the names a file system refuses are FileSystemNames'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>

#include "base/Status.h"
#include "files/GatherWriter.h"
#include "files/TemporaryFile.h"

namespace vardel::files {

class AtomicOutputFile {
public:
    AtomicOutputFile() = default;
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    // A finished file changes hands (from its writer to whoever puts it in place) with its
    // temporary and the duty to remove it.
    AtomicOutputFile(AtomicOutputFile&& other) noexcept { *this = std::move(other); }
    AtomicOutputFile& operator=(AtomicOutputFile&& other) noexcept;
    ~AtomicOutputFile() { Discard(); }

    // Creates the temporary file beside `target`, after removing the stale temporary files of
    // that folder (once per folder and process). False (with Failure() set) when it cannot be, or
    // when `target` is an earlier file that this user may not write (it would not be replaced).
    [[nodiscard]] bool Create(const std::string& target);

    // Appends at the end. Once a write failed, every later call is a no-op returning false.
    [[nodiscard]] bool Write(const void* data, size_t size);
    // Appends at the end without copying: the bytes must stay as they are until the next Flush.
    [[nodiscard]] bool WriteReferenced(const void* data, size_t size);
    // Hands everything appended so far to the system.
    [[nodiscard]] bool Flush();
    // Overwrites bytes already written (a size field patched at the end, for instance).
    [[nodiscard]] bool WriteAt(uint64_t offset, const void* data, size_t size);
    // Moves the end `size` bytes on without writing them: they read as zeros and take no disk
    // space where the file system allows holes.
    [[nodiscard]] bool Skip(uint64_t size);
    // Copies `size` bytes starting at `offset` of another open file to the end of this one.
    [[nodiscard]] bool AppendFrom(AtomicOutputFile& source, uint64_t offset, uint64_t size);
    // Cuts the file back to its first `size` bytes; later writes go on from there.
    [[nodiscard]] bool Truncate(uint64_t size);

    uint64_t Size() const { return m_size; }
    bool IsOpen() const { return m_file.IsOpen(); }
    bool Failed() const { return !m_failure.Ok(); }
    // The first failure, OK while there was none; a full disk is StatusCode::NoSpace.
    const Status& Failure() const { return m_failure; }

    // Flushes and puts the file in place over the target. An earlier file there lends the new one
    // its permission bits (as a copy over it would keep them), and the new bytes are made durable
    // before it is replaced. Nothing is put in place once `stop` is requested. False (with Failure()
    // set, and the temporary file removed) when any step or an earlier write failed.
    [[nodiscard]] bool Commit(const std::stop_token& stop = {}) { return Finish() && PutInPlace(stop); }
    // The first half of Commit: the file is complete and on disk (as far as replacing the target
    // asks), still under its temporary, and takes no more writes. False (with Failure() set, and
    // the temporary removed) when any step or an earlier write failed.
    [[nodiscard]] bool Finish();
    // The second half: a finished file is put in place over the target, as Commit says.
    [[nodiscard]] bool PutInPlace(const std::stop_token& stop = {});
    bool IsFinished() const { return m_finished; }
    // Closes and removes the temporary file; the target is left as it was.
    void Discard();

private:
    bool Writable() const { return m_file.IsOpen() && !Failed() && !m_finished; }
    // Closes the file and forgets its temporary name; `removeTemporary` removes the name too (all
    // but the rename that put it in place).
    void Close(bool removeTemporary);
    // Keeps `failure` unless an earlier one is kept; false.
    bool Fail(Status failure);
    // Whether `step` succeeded; a failure is kept as Fail keeps it.
    bool Keep(Status step) { return step.Ok() || Fail(std::move(step)); }

    TemporaryFile m_file;
    GatherWriter m_gather;  // what is appended but not yet handed to the system
    std::string m_target;
    Status m_failure;
    uint64_t m_size = 0;  // bytes written so far, pending ones included
    bool m_finished = false;
    bool m_bodySynced = false;  // on disk when finished (a named file's head apart)
};

}  // namespace vardel::files
