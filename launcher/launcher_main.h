// The launcher's one pass: choose, check and start the release's setup
// program, wait for it, trace every step.
#pragma once

#include "os/os.h"

// The GUI entry. Only argumentText is used. Returns the process exit code: 0
// when the setup program was started and has ended (an image built with
// SETUP_PASS_EXIT_CODE returns the setup program's own exit code instead);
// the Windows error of the wait when waiting for it failed; or the Windows
// error that kept the launcher from starting it: ERROR_FILE_NOT_FOUND when
// the setup program is missing, the error of path resolution or of process
// creation, or ERROR_FILENAME_EXCED_RANGE when a path or the command line
// does not fit. A pinned image (SETUP_PINNED) also refuses to start a file
// that is not the one it was built for, or that a path no longer reaches
// at the start: ERROR_INVALID_IMAGE_HASH; ERROR_STOPPED_ON_SYMLINK for a
// link on the way to it; or the error of holding, opening, reading or
// hashing it (launcher/pinning.h). A failure without an error is
// ERROR_GEN_FAILURE.
uint32_t LauncherMain(void* instance, void* previousInstance, const os::Char* argumentText,
                      int showCommand);

// Start-up: cuts the argument text from the process command line and calls
// LauncherMain with the four GUI-entry values.
uint32_t RunLauncher();
