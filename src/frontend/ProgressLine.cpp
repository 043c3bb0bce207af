#include "frontend/ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include "frontend/Quantities.h"

namespace vardel {
namespace {

constexpr size_t kNarrowestBar = 10;
// Left free at the end of the line: a line that filled the last column would wrap on some
// terminals, and the "^C" that the terminal echoes when the run is interrupted needs two.
constexpr size_t kFreeColumns = 2;
// Below this much time or progress the speed says little; the line shows dashes instead.
constexpr double kSteadySeconds = 1.0;
// The figures that change while a run goes on are padded to their widest usual form, so that the
// line, and the bar with it, keeps one width: "999.9 MB", "999.9 MB/s", "99:59:59". Their padding
// stands in for the second space between fields, which leaves room for the bar on 80 columns.
constexpr size_t kBytesWidth = 8;
constexpr size_t kRateWidth = 10;
constexpr size_t kClockWidth = 8;

std::string PadLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Strings in this file grow by appending: GCC 12 at -O3 takes a literal put before a temporary
// string ("[" + std::string(...)) for an overlapping copy and warns (-Wrestrict); it is none.
std::string Bar(double fraction, size_t width) {
    const auto filled = static_cast<size_t>(fraction * static_cast<double>(width));
    std::string bar(1, '[');
    bar.append(filled, '=');
    if (filled < width) bar.append(1, '>').append(width - filled - 1, ' ');
    return bar + "]";
}

}  // namespace

double ProgressFraction(const ProgressState& state) {
    if (state.bytesTotal > 0) {
        return std::min(1.0, static_cast<double>(state.bytesDone) / static_cast<double>(state.bytesTotal));
    }
    if (state.recordingsTotal > 0) {
        return std::min(1.0, static_cast<double>(state.recordingsDone) / state.recordingsTotal);
    }
    return 0.0;
}

std::string FormatProgressText(const ProgressState& state) {
    const double fraction = ProgressFraction(state);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
    const std::string total = std::to_string(state.recordingsTotal);
    std::string text = std::string(percent) + "  " + PadLeft(std::to_string(state.recordingsDone), total.size()) + "/" +
                       total + (state.recordingsTotal == 1 ? " recording " : " recordings ") +
                       PadLeft(FormatBytes(state.bytesDone), kBytesWidth) + " of " + FormatBytes(state.bytesTotal);
    std::string rate = "-- MB/s";
    std::string timeLeft = "-:--";
    if (state.elapsedSeconds >= kSteadySeconds && state.bytesDone > 0) {
        const double bytesPerSecond = static_cast<double>(state.bytesDone) / state.elapsedSeconds;
        const uint64_t left = state.bytesTotal - std::min(state.bytesTotal, state.bytesDone);
        rate = FormatRate(bytesPerSecond);
        timeLeft = FormatClock(static_cast<double>(left) / bytesPerSecond);
    }
    text.append(" ").append(PadLeft(rate, kRateWidth));
    text.append(" ").append(PadLeft(timeLeft, kClockWidth)).append(" left");
    return text;
}

std::string FormatProgressLine(const ProgressState& state, size_t columns) {
    const double fraction = ProgressFraction(state);
    std::string text = FormatProgressText(state);
    const size_t room = columns > kFreeColumns ? columns - kFreeColumns : 0;
    if (room >= text.size() + 3 + kNarrowestBar) {
        return Bar(fraction, room - text.size() - 3) + " " + text;
    }
    text.resize(std::min(text.size(), room));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace vardel
