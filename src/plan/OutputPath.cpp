/*
 * Swaps the extension by text search alone, without asking the file system.
 */
#include "plan/OutputPath.h"

namespace vardel {

std::string OutputPathFor(const std::string& recordingPath) {
    const size_t slash = recordingPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = recordingPath.rfind('.');
    // In "/a.b/clip" the dot at 2 precedes nameStart 5, so nothing is cut.
    const bool dotInName = dot != std::string::npos && dot >= nameStart;
    return recordingPath.substr(0, dotInName ? dot : recordingPath.size()) + ".mp4";
}

}  // namespace vardel
