// The ADTS copy of a conversion's audio, written only when asked for: a plain stream, cut to
// length 0 when opened and extended frame by frame. Its failures are kept for the report and
// never touch the MP4 file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vardel {

class AacCopyFile {
public:
    AacCopyFile() = default;
    AacCopyFile(const AacCopyFile&) = delete;
    AacCopyFile& operator=(const AacCopyFile&) = delete;
    ~AacCopyFile() { Close(); }

    // Creates the file or cuts an existing one to length 0. False (with Error()) when it cannot.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_stream != nullptr; }
    // Appends the bytes; after a failure every later call does nothing.
    void Append(const uint8_t* data, size_t size);
    // Flushes and closes. False when this or an earlier step (the open included) failed; true
    // when the file was never asked for.
    bool Close();

    const std::string& Error() const { return m_error; }

private:
    void Fail(const char* what);

    std::FILE* m_stream = nullptr;
    std::string m_path;
    std::string m_error;
};

}  // namespace vardel
