// Which of vardel's own output streams a file is: an ADTS copy written there would mix its bytes
// with vardel's lines.
#pragma once

#include <string>

namespace vardel {

// "standard output", "standard error", or "" when `path` (absolute) is neither of them, by any
// name: the same file is the same stream whether it is a terminal, a pipe or a regular file. One
// file behind both streams (a terminal, a log both go to) is the stream the path names by its
// number ("/dev/stderr", "/proc/self/fd/2"), else "standard output and standard error". The null
// device keeps nothing to mix: "".
[[nodiscard]] std::string OwnStreamOf(const std::string& path);

}  // namespace vardel
