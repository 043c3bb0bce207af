#include "gui/DisplayCheck.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vardel {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool X11DisplayNamed() { return IsSet("DISPLAY"); }

bool WaylandDisplayNamed() {
    if (IsSet("WAYLAND_DISPLAY") || IsSet("WAYLAND_SOCKET")) return true;
    // Without WAYLAND_DISPLAY a client connects to the compositor's default socket.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(runtime) / "wayland-0", error);
}

// Whether the platform `name` (from QT_QPA_PLATFORM, options cut off) may start here.
bool PlatformMayStart(std::string_view name) {
    if (name == "xcb") return X11DisplayNamed();
    if (name.starts_with("wayland")) return WaylandDisplayNamed();
    // offscreen, minimal, vnc, eglfs, linuxfb, ...: none of them looks for a display variable.
    return true;
}

const char* g_program = "";
QtMessageHandler g_qtHandler = nullptr;

void ExitOnPlatformFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The message Qt ends with when no platform could be started ("... no Qt platform plugin
    // could be initialized. Reinstalling the application may fix this problem.").
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s: cannot open a window: the display could not be reached (the reason above)\n",
                     g_program);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_qtHandler != nullptr) {
        g_qtHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

}  // namespace

std::string MissingDisplay() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0') {
        if (X11DisplayNamed() || WaylandDisplayNamed()) return "";
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    // "wayland;xcb" is tried in turn; "xcb:option=value" carries options after the name.
    std::string_view platforms = chosen;
    while (!platforms.empty()) {
        const std::string_view entry = platforms.substr(0, platforms.find(';'));
        if (PlatformMayStart(entry.substr(0, entry.find(':')))) return "";
        platforms.remove_prefix(std::min(platforms.size(), entry.size() + 1));
    }
    return std::string("QT_QPA_PLATFORM=") + chosen +
           " needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set";
}

PlatformFailureExits::PlatformFailureExits(const char* program) {
    g_program = program;
    g_qtHandler = qInstallMessageHandler(&ExitOnPlatformFailure);
}

PlatformFailureExits::~PlatformFailureExits() { qInstallMessageHandler(g_qtHandler); }

}  // namespace vardel
