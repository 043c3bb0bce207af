// What both programs do when a signal ends them mid-conversion: the temporary output files are
// removed first, so that an interrupted run leaves nothing half-written behind.
#pragma once

namespace vardel {

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE (the process still dies of them) and ignores
// SIGXFSZ, so that a file-size limit fails the write like a full disk does. A signal the process
// was started ignoring stays ignored: `nohup` keeps a run going after a hang-up, and a shell's
// background job is not stopped by a Ctrl-C meant for the foreground.
void InstallTerminationCleanup();

// Whether the process was started ignoring `signal` (as long as nobody has changed it since).
bool IgnoredFromTheStart(int signal);

// Removes the temporary files, then ends the process by `signal` as its default action would, so
// that whoever started it sees how the run ended (a shell, as 130 for SIGINT, and stops a
// script's loop). From any thread, in a signal handler too.
[[noreturn]] void DieOfSignal(int signal);

}  // namespace vardel
