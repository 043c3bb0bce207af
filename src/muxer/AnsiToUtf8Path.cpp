/*
 * Turns a C path into a string, guarding std::string against null.
 */
#include "muxer/AnsiToUtf8Path.h"

namespace vardel {

std::string AnsiToUtf8Path(const char* path) { return path == nullptr ? std::string() : std::string(path); }

}  // namespace vardel
