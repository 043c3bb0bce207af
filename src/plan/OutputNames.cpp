#include "plan/OutputNames.h"

#include <filesystem>
#include <system_error>

#include "plan/AbsolutePath.h"
#include "plan/OutputPath.h"

namespace vardel {
namespace fs = std::filesystem;

OutputNames::OutputNames(const std::string& outputFolder, const std::vector<std::string>& recordings)
    : m_folder(outputFolder) {
    for (const std::string& recording : recordings) m_recordings.Insert(m_files.Identify(recording), true);
    if (m_folder.empty()) return;
    if (const auto absolute = AbsolutePath(m_folder)) m_folder = absolute->string();
}

OutputName OutputNames::For(const std::string& recordingPath) {
    // In an output folder only the file name is taken over, so no recording name can lead
    // outside the folder.
    const std::string plain =
        m_folder.empty() ? OutputPathFor(recordingPath)
                         : (fs::path(m_folder) / OutputPathFor(fs::path(recordingPath).filename().string())).string();
    const std::string stem = plain.substr(0, plain.size() - 4);  // without ".mp4"
    const FileIdentity recording = m_files.Identify(recordingPath);
    for (unsigned n = 1;; ++n) {
        const bool renamed = n > 1;
        const std::string path = renamed ? stem + "-" + std::to_string(n) + ".mp4" : plain;
        const FileIdentity output = m_files.Identify(path);
        if (m_recordings.Find(output) != nullptr) {
            if (!renamed) return {path, false, true};
            continue;  // a name of our own choosing simply moves on
        }
        const FileIdentity* owner = m_recordingOf.Find(output);
        if (owner == nullptr) {
            m_recordingOf.Insert(output, recording);
            return {path, renamed, false};
        }
        if (SameFile(*owner, recording)) return {path, renamed, false};
    }
}

}  // namespace vardel
