#include "support/FaultInjection.h"

#include <unistd.h>

#include <algorithm>

#include "support/AnnexB.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {

std::vector<uint8_t> LongRecording(size_t megabytes) {
    const std::string stream = X264Stream({"-t", "4", "-g", "25", "-x264-params", "repeat-headers=1"});
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    RecordingBuilder builder;
    builder.Video(units[0].bytes, 25);
    std::vector<uint8_t> filler = {0, 0, 0, 1, 0x01};
    filler.resize(256 << 10, 0x55);
    for (size_t i = 0; i < megabytes * 4; ++i) builder.Video(filler);
    return builder.Data();
}

std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> AsOrdinaryUser(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

}  // namespace vardel::testing
