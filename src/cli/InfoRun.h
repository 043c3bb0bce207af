// `vardel --info PATH...`: describes the recordings of the PATHs (files, and the *.264 files
// directly inside folders, as a conversion would take them) without writing anything.
#pragma once

#include <functional>
#include <string>

#include "cli/CommandLine.h"

namespace vardel {

struct InfoOutput {
    std::function<void(const std::string& text)> out;  // the description
    std::function<void(const std::string& line)> err;  // why a PATH told nothing, one line each
};

// The exit status: 0 when every recording could be converted and every folder read, 1 when a
// PATH is missing, unreadable, or holds no recording the conversion could use.
[[nodiscard]] int RunInfo(const CommandLine& line, const InfoOutput& output);

}  // namespace vardel
