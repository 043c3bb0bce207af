// `vardel --info` for people: one block of lines per recording, the same on a terminal and in a
// pipe.
#pragma once

#include <string>

#include "describe/RecordingSummary.h"

namespace vardel {

// The block of a recording that could be read (its path first, then indented lines), ending with
// an empty line.
std::string InfoBlock(const RecordingSummary& summary);

}  // namespace vardel
