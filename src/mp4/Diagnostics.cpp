#include "mp4/Diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace vardel {
namespace {

std::atomic<bool> g_lineOpen{false};

}  // namespace

void PrintDiagnostic(const char* text) {
    std::fputs(text, stdout);
    const size_t length = std::strlen(text);
    if (length > 0) g_lineOpen = text[length - 1] != '\n';
}

bool DiagnosticLineOpen() { return g_lineOpen; }

}  // namespace vardel
