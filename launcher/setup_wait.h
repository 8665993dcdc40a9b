// The wait for the setup program, and whose exit code the launcher ends
// with: two bodies, one per kind of image. setup_wait.cpp keeps the
// launcher's own 0 (every image by default); setup_wait_exit_code.cpp
// passes the setup program's code on (SETUP_PASS_EXIT_CODE ON in the
// product definition), so that a deployment reads 3010 (restart needed) or
// 1603 (failed).
#pragma once

#include "os/os.h"

namespace launcher {

struct SetupEnd {
  uint32_t exitCode;
  // True when exitCode is the setup program's own, which the pass traces.
  bool passedOn;
};

// Waits without a time limit until the setup program has ended. Returns
// the launcher's exit code: 0, or the setup program's own with passedOn;
// after a failed wait (or a failed read of the code) that Windows error,
// taken before a close can change the last error (ERROR_GEN_FAILURE when
// it gives none), with passedOn false.
SetupEnd WaitForSetupProgram(os::ProcessHandle process);

}  // namespace launcher
