// The muxer's fixed diagnostics go to standard output, where users and scripts know them. Some
// have no line feed; the command line asks whether a line is left open before it prints its own.
// Recordings converted side by side keep theirs until the run reaches them, so that standard
// output reads as it does when they are converted one after the other.
#pragma once

#include <string>

namespace vardel {

void PrintDiagnostic(const char* text);

// True when the last diagnostic printed did not end its line.
bool DiagnosticLineOpen();

// From now on the diagnostics of the calling thread are appended to `*into` instead of being
// printed, until this is called with nullptr.
void CaptureDiagnostics(std::string* into);

}  // namespace vardel
