/*
 * Writes a byte stream through stdio and latches the first failure in m_error, which stops further
 * appends and makes Close return false until the next Open clears it.
 */
#include "mp4/AacCopyFile.h"

#include <cerrno>
#include <cstring>

namespace vardel {

bool AacCopyFile::Open(const std::string& path) {
    Close();
    m_path = path;
    m_error.clear();
    m_stream = std::fopen(path.c_str(), "wb");
    if (m_stream == nullptr) Fail("cannot create");
    return m_stream != nullptr;
}

void AacCopyFile::Append(const uint8_t* data, size_t size) {
    if (m_stream == nullptr || !m_error.empty() || size == 0) return;
    if (std::fwrite(data, 1, size, m_stream) != size) Fail("cannot write");
}

bool AacCopyFile::Close() {
    if (m_stream == nullptr) return m_error.empty();
    // Bytes still buffered by stdio are written here, so a full disk may show only now; the stream
    // is gone even when this fails.
    const int failed = std::fclose(m_stream);
    m_stream = nullptr;
    if (failed != 0) Fail("cannot write");
    return m_error.empty();
}

void AacCopyFile::Fail(const char* what) {
    if (m_error.empty()) m_error = std::string(what) + " the AAC copy " + m_path + ": " + std::strerror(errno);
}

}  // namespace vardel
