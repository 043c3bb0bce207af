// The closing line of a run: how many recordings were converted and failed, how many bytes were
// read and in how long.
#pragma once

#include <cstdint>
#include <string>

namespace vardel {

struct RunTotals {
    uint32_t converted = 0;
    uint32_t failed = 0;
    uint64_t bytesRead = 0;
    double seconds = 0;
};

// "3 converted, 1 failed: 12.3 MB in 2.1 s (5.9 MB/s)": the two parts below; the counts alone
// when nothing was converted, "no recordings converted" when none was tried.
std::string FormatSummary(const RunTotals& totals);
// "3 converted, 1 failed".
std::string FormatCounts(const RunTotals& totals);
// "12.3 MB in 2.1 s (5.9 MB/s)"; the speed only for a run long enough to measure it
// ("147.2 kB in 52 ms").
std::string FormatThroughput(const RunTotals& totals);

}  // namespace vardel
