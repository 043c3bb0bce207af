// What a batch of the dialog came to, gathered from the worker's news for the notice at its end:
// how many recordings were converted and failed, each failure and warning with its reason, and
// the folder that holds the new MP4 files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/ConversionReport.h"
#include "frontend/SummaryLine.h"
#include "gui/UserPrompts.h"

namespace vardel {

class BatchOutcome {
public:
    // Paths are shown relative to `baseFolder` where they lie inside it, and the batch's relative
    // paths (a folder batch in the working directory) are taken to lie in it.
    explicit BatchOutcome(std::string baseFolder = "");

    void Add(const RecordingResult& result);
    void AddUnreadFolder(const std::string& folder, const std::string& error);

    // The notice for a batch that took `seconds`.
    Notice MakeNotice(double seconds) const;
    // The notice for OK with nothing chosen to convert.
    static Notice NothingChosen();

private:
    std::string m_baseFolder;
    RunTotals m_totals;
    uint32_t m_warned = 0;
    uint32_t m_unreadFolders = 0;
    std::vector<std::string> m_details;  // one line per failure, warning or unread folder
    std::string m_outputFolder;          // of the first MP4 file written
};

}  // namespace vardel
