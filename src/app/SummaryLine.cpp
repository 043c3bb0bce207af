/*
 * Words the closing line of a run from its totals; a run that neither converted nor failed
 * anything gets a fixed sentence instead.
 */
#include "app/SummaryLine.h"

#include "app/Quantities.h"

namespace vardel {

std::string FormatSummary(const RunTotals& totals) {
    if (totals.converted == 0 && totals.failed == 0) return "no recordings converted";
    std::string line = std::to_string(totals.converted) + " converted, " +
                       std::to_string(totals.failed) + " failed: " + FormatBytes(totals.bytesRead) +
                       " in " + FormatDuration(totals.seconds);
    // The rate is left out when no time was measured, which avoids dividing by zero.
    if (totals.seconds > 0) {
        line += " (" + FormatRate(static_cast<double>(totals.bytesRead) / totals.seconds) + ")";
    }
    return line;
}

}  // namespace vardel
