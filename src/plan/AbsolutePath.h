// The one place a path is made absolute, against the working directory of the moment: whatever
// must keep leading to the same file is fixed first, before anything of the process could move
// that directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vardel {

// `path` made absolute against `base` (not resolved: links and ".." stay), to be opened. Nothing
// for an empty path (it names nothing) or base, and nothing when the absolute form would leave no
// room below it for a name of the longest kind: the system opens no path of PATH_MAX bytes or
// more, and a folder's recordings, an output folder's MP4 files and their temporaries are named
// below it. Callers then keep the path as given, which leads to the same file as long as the
// working directory stays where it is (no front end moves it), or give up, as each of them says.
[[nodiscard]] std::optional<std::filesystem::path> AbsolutePath(const std::filesystem::path& path,
                                                                const std::filesystem::path& base);
// `path` made absolute against `base` where it can be (above), else as given, which leads to the
// same file as long as the working directory stays where it is. "" stays "".
[[nodiscard]] std::string AbsoluteOrGiven(const std::string& path, const std::string& base);
// The same against the working directory of the moment; nothing too when it cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> AbsolutePath(const std::filesystem::path& path);

// `path` made absolute only to be told apart from other paths, never to be opened: of any length.
// Nothing when the working directory cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> AbsoluteKey(const std::filesystem::path& path);

}  // namespace vardel
