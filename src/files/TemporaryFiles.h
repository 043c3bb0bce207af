// The temporary files an output is written under before it is put in place: their names (hidden,
// and as short whatever the output's name), the mark they carry until they are complete, the
// lock that marks one as being written, and the removal of those whose writer is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Status.h"

namespace vardel::files {

// ".vardel-<pid>-<serial>.tmp": hidden, never taken for a recording, and at most 30 bytes, so an
// output whose own name is as long as the file system allows still gets one beside it.
std::string TemporaryName(unsigned serial);

// What a temporary file holds in its first bytes until it is put in place, in the stead of its
// own first bytes: a file that merely has a temporary's name is no temporary without it, and is
// left alone. (A binary first byte, as PNG's, so that no text file starts so.)
constexpr size_t kTemporaryMarkSize = 16;
constexpr uint8_t kTemporaryMark[kTemporaryMarkSize] = {0x89, 'v', 'a', 'r', 'd', 'e', 'l', ' ',
                                                        'p',  'a', 'r', 't', 'i', 'a', 'l', '\n'};

// Marks the file open as `fd` (open for writing) as being written, for as long as that open file
// description lasts: an open file description lock, which the kernel drops when the writer dies,
// however it dies, and which neither a process id reused nor one seen from another process id
// namespace can fake. Fails when the lock is refused: with EAGAIN when somebody holds the file,
// anything else when the file system has no such locks.
Status HoldWriterLock(int fd);

// Removes the temporary files directly inside `folder` that no writer holds, as one reading of
// the folder: files of exactly a temporary's name that start with the mark. Files that cannot be
// locked (no permission, no locks on that file system) are left.
void RemoveStaleTemporaries(const std::string& folder);

// The same, once per folder and process: later calls for the folder return at once, so that a
// batch of n recordings reads its output folder once, not n times.
void RemoveStaleTemporariesOnce(const std::string& folder);

}  // namespace vardel::files
