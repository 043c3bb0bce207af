#include "muxer/AnsiToUtf8Path.h"

#include <cstring>

namespace vardel {

char* AnsiToUtf8Path(char* out, const char* path) {
    if (path == nullptr) return nullptr;
    const size_t length = std::strlen(path);
    if (length > static_cast<size_t>(kMaxOutputPathBytes)) return nullptr;
    std::memcpy(out, path, length + 1);
    return out;
}

}  // namespace vardel
