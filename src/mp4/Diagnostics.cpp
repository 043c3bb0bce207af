/*
 * Appends diagnostics to the calling thread's capture string if one is set; otherwise prints them
 * and notes whether the last non-empty text left its line open.
 */
#include "mp4/Diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace vardel {
namespace {

std::atomic<bool> g_lineOpen{false};
thread_local std::string* t_capture = nullptr;

}  // namespace

void PrintDiagnostic(const char* text) {
    if (t_capture != nullptr) {
        t_capture->append(text);
        return;
    }
    std::fputs(text, stdout);
    const size_t length = std::strlen(text);
    if (length > 0) g_lineOpen = text[length - 1] != '\n';
}

bool DiagnosticLineOpen() { return g_lineOpen; }

void CaptureDiagnostics(std::string* into) { t_capture = into; }

}  // namespace vardel
