/*
 * Writes short recordings cut from a generated H.264 stream with silent audio, and feeds test
 * bytes to readers through a named pipe. RecordingPipe keeps one descriptor open until Close, and
 * readers meet no end of data before that.
 */
#include "support/RecordingFiles.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "support/TestEnvironment.h"

namespace vardel::testing {

void WriteRecording(const std::string& path, size_t frames, const RecordingLayout& layout, size_t audioSamples) {
    // x264 writes its SPS into the first frame only, so every prefix of the stream decodes.
    static const std::vector<AccessUnit> units =
        SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1", "-preset", "veryfast"})));
    // Must come before the iterator arithmetic below, which is undefined past the end of units.
    if (frames == 0 || frames > units.size()) throw std::invalid_argument("frames out of range");
    const std::vector<AccessUnit> video(units.begin(), units.begin() + static_cast<long>(frames));
    const std::vector<uint8_t> audio(audioSamples, 0xD5);  // A-law silence
    WriteFileBytes(path, BuildRecording(video, audio, 25, layout));
}

RecordingPipe::RecordingPipe(const std::string& path) {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    // O_CLOEXEC keeps programs the test starts from inheriting a writing end, which would hold
    // back the end of data after Close.
    m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) throw std::runtime_error("cannot open the pipe");
}

void RecordingPipe::Write(const std::vector<uint8_t>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        // A write may take only part of the bytes, and it blocks while the pipe is full.
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write to the pipe");
        done += static_cast<size_t>(n);
    }
}

size_t RecordingPipe::Unread() const {
    int unread = 0;
    // So 0 can also mean a closed pipe or a failed query.
    if (m_fd < 0 || ioctl(m_fd, FIONREAD, &unread) != 0) return 0;
    return static_cast<size_t>(unread);
}

void RecordingPipe::Close() {
    if (m_fd >= 0) close(m_fd);
    // Makes a second Close, such as the destructor's, do nothing.
    m_fd = -1;
}

}  // namespace vardel::testing
