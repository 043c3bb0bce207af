/*
 * Turns raw counts, sizes and times into short text for people. The functions build on one
 * another: FormatRate is FormatBytes with "/s" added, and FormatDuration hands over to FormatClock
 * near a minute. Their thresholds sit where rounding would otherwise print the next unit's value.
 */
#include "frontend/Quantities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace vardel {

std::string FormatCount(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string FormatBytes(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // 999.95 is where one decimal would round up to "1000.0": 999950 bytes become "1.0 MB", not
    // "1000.0 kB". TB is the last unit, so larger values just grow.
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string FormatClock(double seconds) {
    // Rounding comes before the split, so 59.95 gives 60 and "1:00", never "0:60". Negative input
    // counts as zero.
    const auto whole = static_cast<uint64_t>(std::llround(std::max(0.0, seconds)));
    const uint64_t hours = whole / 3600;
    const uint64_t minutes = whole / 60 % 60;
    const uint64_t secs = whole % 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                      static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(secs));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(minutes),
                      static_cast<unsigned long long>(secs));
    }
    return text;
}

std::string FormatDuration(double seconds) {
    // From 59.95 on, one decimal would read "60.0 s".
    if (seconds >= 59.95) return FormatClock(seconds);
    char text[32];
    // Small recordings finish in milliseconds; "0.1 s" beside a speed worked out from the exact
    // time would not add up.
    if (seconds < 0.9995) {
        // Below 0.9995 s the rounded figure stays at 999 ms or less.
        std::snprintf(text, sizeof text, "%.0f ms", std::max(0.0, seconds) * 1000.0);
        return text;
    }
    std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, seconds));
    return text;
}

std::string FormatRate(double bytesPerSecond) {
    // Clamped first, as converting a negative double to an unsigned type is undefined.
    return FormatBytes(static_cast<uint64_t>(std::max(0.0, bytesPerSecond))) + "/s";
}

}  // namespace vardel
