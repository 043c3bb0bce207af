// The text of the progress bar: how far the run is (bar and percentage), recordings and bytes
// done of all, the speed so far and the time left, fitted to the terminal's width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardel {

struct ProgressState {
    uint32_t recordingsDone = 0;
    uint32_t recordingsTotal = 0;
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    double elapsedSeconds = 0;
};

// How far the run is, 0 to 1: by bytes, or by recordings when no sizes are known.
double ProgressFraction(const ProgressState& state);

// The words of the line without the bar: percentage, recordings and bytes done of all, the speed
// so far and the time left ("-- MB/s  -:-- left" until the speed says something).
std::string FormatProgressText(const ProgressState& state);

// One line of at most `columns - 2` characters (the last two columns are left free, so that
// neither the line nor a "^C" typed after it wraps). The bar is dropped first, then the line is
// cut, when the width is short.
// Through one run (the same totals and columns) the line keeps one length, so the bar does not
// grow and shrink as the figures beside it change (short of a figure past its usual widest form,
// such as more than 99 hours left).
std::string FormatProgressLine(const ProgressState& state, size_t columns);

}  // namespace vardel
