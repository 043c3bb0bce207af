/*
 * Joins a relative path to a base folder purely as text. The form without a base reads the working
 * directory and passes it to the two-argument form, so the same length limit applies; the key form
 * bypasses that limit.
 */
#include "plan/AbsolutePath.h"

#include <climits>
#include <system_error>

namespace vardel {

std::optional<std::filesystem::path> AbsolutePath(const std::filesystem::path& path,
                                                  const std::filesystem::path& base) {
    if (path.empty() || base.empty()) return std::nullopt;
    std::filesystem::path absolute = base / path;  // an absolute path stays itself
    // The 1 is the separator before the name. With Linux's 255 and 4096, 3839 bytes pass (3839 + 1
    // + 255 = 4095) and 3840 are refused, since PATH_MAX counts the terminating null.
    if (absolute.native().size() + 1 + NAME_MAX >= PATH_MAX) return std::nullopt;
    return absolute;
}

std::string AbsoluteOrGiven(const std::string& path, const std::string& base) {
    return AbsolutePath(path, base).value_or(path).string();
}

std::optional<std::filesystem::path> AbsolutePath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path start = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return AbsolutePath(path, start);
}

std::optional<std::filesystem::path> AbsoluteKey(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    return absolute;
}

}  // namespace vardel
