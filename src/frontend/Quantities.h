// How the command line writes counts, sizes, durations and speeds for people: short, with units.
#pragma once

#include <cstdint>
#include <string>

namespace vardel {

// "1 frame", "3 frames": a count with the word for one or for many.
std::string FormatCount(uint64_t count, const char* one, const char* many);
// "512 B", "12.3 kB", "4.5 MB", "1.2 GB" (powers of 1000).
std::string FormatBytes(uint64_t bytes);
// A clock reading of a duration: "0:07", "12:34", "1:02:03".
std::string FormatClock(double seconds);
// A duration as the summary gives it: "2.1 s" below a minute, otherwise a clock reading.
std::string FormatDuration(double seconds);
// "25.3 MB/s".
std::string FormatRate(double bytesPerSecond);

}  // namespace vardel
