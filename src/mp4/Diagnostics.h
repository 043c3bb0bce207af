// The muxer's fixed diagnostics go to standard output, where users and scripts know them. Some
// have no line feed; the command line asks whether a line is left open before it prints its own.
#pragma once

namespace vardel {

void PrintDiagnostic(const char* text);

// True when the last diagnostic printed did not end its line.
bool DiagnosticLineOpen();

}  // namespace vardel
