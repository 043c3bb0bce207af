// Hands a folder to the desktop's file manager through xdg-open, whose exit status tells what
// QDesktopServices cannot: whether any program could show the folder. Without a file manager
// xdg-open starts and then fails (status 3 or 4), which QDesktopServices reports as success.
#pragma once

#include <QString>
#include <functional>

namespace vardel {

// Starts xdg-open on `folder` and returns at once. `failed` is called later, from the event
// loop, when xdg-open cannot be started or ends with a failure; a file manager that xdg-open
// waits for may outlive the dialog and the process.
void OpenFolderOnDesktop(const QString& folder, std::function<void()> failed);

}  // namespace vardel
