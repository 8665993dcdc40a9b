/*
 * Returns the ended setup program's own exit code, or the failing call's Windows error.
 */
#include "launcher/setup_wait.h"

namespace launcher {

SetupEnd WaitForSetupProgram(os::ProcessHandle process) {
  uint32_t exitCode = 0;
  if (os::WaitForProcess(process) && os::ReadExitCode(process, &exitCode)) return {exitCode, true};
  return {os::LastFailureCode(), false};
}

}  // namespace launcher
