#include "frontend/SummaryLine.h"

#include "frontend/Quantities.h"

namespace vardel {

std::string FormatSummary(const RunTotals& totals) {
    if (totals.converted == 0 && totals.failed == 0) return "no recordings converted";
    return FormatCounts(totals) + ": " + FormatThroughput(totals);
}

std::string FormatCounts(const RunTotals& totals) {
    return std::to_string(totals.converted) + " converted, " + std::to_string(totals.failed) + " failed";
}

std::string FormatThroughput(const RunTotals& totals) {
    std::string line = FormatBytes(totals.bytesRead) + " in " + FormatDuration(totals.seconds);
    if (totals.seconds > 0) {
        line += " (" + FormatRate(static_cast<double>(totals.bytesRead) / totals.seconds) + ")";
    }
    return line;
}

}  // namespace vardel
