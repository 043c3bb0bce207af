/*
 * Decides from its two arguments alone; null is ruled out before the string_view reads it.
 */
#include "cli/TerminalKind.h"

#include <string_view>

namespace vardel {

bool RedrawsInPlace(bool isTerminal, const char* term) {
    if (!isTerminal || term == nullptr) return false;
    const std::string_view type(term);
    return !type.empty() && type != "dumb";
}

}  // namespace vardel
