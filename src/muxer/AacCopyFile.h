// The ADTS copy of a conversion's audio, written only when asked for: a plain stream, cut to
// length 0 when opened and extended frame by frame. Its failures are kept for the report and
// never touch the MP4 file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/Status.h"

namespace vardel {

class AacCopyFile {
public:
    AacCopyFile() = default;
    AacCopyFile(const AacCopyFile&) = delete;
    AacCopyFile& operator=(const AacCopyFile&) = delete;
    // Closes a file still open; too late to report anything (the muxer closes it first).
    ~AacCopyFile() { static_cast<void>(Close()); }

    // Creates the file or cuts an existing one to length 0. False (with Failure()) when it cannot.
    [[nodiscard]] bool Open(const std::string& path);
    // Appends the bytes. False when they or earlier ones could not be written (or the file was
    // not opened); after a failure every later call does nothing, and Close reports it.
    [[nodiscard]] bool Append(const uint8_t* data, size_t size);
    // Flushes and closes. False when this or an earlier step (the open included) failed; true
    // when the file was never asked for.
    [[nodiscard]] bool Close();

    // The first failure ("cannot write the AAC copy x.aac: No space left on device"), OK while
    // there was none.
    const Status& Failure() const { return m_failure; }

private:
    // Keeps `what` failed for the system's reason in errno, unless a failure is kept.
    void Fail(const char* what);

    std::FILE* m_stream = nullptr;
    std::string m_path;
    Status m_failure;
};

}  // namespace vardel
