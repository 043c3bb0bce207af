// Brings an output path into the form the MP4 writer opens: the system's code page into UTF-8
// where paths are text in a code page. Paths here are bytes the file system takes as they are,
// so they pass unchanged, whatever their length: the file system alone limits it.
#pragma once

#include <string>

namespace vardel {

// `path` as the writer opens it; empty for a null path.
[[nodiscard]] std::string AnsiToUtf8Path(const char* path);

}  // namespace vardel
