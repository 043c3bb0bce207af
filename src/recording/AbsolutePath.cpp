/*
 * Uses the error_code overload, so a failed lookup comes back as nullopt instead of a filesystem
 * exception.
 */
#include "recording/AbsolutePath.h"

#include <system_error>

namespace vardel {

std::optional<std::filesystem::path> AbsolutePath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    return absolute;
}

}  // namespace vardel
