// Text on its way to the terminal. Paths come from whatever medium the recordings are on, and
// reach the terminal inside many messages: a control character in one must neither steer the
// terminal nor start a line of its own.
#pragma once

#include <string>

namespace vardel {

// `text` with every control character (below 0x20, and DEL) shown as "?". Bytes of UTF-8
// characters pass unchanged.
std::string Printable(std::string text);

}  // namespace vardel
