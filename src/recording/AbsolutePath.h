// The one place a path is made absolute, against the working directory of the moment: whatever
// must keep leading to the same file is fixed first, before anything of the process could move
// that directory.
#pragma once

#include <filesystem>
#include <optional>

namespace vardel {

// `path` made absolute (not resolved: links and ".." stay); nothing when the working directory
// cannot be read, when callers keep the path as given or give up, as each of them says.
[[nodiscard]] std::optional<std::filesystem::path> AbsolutePath(const std::filesystem::path& path);

}  // namespace vardel
