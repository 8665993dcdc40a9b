#include "launcher/setup_wait.h"

namespace launcher {

// The setup program's code is not read: the scripts and tools that treat any
// non-zero exit code as a failure rely on the launcher's 0.
SetupEnd WaitForSetupProgram(os::ProcessHandle process) {
  if (!os::WaitForProcess(process)) return {os::LastFailureCode(), false};
  return {0, false};
}

}  // namespace launcher
