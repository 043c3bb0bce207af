#include "frontend/SummaryLine.h"

#include "frontend/Quantities.h"

namespace vardel {
namespace {

// A run pays a fixed cost whatever it reads: loading and opening the AAC encoder took 50 to
// 130 ms here for a recording with sound (5 ms without), and several times that on a loaded
// machine. Below two seconds that cost would be a fair part of the time, and the speed would
// tell of the start-up rather than of the conversion; from two seconds on it is a tenth of the
// time or less on a machine that is not overloaded.
constexpr double kMeasurableSeconds = 2.0;

}  // namespace

std::string FormatSummary(const RunTotals& totals) {
    if (totals.converted == 0 && totals.failed == 0) return "no recordings converted";
    // With nothing converted, "0 B in 7 ms (0 B/s)" says nothing the counts do not; the lines
    // above say why each failed.
    if (totals.converted == 0) return FormatCounts(totals);
    return FormatCounts(totals) + ": " + FormatThroughput(totals);
}

std::string FormatCounts(const RunTotals& totals) {
    return std::to_string(totals.converted) + " converted, " + std::to_string(totals.failed) + " failed";
}

std::string FormatThroughput(const RunTotals& totals) {
    std::string line = FormatBytes(totals.bytesRead) + " in " + FormatDuration(totals.seconds);
    if (totals.seconds >= kMeasurableSeconds) {
        line += " (" + FormatRate(static_cast<double>(totals.bytesRead) / totals.seconds) + ")";
    }
    return line;
}

}  // namespace vardel
