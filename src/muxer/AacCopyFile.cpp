#include "muxer/AacCopyFile.h"

#include <cerrno>

namespace vardel {

bool AacCopyFile::Open(const std::string& path) {
    // What became of an earlier file is forgotten with its error, as a new one starts.
    static_cast<void>(Close());
    m_path = path;
    m_failure = Status();
    m_stream = std::fopen(path.c_str(), "wb");
    if (m_stream == nullptr) Fail("cannot create");
    return m_stream != nullptr;
}

bool AacCopyFile::Append(const uint8_t* data, size_t size) {
    if (m_stream == nullptr || !m_failure.Ok()) return false;
    if (size > 0 && std::fwrite(data, 1, size, m_stream) != size) Fail("cannot write");
    return m_failure.Ok();
}

bool AacCopyFile::Close() {
    if (m_stream == nullptr) return m_failure.Ok();
    const int failed = std::fclose(m_stream);
    m_stream = nullptr;
    if (failed != 0) Fail("cannot write");
    return m_failure.Ok();
}

void AacCopyFile::Fail(const char* what) {
    const int errorNumber = errno;  // before the message is put together
    m_failure.Update(Status::FromErrno(errorNumber, std::string(what) + " the AAC copy " + m_path));
}

}  // namespace vardel
