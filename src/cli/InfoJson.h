// `vardel --info --json`: the descriptions of a run's recordings as one JSON document, with the
// keys the README and the manual page list (they stay as they are: scripts rely on them).
#pragma once

#include <string>
#include <vector>

#include "describe/RecordingSummary.h"

namespace vardel {

// {"recordings": [...]} with one object per summary, in order.
std::string InfoJsonDocument(const std::vector<RecordingSummary>& summaries);

// `text` as a JSON string, quotes included. Bytes that are no UTF-8 become U+FFFD: a JSON
// document must be UTF-8, whatever bytes a file name holds.
std::string JsonString(const std::string& text);

}  // namespace vardel
