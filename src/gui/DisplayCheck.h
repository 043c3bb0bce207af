// Whether vardel-gui has a display to open its window on. Qt gives up on a missing display by
// aborting the program with words that blame its installation; the user is told instead, in one
// line, and the program ends with status 1.
#pragma once

#include <string>

namespace vardel {

// Asked before Qt is started: "" when a display may be there, or the platform chosen with
// QT_QPA_PLATFORM needs none (offscreen, vnc, ...); otherwise what is missing, in a few words.
[[nodiscard]] std::string MissingDisplay();

// While it lives, Qt failing to start its platform (a display named but not reachable) ends the
// program with status 1 and one line of ours instead of aborting it. Qt's own warnings before
// that line, which say why, still go out.
class PlatformFailureExits {
public:
    explicit PlatformFailureExits(const char* program);
    ~PlatformFailureExits();
    PlatformFailureExits(const PlatformFailureExits&) = delete;
    PlatformFailureExits& operator=(const PlatformFailureExits&) = delete;
};

}  // namespace vardel
