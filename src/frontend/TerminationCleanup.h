// What both programs do when a signal ends them mid-conversion: the temporary output files are
// removed first, so that an interrupted run leaves nothing half-written behind.
#pragma once

namespace vardel {

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE (the process still dies of them), except those
// already ignored when the process started (nohup, a shell's background job), and ignores
// SIGXFSZ, so that a file-size limit fails the write like a full disk does.
void InstallTerminationCleanup();

}  // namespace vardel
