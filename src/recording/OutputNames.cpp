/*
 * Maps each recording path to an MP4 path, beside the recording or in one folder fixed at
 * construction, where a table of the paths given out keeps two recordings from sharing one.
 */
#include "recording/OutputNames.h"

#include <filesystem>
#include <system_error>

#include "recording/OutputPath.h"

namespace vardel {
namespace fs = std::filesystem;

OutputNames::OutputNames(const std::string& outputFolder) : m_folder(outputFolder) {
    if (m_folder.empty()) return;
    std::error_code error;
    const fs::path absolute = fs::absolute(m_folder, error);
    if (!error) m_folder = absolute.string();
}

OutputName OutputNames::For(const std::string& recordingPath) {
    if (m_folder.empty()) return {OutputPathFor(recordingPath), false};
    // Only the file name is taken over, so no recording name can lead outside the folder.
    const std::string name = OutputPathFor(fs::path(recordingPath).filename().string());
    const std::string stem = name.substr(0, name.size() - 4);  // without ".mp4"
    for (unsigned n = 1;; ++n) {
        const std::string candidate = n == 1 ? name : stem + "-" + std::to_string(n) + ".mp4";
        const std::string path = (fs::path(m_folder) / candidate).string();
        // If x/a.rec holds a.mp4, y/a.rec fails at n = 1 and claims a-2.mp4; asked again, it finds
        // its own claim there and gets the same path.
        const auto [claim, isNew] = m_recordingOf.try_emplace(path, recordingPath);
        if (isNew || claim->second == recordingPath) return {path, n > 1};
    }
}

}  // namespace vardel
