// Whether standard error is a screen that the progress bar can be redrawn on in place.
#pragma once

namespace vardel {

// True for a terminal (`isTerminal`) whose type, `term` (the TERM variable, null when unset),
// takes a carriage return and "erase to the end of the line". A dumb terminal (an editor's shell
// buffer) and one of no stated type shows such bytes as they are, so it gets only the lines.
bool RedrawsInPlace(bool isTerminal, const char* term);

}  // namespace vardel
